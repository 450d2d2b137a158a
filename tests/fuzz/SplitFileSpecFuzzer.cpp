// SplitFileSpec on any file specification that the command line can give (the input is the tail
// after two words). The prefix and the pattern keep their forms, and the prefix names the
// directory that the pattern searches: a name found there, put after the prefix as the driver
// does, qualifies to that name in that directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "FuzzCheck.h"
#include "NumberedError.h"
#include "QualifyPath.h"
#include "SimulatedDos.h"
#include "SplitFileSpec.h"
#include "WildcardMatch.h"

namespace orvandl {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The same directory for the system: "/" for "\", and a doubled separator as one.
std::string Collapsed(std::string_view path) {
  std::string collapsed;
  for (char c : path) {
    if (IsSeparator(c) && !collapsed.empty() && collapsed.back() == '\\') continue;
    collapsed += IsSeparator(c) ? '\\' : c;
  }
  return collapsed;
}

// The qualified path, or nothing when it raises 64 or 68; any other number breaks a property.
bool Qualified(DosServices& dos, const Text& name, QualifiedName& qualified) {
  try {
    qualified = QualifyPath(dos, name);
    return true;
  } catch (const NumberedError& error) {
    Require(error.Number == 64 || error.Number == 68, "qualification raises nothing but 64 and 68 here");
    return false;
  }
}

// A plain file name that a search for the pattern's last component can give, or empty.
std::string FoundName(std::string_view lastComponent) {
  if (lastComponent.empty()) return "A.TXT";
  std::string literal;
  for (char c : lastComponent)
    if (c != '*') literal += c == '?' ? 'Q' : c;
  while (!literal.empty() && (literal.back() == '.' || literal.back() == ' ')) literal.pop_back();
  for (const std::string& name : {literal, std::string("A.TXT"), std::string("README"), std::string("Q")})
    if (!name.empty() && name.front() != ' ' && WildcardMatch(lastComponent, name)) return name;
  return "";
}

}  // namespace
}  // namespace orvandl

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandl;
  SimulatedDos dos;
  dos.SetCurrentDirectory('C', "\\JEUX\\SUB");
  dos.AddDrive('A');
  dos.SetCommandTail("FOO BAR " + std::string(reinterpret_cast<const char*>(data), size));
  Trap trap(dos);
  ArgWordsType words;
  ParseCommandLine(trap, dos, words);
  // The driver's default.
  if (words[2].Empty()) words[2] = "*.*";

  const std::string spec = words[2].Str();
  Text fileSpec = words[2];
  Text dirPrefix("left over");
  try {
    SplitFileSpec(fileSpec, dirPrefix);
  } catch (const NumberedError&) {
    Require(false, "a specification from the command line splits without an error");
  }
  const std::string& pattern = fileSpec.Str();
  const std::string& prefix = dirPrefix.Str();
  Require(pattern == spec || pattern == spec + "\\" || (spec == "\\" && pattern == "\\*.*"),
          "the pattern is the specification, with at most a \\ added, or every file of the root for \\ alone");
  const bool prefixOfSpec = spec.compare(0, prefix.size(), prefix) == 0;
  const bool prefixPlusSeparator = !prefix.empty() && prefix.back() == '\\' &&
                                   spec.compare(0, prefix.size() - 1, prefix, 0, prefix.size() - 1) == 0;
  Require(prefixOfSpec || prefixPlusSeparator, "the prefix is a leading part of the specification, with at most a \\ added");
  Require(prefix.empty() || IsSeparator(prefix.back()) || prefix.back() == ':',
          "the prefix is empty, a bare drive or ends in a separator, so that a found name joins it");

  QualifiedName searched;
  if (!Qualified(dos, fileSpec, searched)) return 0;
  const std::string& searchPath = searched.QualifiedPath.Str();
  const std::string searchDirectory = Collapsed(searchPath.substr(0, searched.NameStart - 1));

  // The existence check looks into the directory that the pattern searches.
  QualifiedName everyFile;
  if (Qualified(dos, dirPrefix + "*.*", everyFile)) {
    Require(Collapsed(everyFile.QualifiedPath.Str().substr(0, everyFile.NameStart - 1)) == searchDirectory,
            "the prefix followed by *.* searches the pattern's directory");
  }

  const std::string found = FoundName(searchPath.substr(searched.NameStart - 1));
  if (found.empty()) return 0;
  QualifiedName opened;
  if (Qualified(dos, dirPrefix + Text(found), opened)) {
    Require(Collapsed(opened.QualifiedPath.Str()) == searchDirectory + found,
            "the prefix followed by a found name names that file in the pattern's directory");
  }
  return 0;
}
