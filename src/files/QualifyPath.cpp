// Names are brought to the form the system is given, one character at a time, with the component
// rules applied as each character arrives.
#include "QualifyPath.h"

#include <string>
#include <string_view>

#include "DiskErrors.h"
#include "DosWords.h"
#include "NumberedError.h"

namespace orvandl {
namespace {

constexpr std::size_t MaxQualifiedLength = 129;
constexpr std::string_view ForbiddenCharacters = "\"+,:;<=>[]|";

bool IsForbidden(char c) {
  return static_cast<unsigned char>(c) < 0x20 || ForbiddenCharacters.find(c) != std::string_view::npos;
}

// The path built so far, and what is known of the component being read.
class PathBuilder {
 public:
  // rootSeparator is the index of the separator that no ".." may climb above.
  PathBuilder(std::string start, std::size_t rootSeparator)
      : Result(std::move(start)), RootSeparator(rootSeparator) {
    StartComponent();
  }

  void Take(char c) {
    if (IsPathSeparator(c)) {
      EndComponent(c);
    } else if (c == '.') {
      TakeDot();
    } else {
      TakeNameCharacter(c);
    }
    if (Result.size() > MaxQualifiedLength) RaiseError(64);
  }

  // A trailing "." or ".." names a directory, so it folds as if a separator followed.
  void Finish() {
    if (Dots == 1) {
      Result.resize(ComponentStart);
    } else if (Dots == 2) {
      ClimbToParent();
    }
    if (Dots != 0) StartComponent();
  }

  QualifiedName Qualified() const {
    return QualifiedName{Text(Result), ComponentStart + 1, Wildcard};
  }

 private:
  void StartComponent() {
    ComponentStart = Result.size();
    AtStart = true;
    Dots = 0;
    NameCount = 0;
    ExtensionCount = 0;
    HasExtension = false;
    Wildcard = false;
  }

  void EndComponent(char separator) {
    if (Dots == 1) {
      Result.resize(ComponentStart);
    } else if (Dots == 2) {
      ClimbToParent();
    } else {
      Result.push_back(separator);
    }
    StartComponent();
  }

  // Removes the ".." being read and the component before it, keeping the separator before that.
  void ClimbToParent() {
    const std::size_t separatorBefore = ComponentStart - 1;
    if (ComponentStart == 0 || separatorBefore <= RootSeparator) RaiseError(64);
    const std::size_t previous = Result.find_last_of("\\/", separatorBefore - 1);
    Result.resize(previous + 1);
  }

  void TakeDot() {
    if (AtStart) {
      Dots = 1;
    } else if (Dots == 1) {
      Dots = 2;
    } else if (Dots == 2 || HasExtension) {
      RaiseError(64);
    } else {
      HasExtension = true;
      ExtensionCount = 1;
    }
    AtStart = false;
    Result.push_back('.');
  }

  void TakeNameCharacter(char c) {
    if (Dots != 0 || IsForbidden(c) || (c == ' ' && AtStart)) RaiseError(64);
    AtStart = false;
    if (c == '*' || c == '?') Wildcard = true;
    if (!HasExtension && NameCount == 8) {
      // The 9th character of a name begins its extension.
      HasExtension = true;
      ExtensionCount = 1;
      Result.push_back('.');
    }
    if (!HasExtension) {
      ++NameCount;
      Result.push_back(c);
    } else if (ExtensionCount < 4) {
      ++ExtensionCount;
      Result.push_back(c);
    }
  }

  std::string Result;
  std::size_t RootSeparator;
  std::size_t ComponentStart = 0;
  bool AtStart = true;
  int Dots = 0;
  int NameCount = 0;
  // Counts the extension's "." as well.
  int ExtensionCount = 0;
  bool HasExtension = false;
  bool Wildcard = false;
};

// The drive letter and ":", then the drive's current directory unless the rest starts at the root.
std::string DrivePart(DosServices& dos, char letter, std::string_view rest) {
  if (letter == 0x40) RaiseError(68);
  const auto drive = static_cast<std::uint8_t>(letter - 'A');
  const DosStatus space = dos.DriveFreeSpace(drive);
  RaiseOnDeviceFailure(space);
  if (!space.Ok()) RaiseError(68);

  std::string start{letter, ':'};
  if (rest.empty() || !IsPathSeparator(rest.front())) {
    std::string directory;
    const DosStatus status = dos.CurrentDirectory(drive, directory);
    RaiseOnDeviceFailure(status);
    if (!status.Ok()) RaiseError(68);
    start += '\\';
    start += directory;
    if (start.back() != '\\') start += '\\';
    // A host working directory can be far deeper than a DOS one.
    if (start.size() > MaxQualifiedLength) RaiseError(64);
  }
  return start;
}

}  // namespace

QualifiedName QualifyPath(DosServices& dos, const Text& name) {
  std::string_view rest = name.View();
  const bool network = rest.size() >= 2 && (rest.starts_with("\\\\") || rest.starts_with("//"));

  std::string start;
  if (!network) {
    char letter;
    if (rest.size() >= 2 && rest[1] == ':') {
      letter = UpperAtoZ(rest[0]);
      rest.remove_prefix(2);
    } else {
      letter = static_cast<char>('A' + dos.CurrentDrive());
    }
    start = DrivePart(dos, letter, rest);
  }

  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\0')) rest.remove_suffix(1);

  // A network name's first two separators are its root; a drive's root separator follows "X:".
  PathBuilder path(std::move(start), network ? 1 : 2);
  for (char c : rest) path.Take(UpperAtoZ(c));
  path.Finish();
  return path.Qualified();
}

}  // namespace orvandl
