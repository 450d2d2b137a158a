// The bench's inputs, the same bytes on every run: CR LF lines of 40 to 100 characters, words and
// key=value pairs, with "foo" in some case in the lines meant to match and nowhere else.
//
//   make-corpus DIR BIG_MIB FILES_4K FILES_200
//
// makes DIR/big/big.txt (BIG_MIB MiB, 1% of lines match), DIR/nomatch/nomatch.txt (the same
// lines with no match), DIR/many4k/ (FILES_4K files of about 4 KiB, every second one holding one
// matching line) and DIR/many200/ (FILES_200 files of about 200 bytes, 1% of them matching).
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
  ManyFiles(dir / "many4k", std::strtoull(argv[3], nullptr, 10), 4096, 2024, 2);
  ManyFiles(dir / "many200", std::strtoull(argv[4], nullptr, 10), 200, 2025, 100);
  return 0;
}
