// The bench's inputs, the same bytes on every run: CR LF lines of 40 to 100 characters, words and
// key=value pairs, with "foo" in some case in the lines meant to match and nowhere else.
//
//   make-corpus DIR BIG_MIB FILES_4K FILES_200
//
// makes DIR/big/big.txt (BIG_MIB MiB, 1% of lines match), DIR/nomatch/nomatch.txt (the same
// lines with no match), DIR/many4k/ (FILES_4K files of about 4 KiB, every second one holding one
// matching line) and DIR/many200/ (FILES_200 files of about 200 bytes, 1% of them matching); and
// the text of a modern host, BIG_MIB MiB each, 1% of lines matching: DIR/lf/lf.txt, the lines of
// big.txt ended by LF alone, and DIR/utf8/utf8.txt, French UTF-8 lines ended by LF.
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// splitmix64: a small generator whose sequence is fixed by its seed.
struct Random {
  std::uint64_t State;
  std::uint64_t Next() {
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
};

// No word holds "foo" in any case, and words are joined by blanks and "=", so only the inserted
// text matches. Several begin with f or F, so that the search meets near misses.
const char* const Words[] = {
    "file",   "of",      "buffer", "offset",  "format", "default", "fifo",    "info",   "for",
    "form",   "found",   "Fast",   "flag",    "fill",   "after",   "left",    "shift",  "path",
    "name",   "value",   "key",    "size",    "count",  "line",    "text",    "block",  "read",
    "write",  "open",    "close",  "table",   "entry",  "server",  "client",  "port",   "host",
    "user",   "group",   "mode",   "level",   "debug",  "error",   "warning", "timeout", "retry",
    "color",  "width",   "height", "index",   "limit",  "start",   "stop",    "enable", "disable",
    "Section", "Display", "Sound",  "Network", "Driver", "Memory",  "cache",   "queue",  "stream",
};
const char* const Variants[] = {"foo", "Foo", "FOO", "fOo"};
constexpr std::size_t WordCount = sizeof Words / sizeof *Words;

// French words in UTF-8, none holding "foo" nor the ordinals and ÿ that match o, a and y.
const char* const FrenchWords[] = {
    "\xC3\xA9t\xC3\xA9",         "caf\xC3\xA9",        "cr\xC3\xA8me",         "d\xC3\xA9" "but",
    "fen\xC3\xAAtre",          "\xC3\xA9l\xC3\xA9ment",   "r\xC3\xA9seau",        "param\xC3\xA8tre",
    "d\xC3\xA9" "faut",          "s\xC3\xA9" "curit\xC3\xA9",  "m\xC3\xA9moire",       "acc\xC3\xA8s",
    "donn\xC3\xA9" "es",         "cl\xC3\xA9",          "entr\xC3\xA9" "e",       "sortie",
    "d\xC3\xA9lai",            "h\xC3\xB4te",          "l\xE2\x80\x99h\xC3\xB4te",  "fichier",
    "ligne",                 "texte",              "valeur",             "nom",
    "taille",                "niveau",             "erreur",             "fin",
    "Fran\xC3\xA7" "ais",        "\xC3\x89" "cran",         "M\xC3\xA9moire",       "R\xC3\xA9seau",
};
constexpr std::size_t FrenchWordCount = sizeof FrenchWords / sizeof *FrenchWords;

std::string Piece(Random& random) {
  std::string piece = Words[random.Below(WordCount)];
  switch (random.Below(3)) {
    case 0: break;
    case 1: piece += "=" + std::to_string(random.Below(100000)); break;
    default: piece += "="; piece += Words[random.Below(WordCount)]; break;
  }
  return piece;
}

// One line of 40 to 100 characters and its CR LF; a matching line holds one "foo" somewhere.
std::string Line(Random& random, bool matching) {
  const std::size_t length = 40 + random.Below(61);
  std::string line;
  while (line.size() < length) {
    if (!line.empty()) line += ' ';
    line += Piece(random);
  }
  line.resize(length);
  if (line.back() == ' ' || line.back() == '=') line.back() = 'x';
  if (matching) {
    const char* variant = Variants[random.Below(4)];
    const std::size_t at = random.Below(length - 3);
    line.replace(at, 3, variant);
  }
  return line + "\r\n";
}

// A French line of 40 to 100 bytes and its LF, cut between characters; a matching line holds
// one "foo" somewhere.
std::string FrenchLine(Random& random, bool matching) {
  const std::size_t length = 40 + random.Below(61);
  std::string line;
  while (line.size() < length) {
    if (!line.empty()) line += random.Below(4) == 0 ? "=" : " ";
    line += FrenchWords[random.Below(FrenchWordCount)];
  }
  if (matching) {
    const std::size_t at = line.find(' ', random.Below(line.size()));
    line.insert(at == std::string::npos ? line.size() : at, std::string(" ") + Variants[random.Below(4)]);
  }
  return line + "\n";
}

// The lines of the big file with LF alone, and French lines, BIG_MIB MiB each.
void ModernFiles(const std::filesystem::path& dir, std::uint64_t mib) {
  std::filesystem::create_directories(dir / "lf");
  std::filesystem::create_directories(dir / "utf8");
  const std::uint64_t bytes = mib << 20;
  {
    std::ofstream lf(dir / "lf" / "lf.txt", std::ios::binary);
    Random random{1985};
    std::string chunk;
    for (std::uint64_t written = 0; written < bytes;) {
      std::string line = Line(random, random.Below(100) == 0);
      line.erase(line.size() - 2, 1);
      written += line.size();
      chunk += line;
      if (chunk.size() > (1 << 20)) {
        lf << chunk;
        chunk.clear();
      }
    }
    lf << chunk;
  }
  std::ofstream utf8(dir / "utf8" / "utf8.txt", std::ios::binary);
  Random random{1789};
  std::string chunk;
  for (std::uint64_t written = 0; written < bytes;) {
    const std::string line = FrenchLine(random, random.Below(100) == 0);
    written += line.size();
    chunk += line;
    if (chunk.size() > (1 << 20)) {
      utf8 << chunk;
      chunk.clear();
    }
  }
  utf8 << chunk;
}

void BigFiles(const std::filesystem::path& dir, std::uint64_t mib) {
  std::filesystem::create_directories(dir / "big");
  std::filesystem::create_directories(dir / "nomatch");
  std::ofstream big(dir / "big" / "big.txt", std::ios::binary);
  std::ofstream none(dir / "nomatch" / "nomatch.txt", std::ios::binary);
  Random random{1985};
  const std::uint64_t bytes = mib << 20;
  std::uint64_t written = 0;
  std::string chunkBig, chunkNone;
  while (written < bytes) {
    const bool matching = random.Below(100) == 0;
    // Both files draw the same numbers, so they differ only in the matching lines' text.
    Random copy = random;
    std::string line = Line(random, matching);
    chunkBig += line;
    if (matching) {
      std::string plain = Line(copy, false);
      chunkNone += plain;
    } else {
      chunkNone += line;
    }
    written += line.size();
    if (chunkBig.size() > (1 << 20)) {
      big << chunkBig;
      none << chunkNone;
      chunkBig.clear();
      chunkNone.clear();
    }
  }
  big << chunkBig;
  none << chunkNone;
}

void ManyFiles(const std::filesystem::path& dir, std::size_t files, std::size_t size, std::uint64_t seed,
               std::size_t matchEvery) {
  std::filesystem::create_directories(dir);
  Random random{seed};
  char name[32];
  for (std::size_t file = 0; file < files; ++file) {
    std::snprintf(name, sizeof name, "f%07zu.txt", file);
    std::string bytes;
    const bool matching = file % matchEvery == 0;
    const std::size_t matchAt = matching ? random.Below(size / 80 + 1) : SIZE_MAX;
    std::size_t lines = 0;
    while (bytes.size() < size) bytes += Line(random, lines++ == matchAt);
    // A matching file whose chosen line did not come gets the text in its last line.
    if (matching && matchAt >= lines) {
      bytes.resize(bytes.size() - 5);
      bytes += "foo\r\n";
    }
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s DIR BIG_MIB FILES_4K FILES_200\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  BigFiles(dir, std::strtoull(argv[2], nullptr, 10));
  ModernFiles(dir, std::strtoull(argv[2], nullptr, 10));
  ManyFiles(dir / "many4k", std::strtoull(argv[3], nullptr, 10), 4096, 2024, 2);
  ManyFiles(dir / "many200", std::strtoull(argv[4], nullptr, 10), 200, 2025, 100);
  return 0;
}
