// The bench's inputs, the same bytes on every run: lines of 40 to 100 characters, words and
// key=value pairs, with "foo" in some case in the lines meant to match and nowhere else.
//
//   make-corpus DIR BIG_MIB FILES_4K FILES_200 FILES_HUGE WORKLOAD...
//
// makes under DIR the folder of each workload named:
//   big        big.txt, BIG_MIB MiB of CR LF lines, 1% of them matching
//   nomatch    nomatch.txt, the same lines with no match
//   many4k     FILES_4K files of about 4 KiB, every second one holding one matching line
//   many200    FILES_200 files of about 200 bytes, 1% of them matching
//   huge200    FILES_HUGE files of about 200 bytes, 1% of them matching (for the memory a run takes)
//   big-lf, many4k-lf        as big and many4k, with lines ended by LF alone
//   big-utf8, nomatch-utf8   as big and nomatch, CR LF lines with words in UTF-8 among the others
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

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
// Words in UTF-8, one in four of a UTF-8 corpus's words. None holds a letter that a match folds
// to F or O (such as the ordinal indicator), so that "foo" still matches only where it was put.
const char* const Utf8Words[] = {
    "\xC3\xA9t\xC3\xA9",         "Gr\xC3\xB6\xC3\x9F" "e", "na\xC3\xAFve", "caf\xC3\xA9",
    "\xC3\xBC" "bung",           "\xC3\xB1" "and\xC3\xBA",  "d\xC3\xA9j\xC3\xA0", "\xC3\xA6sir",
    "\xE6\x97\xA5\xE6\x9C\xAC", "\xCE\xA9mega",            "\xE2\x82\xAC" "uro",    "gar\xC3\xA7on",
};
const char* const Variants[] = {"foo", "Foo", "FOO", "fOo"};
constexpr std::size_t WordCount = sizeof Words / sizeof *Words;
constexpr std::size_t Utf8WordCount = sizeof Utf8Words / sizeof *Utf8Words;

// How a corpus's lines are written.
struct Form {
  std::string_view LineEnd = "\r\n";
  bool Utf8 = false;
};

std::string Word(Random& random, const Form& form) {
  // The plain corpora draw exactly as they always did, so their bytes stay the same.
  if (form.Utf8 && random.Below(4) == 0) return Utf8Words[random.Below(Utf8WordCount)];
  return Words[random.Below(WordCount)];
}

std::string Piece(Random& random, const Form& form) {
  std::string piece = Word(random, form);
  switch (random.Below(3)) {
    case 0: break;
    case 1: piece += "=" + std::to_string(random.Below(100000)); break;
    default: piece += "="; piece += Word(random, form); break;
  }
  return piece;
}

// Cuts a line to length bytes, never inside a UTF-8 character.
void CutLine(std::string& line, std::size_t length) {
  while (length > 0 && (static_cast<unsigned char>(line[length]) & 0xC0) == 0x80) --length;
  line.resize(length);
}

// One line of 40 to 100 bytes and its end; a matching line holds one "foo" somewhere.
std::string Line(Random& random, bool matching, const Form& form = {}) {
  const std::size_t length = 40 + random.Below(61);
  std::string line;
  while (line.size() < length) {
    if (!line.empty()) line += ' ';
    line += Piece(random, form);
  }
  CutLine(line, length);
  if (line.back() == ' ' || line.back() == '=') line.back() = 'x';
  if (matching) {
    const char* variant = Variants[random.Below(4)];
    std::size_t at = random.Below(line.size() - 3);
    // Not over a UTF-8 character's bytes: the text goes before the character instead.
    while (at > 0 && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) --at;
    std::size_t end = at + 3;
    while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) ++end;
    line.replace(at, end - at, variant);
  }
  return line + std::string(form.LineEnd);
}

// The file of one matching line in a hundred, and the same lines with no match; either may be
// left out (an empty name).
void BigFiles(const std::filesystem::path& dir, const std::string& matchName, const std::string& noneName,
              std::uint64_t mib, const Form& form) {
  const auto file = [&](const std::string& name) {
    if (name.empty()) return std::ofstream();
    std::filesystem::create_directories(dir / name);
    return std::ofstream(dir / name / (name + ".txt"), std::ios::binary);
  };
  std::ofstream big = file(matchName);
  std::ofstream none = file(noneName);
  Random random{1985};
  const std::uint64_t bytes = mib << 20;
  std::uint64_t written = 0;
  std::string chunkBig, chunkNone;
  while (written < bytes) {
    const bool matching = random.Below(100) == 0;
    // Both files draw the same numbers, so they differ only in the matching lines' text.
    Random copy = random;
    std::string line = Line(random, matching, form);
    chunkBig += line;
    if (matching) {
      std::string plain = Line(copy, false, form);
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
               std::size_t matchEvery, const Form& form = {}) {
  std::filesystem::create_directories(dir);
  Random random{seed};
  char name[32];
  for (std::size_t file = 0; file < files; ++file) {
    std::snprintf(name, sizeof name, "f%07zu.txt", file);
    std::string bytes;
    const bool matching = file % matchEvery == 0;
    const std::size_t matchAt = matching ? random.Below(size / 80 + 1) : SIZE_MAX;
    std::size_t lines = 0;
    while (bytes.size() < size) bytes += Line(random, lines++ == matchAt, form);
    // A matching file whose chosen line did not come gets the text in its last line.
    if (matching && matchAt >= lines) {
      bytes.resize(bytes.size() - 3 - form.LineEnd.size());
      bytes += "foo";
      bytes += form.LineEnd;
    }
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s DIR BIG_MIB FILES_4K FILES_200 FILES_HUGE WORKLOAD...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::uint64_t mib = std::strtoull(argv[2], nullptr, 10);
  const std::size_t files4k = std::strtoull(argv[3], nullptr, 10);
  const std::size_t files200 = std::strtoull(argv[4], nullptr, 10);
  const std::size_t filesHuge = std::strtoull(argv[5], nullptr, 10);
  const Form lf{"\n", false};
  const Form utf8{"\r\n", true};
  std::string big, nomatch, bigUtf8, nomatchUtf8;
  for (int index = 6; index < argc; ++index) {
    const std::string workload = argv[index];
    if (workload == "big") big = workload;
    else if (workload == "nomatch") nomatch = workload;
    else if (workload == "big-utf8") bigUtf8 = workload;
    else if (workload == "nomatch-utf8") nomatchUtf8 = workload;
    else if (workload == "big-lf") BigFiles(dir, workload, "", mib, lf);
    else if (workload == "many4k") ManyFiles(dir / workload, files4k, 4096, 2024, 2);
    else if (workload == "many4k-lf") ManyFiles(dir / workload, files4k, 4096, 2024, 2, lf);
    else if (workload == "many200") ManyFiles(dir / workload, files200, 200, 2025, 100);
    else if (workload == "huge200") ManyFiles(dir / workload, filesHuge, 200, 2026, 100);
    else {
      std::fprintf(stderr, "%s: no workload %s\n", argv[0], workload.c_str());
      return 2;
    }
  }
  if (!big.empty() || !nomatch.empty()) BigFiles(dir, big, nomatch, mib, Form{});
  if (!bigUtf8.empty() || !nomatchUtf8.empty()) BigFiles(dir, bigUtf8, nomatchUtf8, mib, utf8);
  return 0;
}
