// Names are brought to the form the system is given, one character at a time, with the component
// rules applied as each character arrives.
#include "QualifyPath.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "DiskErrors.h"
#include "DosWords.h"
#include "NumberedError.h"

namespace orvandl {
namespace {

constexpr std::size_t MaxQualifiedLength = 129;
// Whether a refusal raises 64 at once, or is told to the caller, the path then built on where it can be.
enum class OnRefusal : std::uint8_t { Raise, Tell };

// The path built so far, and what is known of the component being read.
class PathBuilder {
 public:
  // rootSeparator is the index of the separator that no ".." may climb above.
  PathBuilder(std::string start, std::size_t rootSeparator, OnRefusal onRefusal)
      : Result(std::move(start)), RootSeparator(rootSeparator), Telling(onRefusal == OnRefusal::Tell) {
    Longest = Result.size();
    StartComponent();
  }

  void Take(char c) {
    if (Stopped) {
      // The refused component is taken whole, up to its separator, as the name has it.
      if (IsPathSeparator(c)) RawWhole = true;
      if (!RawWhole) Raw.push_back(c);
      return;
    }
    if (Telling && !IsPathSeparator(c)) Raw.push_back(c);
    if (IsPathSeparator(c)) {
      EndComponent(c);
    } else if (c == '.') {
      TakeDot();
    } else {
      TakeNameCharacter(c);
    }
    Longest = std::max(Longest, Result.size());
    if (Result.size() > MaxQualifiedLength) {
      if (!Telling) RaiseError(64);
      if (Refusal.Why == NameRefusal::Reason::None) Refusal.Why = NameRefusal::Reason::TooLong;
    }
  }

  // A trailing "." or ".." names a directory, so it folds as if a separator followed.
  void Finish() {
    if (Stopped) return;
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

  NameRefusal Refused() const {
    NameRefusal refusal = Refusal;
    if (refusal.Why == NameRefusal::Reason::TooLong) refusal.Length = Longest;
    if (Stopped) refusal.Component = Text(Raw);
    return refusal;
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

  // Raises 64, or records why and stops building, the path now leading nowhere.
  void Refuse(NameRefusal::Reason why) {
    if (!Telling) RaiseError(64);
    if (Refusal.Why == NameRefusal::Reason::None) {
      Refusal.Why = why;
      Refusal.Folder = Text(std::string_view(Result).substr(0, std::min(ComponentStart, Result.size())));
    }
    Stopped = true;
  }

  void EndComponent(char separator) {
    if (Dots == 1) {
      Result.resize(ComponentStart);
    } else if (Dots == 2) {
      ClimbToParent();
      if (Stopped) return;
    } else {
      Result.push_back(separator);
    }
    Raw.clear();
    StartComponent();
  }

  // Removes the ".." being read and the component before it, keeping the separator before that.
  void ClimbToParent() {
    const std::size_t separatorBefore = ComponentStart - 1;
    if (ComponentStart == 0 || separatorBefore <= RootSeparator) return Refuse(NameRefusal::Reason::AboveRoot);
    const std::size_t previous = Result.find_last_of("\\/", separatorBefore - 1);
    Result.resize(previous + 1);
  }

  void TakeDot() {
    if (AtStart) {
      Dots = 1;
    } else if (Dots == 1) {
      Dots = 2;
    } else if (Dots == 2 || HasExtension) {
      return Refuse(NameRefusal::Reason::BadName);
    } else {
      HasExtension = true;
      ExtensionCount = 1;
    }
    AtStart = false;
    Result.push_back('.');
  }

  void TakeNameCharacter(char c) {
    if (Dots != 0 || ForbiddenInName(c) || (c == ' ' && AtStart)) return Refuse(NameRefusal::Reason::BadName);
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

  // Telling: the component being read as the name has it, the longest the path grew, and the
  // first refusal; building stops at a refusal of a name, goes on past the length.
  bool Telling;
  std::string Raw;
  bool RawWhole = false;
  bool Stopped = false;
  std::size_t Longest = 0;
  NameRefusal Refusal;
};

// The drive letter and ":", then the drive's current directory unless the rest starts at the
// root. A working directory too deep for a DOS path is refused, or told in refusal.
std::string DrivePart(DosServices& dos, char letter, std::string_view rest, NameRefusal* refusal) {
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
    if (start.size() > MaxQualifiedLength) {
      if (!refusal) RaiseError(64);
      refusal->Why = NameRefusal::Reason::WorkingFolderTooLong;
      refusal->Length = start.size();
    }
  }
  return start;
}

// The steps of QualifyPath; a refusal is raised, or told when refusal is given.
QualifiedName Qualify(DosServices& dos, const Text& name, NameRefusal* refusal) {
  std::string_view rest = name.View();
  const bool network = rest.size() >= 2 && (rest.starts_with("\\\\") || rest.starts_with("//"));

  std::string start;
  if (!network) {
    char letter;
    if (StartsWithDrive(rest)) {
      letter = UpperAtoZ(rest[0]);
      rest.remove_prefix(2);
    } else {
      letter = static_cast<char>('A' + dos.CurrentDrive());
    }
    start = DrivePart(dos, letter, rest, refusal);
    if (refusal && refusal->Why != NameRefusal::Reason::None) return {};
  }

  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\0')) rest.remove_suffix(1);

  // A network name's first two separators are its root; a drive's root separator follows "X:".
  PathBuilder path(std::move(start), network ? 1 : 2, refusal ? OnRefusal::Tell : OnRefusal::Raise);
  for (char c : rest) path.Take(UpperAtoZ(c));
  path.Finish();
  if (refusal) *refusal = path.Refused();
  return path.Qualified();
}

}  // namespace

QualifiedName QualifyPath(DosServices& dos, const Text& name) { return Qualify(dos, name, nullptr); }

// The builder stands after the folder's last separator as it stood after the prefix's.
QualifiedName QualifyInFolder(const QualifiedName& sibling, std::string_view name) {
  const std::string_view path = sibling.QualifiedPath.View();
  std::string folder(path.substr(0, sibling.NameStart - 1));
  const bool network = folder.size() >= 2 && IsPathSeparator(folder[0]) && IsPathSeparator(folder[1]);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.remove_suffix(1);
  PathBuilder built(std::move(folder), network ? 1 : 2, OnRefusal::Raise);
  for (const char c : name) built.Take(UpperAtoZ(c));
  built.Finish();
  return built.Qualified();
}

bool ForbiddenInName(char c) {
  return static_cast<unsigned char>(c) < 0x20 || std::string_view("\"+,:;<=>[]|").find(c) != std::string_view::npos;
}

NameRefusal WhyRefused(DosServices& dos, const Text& name) {
  NameRefusal refusal;
  Qualify(dos, name, &refusal);
  return refusal;
}

}  // namespace orvandl
