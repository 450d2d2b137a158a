// The folder of mixed files that the end-to-end tests of every host run the program on, and what
// a run of `orvandl café CAFÉ` leaves in it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cp850.h"

namespace orvandl::mixed_folder {

using namespace std::string_literals;

// The folder of mixed files, the same on every host: name, bytes.
inline const std::vector<std::pair<std::string, std::string>>& MixedFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      // The start of an ELF executable, with NUL bytes, a 1Ah and the text in both encodings.
      {"prog.exe", "\x7F" "ELF\x02\x01\x01"s + std::string(9, '\0') + "\x02\0>\0\x01\0\0\0"s +
                       std::string(24, '\0') + "caf\x82\0usage: caf\xC3\xA9=1\n\0"s + "\x1A\x01\x02\x03"s},
      // Unix lines in code page 850 (not valid UTF-8).
      {"notes.txt", "caf\x82 au lait\nun CAF\x90 noir\nrien\n"},
      // UTF-8 French, Unix lines, the last one without its LF.
      {"french.txt", "Un caf\xC3\xA9\nl\xE2\x80\x99\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris\nCAF\xC3\x89 seul\nfin caf\xC3\xA9"},
      // DOS text in code page 850.
      {"dos.txt", "Caf\x82 noir\r\nrien\r\n"},
      // A Unix file with one stray CR: DOS lines, mixed.
      {"mixed.txt", "first caf\xC3\xA9\nsecond\r\nthird"},
      // A Unix file over 32 KiB.
      {"long.txt", [] {
         std::string lines;
         while (lines.size() < 40000) lines += "une ligne de texte\n";
         return lines + "caf\xC3\xA9\n";
       }()},
  };
  return files;
}

// What a run of `orvandl café CAFÉ` leaves in the mixed folder.
struct Expected {
  std::map<std::string, std::string> Bytes;      // the files that change
  std::map<std::string, int> Reported;          // report lines: DOS name, changed lines
  std::vector<std::string> Warned;              // host lines, each for one DOS name
};

inline Expected UnderUtf8() {
  std::string longText = MixedFiles()[5].second;
  longText.replace(longText.size() - 6, 6, "CAF\xC3\x89\n");
  return {{{"notes.txt", "CAF\x90 au lait\nun CAF\x90 noir\nrien\n"},
           {"french.txt", "Un CAF\xC3\x89\nl\xE2\x80\x99\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris\nCAF\xC3\x89 seul\nfin CAF\xC3\x89"},
           {"dos.txt", "CAF\x90 noir\r\nrien\r\n"},
           {"mixed.txt", "first CAF\xC3\x89\nsecond\r\nthird\r\n"},
           {"long.txt", longText}},
          {{"NOTES.TXT", 2}, {"FRENCH.TXT", 3}, {"DOS.TXT", 1}, {"MIXED.TXT", 1}, {"LONG.TXT", 1}},
          {"PROG.EXE: binaire", "MIXED.TXT: mixtes"}};
}

// Under C the words pass as their bytes and every file is read as code page 850: only the bytes
// of café in lower case match.
inline Expected UnderC() {
  std::string longText = MixedFiles()[5].second;
  longText.replace(longText.size() - 6, 6, "CAF\xC3\x89\n");
  return {{{"french.txt", "Un CAF\xC3\x89\nl\xE2\x80\x99\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris\nCAF\xC3\x89 seul\nfin CAF\xC3\x89"},
           {"mixed.txt", "first CAF\xC3\x89\nsecond\r\nthird\r\n"},
           {"long.txt", longText}},
          {{"FRENCH.TXT", 2}, {"MIXED.TXT", 1}, {"LONG.TXT", 1}},
          {"PROG.EXE: binaire", "MIXED.TXT: mixtes"}};
}

// A host line as the user reads it: "orvandl: ", the text in French (UTF-8 or code page 850) or in
// English, a line end.
inline bool IsHostLine(std::string line, const std::string& name, const std::string& french, const std::string& english) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string start = "orvandl: " + name + ": ";
  return line == start + french || line == start + Utf8ToCp850(french) || line == start + english;
}

// Each warning is "NAME: binaire" or "NAME: mixtes", in the host's order of the files.
inline void ExpectWarnings(const std::string& errors, const std::vector<std::string>& warned) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < errors.size();) {
    const std::size_t end = errors.find('\n', start);
    lines.push_back(errors.substr(start, end - start));
    start = end == std::string::npos ? errors.size() : end + 1;
  }
  ASSERT_EQ(warned.size(), lines.size()) << errors;
  for (const std::string& warning : warned) {
    const std::string name = warning.substr(0, warning.find(':'));
    const bool binary = warning.ends_with("binaire");
    const bool said = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return binary ? IsHostLine(line, name, "fichier binaire non modifi\xC3\xA9", "binary file left unchanged")
                    : IsHostLine(line, name, "fins de ligne mixtes, lu comme texte DOS", "mixed line ends, read as DOS text");
    });
    EXPECT_TRUE(said) << warning << " in:\n" << errors;
  }
}

// A file's bytes; a long one is not printed whole when it differs.
inline void ExpectBytes(const std::string& expected, const std::string& actual) {
  if (expected.size() < 1000) {
    EXPECT_EQ(expected, actual);
  } else {
    EXPECT_TRUE(expected == actual) << actual.size() << " bytes, " << expected.size() << " expected, ending in "
                                    << testing::PrintToString(actual.substr(actual.size() - std::min<std::size_t>(actual.size(), 40)));
  }
}

// The report lines of a run, in the order in which the host lists the folder: as the program meets
// the files.
inline std::string ReportLines(const std::filesystem::path& folder, const Expected& expected) {
  std::string report;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    if (const auto found = expected.Reported.find(name); found != expected.Reported.end())
      report += name + " " + std::to_string(found->second) + "\r\n";
  }
  return report;
}

}  // namespace orvandl::mixed_folder
