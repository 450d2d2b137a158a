// Arbitrary bytes as file names and specifications: only the program's own numbers come back,
// and every result keeps the forms and limits that the callers rely on.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "QualifyPath.h"
#include "RaisedNumber.h"
#include "SimulatedDos.h"
#include "SplitFileSpec.h"

namespace orvandl {
namespace {

// Names rich in what the rules look at: separators, dots, colons, wildcards, blanks, forbidden
// and high bytes, with letters between them.
std::string RandomName(std::mt19937& random) {
  static const std::string alphabet = "\\/.:*?  +;\"aAbZ~19\x82\x90\xFF\x01";
  std::uniform_int_distribution<int> length(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string name;
  for (int n = length(random); n > 0; --n) name += alphabet[pick(random)];
  return name;
}

TEST(RandomNames, QualifyPathRaisesOnlyItsNumbersAndKeepsItsForm) {
  SimulatedDos dos;
  dos.SetCurrentDirectory('C', "\\JEUX");
  dos.AddDrive('A');
  std::mt19937 random(20261230);
  for (int i = 0; i < 20000; ++i) {
    const std::string name = RandomName(random);
    SCOPED_TRACE(name);
    try {
      const QualifiedName qualified = QualifyPath(dos, Text(name));
      const std::string& path = qualified.QualifiedPath.Str();
      ASSERT_LE(path.size(), 129u);
      ASSERT_GE(qualified.NameStart, 1u);
      ASSERT_LE(qualified.NameStart, path.size() + 1);
      const bool network = path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0;
      ASSERT_TRUE(network || path.rfind("C:", 0) == 0 || path.rfind("A:", 0) == 0) << path;
      for (char c : path) ASSERT_FALSE(c >= 'a' && c <= 'z') << path;
      // No "." or ".." component is left for the system to meet.
      const std::string last = path.substr(qualified.NameStart - 1);
      ASSERT_NE(".", last);
      ASSERT_NE("..", last);
    } catch (const NumberedError& error) {
      ASSERT_TRUE(error.Number == 64 || error.Number == 68) << error.Number;
    }
  }
}

TEST(RandomNames, SplitFileSpecGivesAPrefixThatTheSpecificationBeginsWith) {
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    std::string spec = RandomName(random);
    if (spec.empty()) spec = "*.*";
    SCOPED_TRACE(spec);
    Text fileSpec(spec);
    Text dirPrefix;
    SplitFileSpec(fileSpec, dirPrefix);
    const std::string& prefix = dirPrefix.Str();
    const std::string& pattern = fileSpec.Str();
    ASSERT_EQ(0u, pattern.rfind(spec, 0));
    // "\" alone is the one specification that gains "*.*" rather than "\".
    ASSERT_LE(pattern.size(), spec == "\\" ? 4u : spec.size() + 1);
    // The prefix is the part of the pattern that names its directory, "\" added at most.
    const bool prefixOfPattern = pattern.rfind(prefix, 0) == 0;
    const bool prefixPlusSeparator = !prefix.empty() && prefix.back() == '\\' &&
                                     pattern.rfind(prefix.substr(0, prefix.size() - 1), 0) == 0;
    ASSERT_TRUE(prefixOfPattern || prefixPlusSeparator) << prefix << " | " << pattern;
  }
}

}  // namespace
}  // namespace orvandl
