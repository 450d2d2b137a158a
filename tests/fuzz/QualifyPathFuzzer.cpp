// QualifyPath against the simulated DOS. The first byte sets the drives up, the rest is the name:
//   bit 0     A: is the current drive instead of C:
//   bit 1     B: exists and is not ready
//   bit 2     C: cannot give its current directory
//   bits 3-7  depth of C:'s current directory, 0 to 31 components of 12 characters (from 10 on,
//             it alone is longer than a qualified path may be)
// Only 64, 68 and the not-ready drive's 71 are raised, each exactly where it belongs, WhyRefused
// tells a reason exactly where 64 is raised, and every result is a full upper-case 8.3 path of at
// most 129 characters that qualifies to itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "NumberedError.h"
#include "QualifyPath.h"
#include "SimulatedDos.h"

namespace orvandl {
namespace {

constexpr std::size_t MaxQualifiedLength = 129;
constexpr std::string_view Forbidden = "\"+,:;<=>[]|";

struct Setup {
  char CurrentDrive;
  bool DriveBNotReady;
  bool CurrentDirectoryUnknown;
  int Depth;
};

Setup SetupOf(std::uint8_t bits) {
  return {bits & 1 ? 'A' : 'C', (bits & 2) != 0, (bits & 4) != 0, bits >> 3};
}

void SetUp(SimulatedDos& dos, const Setup& setup) {
  dos.AddDrive('A');
  if (setup.DriveBNotReady) {
    dos.AddDrive('B');
    dos.NotReady('B');
  }
  std::string directory;
  for (int level = 0; level < setup.Depth; ++level)
    directory += "\\ABCDEFGH.I" + std::to_string(10 + level);
  if (!directory.empty()) dos.SetCurrentDirectory('C', directory);
  if (setup.CurrentDirectoryUnknown) dos.RemoveCurrentDirectory('C');
  dos.SetCurrentDrive(setup.CurrentDrive);
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Two backslashes or two slashes; one of each is a path from the root.
bool IsNetworkName(std::string_view name) { return name.starts_with("\\\\") || name.starts_with("//"); }

// The number that the drive part of the name must raise, 0 when it must raise none.
std::int16_t DriveNumber(std::string_view name, const Setup& setup) {
  if (IsNetworkName(name)) return 0;
  const bool explicitDrive = name.size() >= 2 && name[1] == ':';
  char letter = explicitDrive ? name[0] : setup.CurrentDrive;
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
  if (letter == 'B' && setup.DriveBNotReady) return 71;
  if (letter != 'A' && letter != 'C') return 68;
  const std::string_view rest = explicitDrive ? name.substr(2) : name;
  const bool relative = rest.empty() || !IsSeparator(rest.front());
  if (relative && letter == 'C' && setup.CurrentDirectoryUnknown) return 68;
  return 0;
}

// One component of a qualified path: empty, or an 8.3 name that the system may be given.
bool IsShortName(std::string_view component) {
  if (component.empty()) return true;
  if (component.front() == '.' || component.front() == ' ') return false;
  for (char c : component)
    if (static_cast<unsigned char>(c) < 0x20 || Forbidden.find(c) != std::string_view::npos) return false;
  const std::size_t dot = component.find('.');
  if (dot == std::string_view::npos) return component.size() <= 8;
  return dot <= 8 && component.find('.', dot + 1) == std::string_view::npos && component.size() - dot - 1 <= 3;
}

void CheckForm(std::string_view name, const Setup& setup, const QualifiedName& qualified) {
  const std::string& path = qualified.QualifiedPath.Str();
  Require(path.size() <= MaxQualifiedLength, "a qualified path holds at most 129 characters");
  for (char c : path) Require(c < 'a' || c > 'z', "a qualified path holds no letter a to z in lower case");

  const bool network = IsNetworkName(name);
  std::size_t rootEnd = 2;
  if (network) {
    Require(path.compare(0, 2, name.substr(0, 2)) == 0, "a network name keeps its two separators");
  } else {
    char letter = name.size() >= 2 && name[1] == ':' ? name[0] : setup.CurrentDrive;
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 0x20);
    Require(path.size() >= 3 && path[0] == letter && path[1] == ':' && IsSeparator(path[2]),
            "a qualified path starts with its drive and the root");
    rootEnd = 3;
  }
  std::size_t start = rootEnd;
  for (;;) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    Require(IsShortName(std::string_view(path).substr(start, end - start)),
            "every component is an 8.3 name without forbidden characters, '.' or '..'");
    if (end == path.size()) break;
    start = end + 1;
  }

  const std::size_t lastSeparator = path.find_last_of("\\/");
  Require(qualified.NameStart == lastSeparator + 2, "NameStart is where the last component begins");
  // A wildcard that the 8.3 cut dropped still counts, as it was met: the name is refused for
  // an open all the same, never a wildcard handed on.
  const bool kept = path.find_first_of("*?", lastSeparator + 1) != std::string::npos;
  const bool typed = name.find_first_of("*?", name.find_last_of("\\/") + 1) != std::string_view::npos;
  Require(qualified.HasWildcard == kept || (qualified.HasWildcard && typed),
          "HasWildcard tells whether the last component holds * or ?");
}

// WhyRefused tells a reason exactly where QualifyPath raises 64, and raises what it raises else.
void CheckTold(SimulatedDos& dos, const std::string& name, std::int16_t raised) {
  try {
    const NameRefusal refusal = WhyRefused(dos, Text(name));
    Require(raised == 0 || raised == 64, "WhyRefused raises the drive's number as QualifyPath does");
    Require((refusal.Why != NameRefusal::Reason::None) == (raised == 64),
            "a refusal is told exactly where 64 is raised");
  } catch (const NumberedError& error) {
    Require(error.Number == raised && raised != 64, "WhyRefused raises the drive's number as QualifyPath does");
  }
}

}  // namespace
}  // namespace orvandl

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvandl;
  if (size == 0) return 0;
  const Setup setup = SetupOf(data[0]);
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  SimulatedDos dos;
  SetUp(dos, setup);

  const std::int16_t driveNumber = DriveNumber(name, setup);
  QualifiedName qualified;
  try {
    qualified = QualifyPath(dos, Text(name));
  } catch (const NumberedError& error) {
    if (driveNumber != 0) {
      Require(error.Number == driveNumber, "a missing drive raises 68, a drive that is not ready 71");
    } else {
      Require(error.Number == 64, "a name on a drive that answers raises nothing but 64");
    }
    CheckTold(dos, name, error.Number);
    return 0;
  }
  Require(driveNumber == 0, "a missing drive, or one that is not ready, raises its number");
  CheckTold(dos, name, 0);
  CheckForm(name, setup, qualified);

  // What the system is given must qualify to itself, so that two spellings of one file compare
  // equal; only blanks that the 8.3 cut left at the very end go, as they go from any name.
  std::string trimmed = qualified.QualifiedPath.Str();
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  try {
    Require(QualifyPath(dos, qualified.QualifiedPath).QualifiedPath.Str() == trimmed,
            "a qualified path qualifies to itself");
  } catch (const NumberedError&) {
    Require(false, "a qualified path qualifies again without an error");
  }
  return 0;
}
