// The in-memory DOS: a tree of entries per drive, files that several entries may name, handles
// into them, searches kept by id, and the work-file rules that the product's host keeps.
#include "SimulatedDos.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Cp850.h"
#include "DosCalls.h"
#include "DosWords.h"
#include "WildcardMatch.h"

namespace orvandl {

// What the names of one file share; a directory is a file with the Directory attribute.
struct SimulatedDos::File {
  // Zero attributes make a plain file. ReadOnly, Hidden, System, VolumeLabel and Directory are
  // bits here, and the methods below decide from them what they refuse or hide.
  std::uint8_t Attributes = 0;
  std::string Bytes;
  // Used by directories, in the order the entries were made. Searches and Names walk this order,
  // so new entries belong at the end.
  std::vector<std::shared_ptr<Node>> Entries;
  std::uint32_t Owner = TheUser;
  bool OwnerOnly = false;
  // The number of entries that name this file. NewEntry raises it, Remove lowers it and
  // ReplaceHere adjusts it by hand when it repoints an entry. A drive's root stays at 0, since no
  // entry names it.
  int Links = 0;
  // Counts the changes, so that a replacement can tell whether the original changed since its read.
  std::uint64_t Version = 0;
  // The Version at the last opening for reading or Reread. It is kept per file and not per handle,
  // so the latest read counts. While empty it equals no version, so a file that was not read is
  // refused as an original.
  std::optional<std::uint64_t> VersionRead;
  // Opened for writing here, and held so until it takes an original's place or is deleted.
  bool WorkFile = false;
  // Its last writing lost bytes or ended in a failed close: it may not take an original's place.
  bool WriteFailed = false;

  bool IsDirectory() const { return Attributes & DosAttribute::Directory; }
  // ReadOnly is left out on purpose of the rule: a read-only original still counts as plain, so a
  // replacement answers AccessDenied for it, while a hidden one or a directory gets FileNotFound.
  bool IsPlainFile() const {
    return !(Attributes & (DosAttribute::Directory | DosAttribute::Hidden | DosAttribute::System |
                           DosAttribute::VolumeLabel));
  }
  std::shared_ptr<Node> Find(std::string_view name) const;
  void Remove(const Node* entry);
};

// One name in a directory.
struct SimulatedDos::Node {
  std::string Name;
  // Never reused, so a search can tell an entry it has looked at from a new one of the same name.
  std::uint64_t Serial = 0;
  // Shared with the other names of the file and with open handles. A replacement points it at
  // another file while the entry keeps its name, serial and place.
  std::shared_ptr<File> Data;
};

// The comparison is exact, so the caller must pass the name in upper case, the form in which
// entries are stored.
std::shared_ptr<SimulatedDos::Node> SimulatedDos::File::Find(std::string_view name) const {
  for (const auto& entry : Entries)
    if (entry->Name == name) return entry;
  return nullptr;
}

// Matches by address and not by name. The link count goes down with the entry, but an open handle
// holds the file itself, so the bytes live on for that handle after the last name is gone.
void SimulatedDos::File::Remove(const Node* entry) {
  std::erase_if(Entries, [entry](const auto& e) {
    if (e.get() != entry) return false;
    --e->Data->Links;
    return true;
  });
}

struct SimulatedDos::Drive {
  std::shared_ptr<File> Root;
  // Components from the root, upper case; empty means the root. Locate puts them before a relative
  // path.
  std::vector<std::string> CurrentDirectory;
  // While false, relative paths on this drive answer PathNotFound and CurrentDirectory answers
  // InvalidDrive; paths from the root still work.
  bool CurrentDirectoryKnown = true;
  // Zero while the drive works. Any other value is handed out by DriveFailure as the device
  // failure, for reading and writing alike.
  std::uint16_t Failing = 0;
  // Matters just where DriveFailure is asked with writing set, so reads and searches go on.
  bool Protected = false;
};

namespace {

// The non-empty components of a directory path, upper case.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  for (const std::string_view component : PathComponents(path)) parts.push_back(UpperAtoZ(component));
  return parts;
}

// The id of a running search travels in the first four bytes of the caller's block, so several
// blocks can each carry a search of their own. The copy by memcpy avoids any demand on the
// alignment of those bytes.
std::uint32_t SearchId(const SearchBlock& block) {
  std::uint32_t id;
  std::memcpy(&id, block.SystemState.data(), sizeof id);
  return id;
}

void SetSearchId(SearchBlock& block, std::uint32_t id) {
  // Clears the bytes past the id as well, so nothing of an earlier state stays in the block. An id
  // of 0 is written for a block without a search.
  block.SystemState.fill(0);
  std::memcpy(block.SystemState.data(), &id, sizeof id);
}

// Builds the exception and leaves the throw to the caller. Mistakes in a test's setup are thrown
// this way, while the DOS services report through DosStatus.
std::invalid_argument NoSuch(std::string_view what, std::string_view path) {
  return std::invalid_argument("SimulatedDos: no " + std::string(what) + " " + std::string(path));
}

constexpr DosStatus Ok{};
const DosStatus FileNotFound = DosStatus::Failure(DosCode::FileNotFound);
const DosStatus PathNotFound = DosStatus::Failure(DosCode::PathNotFound);
const DosStatus AccessDenied = DosStatus::Failure(DosCode::AccessDenied);

}  // namespace

std::shared_ptr<SimulatedDos::Node> SimulatedDos::LocatedName::Entry() const {
  return Directory && !Name.empty() ? Directory->Find(Name) : nullptr;
}

SimulatedDos::SimulatedDos() { AddDrive('C'); }
// Defined here because File, Node and Drive are complete types only from this file on, and
// destroying what owns them needs that.
SimulatedDos::~SimulatedDos() = default;

// --- The disk, as a test sets it up ---

std::shared_ptr<SimulatedDos::File> SimulatedDos::NewFile(std::uint8_t attributes) {
  auto file = std::make_shared<File>();
  file->Attributes = attributes;
  return file;
}

std::shared_ptr<SimulatedDos::Node> SimulatedDos::NewEntry(std::string name, std::shared_ptr<File> data) {
  auto entry = std::make_shared<Node>();
  entry->Name = std::move(name);
  entry->Serial = NextSerial++;
  // Must come before the move below, which leaves data null.
  ++data->Links;
  entry->Data = std::move(data);
  return entry;
}

SimulatedDos::Drive* SimulatedDos::FindDrive(char letter) const {
  const auto found = Drives.find(UpperAtoZ(letter));
  return found == Drives.end() ? nullptr : found->second.get();
}

// Adding a letter that exists already puts a new, empty drive in its place.
void SimulatedDos::AddDrive(char letter) {
  auto drive = std::make_unique<Drive>();
  drive->Root = NewFile(DosAttribute::Directory);
  Drives[UpperAtoZ(letter)] = std::move(drive);
}

void SimulatedDos::SetCurrentDrive(char letter) {
  if (!FindDrive(letter)) throw NoSuch("drive", std::string_view(&letter, 1));
  CurrentLetter = UpperAtoZ(letter);
}

// Every component after the drive is a directory, counted from the root.
std::shared_ptr<SimulatedDos::File> SimulatedDos::MakeDirectories(std::string_view path) {
  // The path needs its drive letter. What exists is kept and the rest is made, so C:\DATA\OLD with
  // DATA present adds just OLD, and C: alone returns the root.
  Drive* drive = path.size() >= 2 && path[1] == ':' ? FindDrive(path[0]) : nullptr;
  if (!drive) throw NoSuch("drive in", path);
  auto directory = drive->Root;
  for (const auto& name : Components(path.substr(2))) {
    auto next = directory->Find(name);
    if (!next) {
      next = NewEntry(name, NewFile(DosAttribute::Directory));
      directory->Entries.push_back(next);
    } else if (!next->Data->IsDirectory()) {
      // A file stands where a directory is needed. Nothing was made by then: below a directory
      // made in this call everything is new, so a file can be met only before the first one is
      // made.
      throw NoSuch("directory", path);
    }
    directory = next->Data;
  }
  return directory;
}

void SimulatedDos::SetCurrentDirectory(char letter, std::string_view path) {
  Drive* drive = FindDrive(letter);
  if (!drive) throw NoSuch("drive", std::string_view(&letter, 1));
  // The directories are made first, so that Locate, which walks them from the root, finds each
  // component of the new current directory.
  MakeDirectories(std::string(1, letter) + ":" + std::string(path));
  drive->CurrentDirectory = Components(path);
  drive->CurrentDirectoryKnown = true;
}

// Removes no entry from the tree. It only marks the current directory as unknown, until
// SetCurrentDirectory gives the drive one again.
void SimulatedDos::RemoveCurrentDirectory(char letter) {
  Drive* drive = FindDrive(letter);
  if (!drive) throw NoSuch("drive", std::string_view(&letter, 1));
  drive->CurrentDirectoryKnown = false;
}

void SimulatedDos::AddDirectory(std::string_view path) { MakeDirectories(path); }

// Splits at the last separator: for C:\A.TXT the directory part is C: and the name A.TXT. A path
// without a separator, or ending in one, throws. An existing file is rewritten in place, so its
// other names show the new bytes too, and its owner stays.
void SimulatedDos::AddFile(std::string_view path, std::string_view bytes, std::uint8_t attributes) {
  const auto last = path.find_last_of("\\/");
  if (last == std::string_view::npos || last + 1 == path.size()) throw NoSuch("file name in", path);
  auto directory = MakeDirectories(path.substr(0, last));
  const std::string name = UpperAtoZ(path.substr(last + 1));
  auto entry = directory->Find(name);
  if (!entry) {
    entry = NewEntry(name, NewFile(attributes));
    directory->Entries.push_back(entry);
  }
  if (entry->Data->IsDirectory()) throw NoSuch("file", path);
  entry->Data->Bytes = bytes;
  entry->Data->Attributes = attributes;
  // Makes an earlier read of the file out of date, so a test can change an original between its
  // read and its replacement and see the replacement refused.
  ++entry->Data->Version;
}

// Gives one file a second name: both entries share the same File, and Links goes from 1 to 2. From
// then on OpenForWriting no longer reuses the file but drops the name it was asked for.
void SimulatedDos::AddLink(std::string_view path, std::string_view existing) {
  const auto target = EntryForTest(existing);
  if (target->Data->IsDirectory()) throw NoSuch("file", existing);
  const auto last = path.find_last_of("\\/");
  if (last == std::string_view::npos || last + 1 == path.size()) throw NoSuch("file name in", path);
  auto directory = MakeDirectories(path.substr(0, last));
  const std::string name = UpperAtoZ(path.substr(last + 1));
  if (directory->Find(name)) throw std::invalid_argument("SimulatedDos: taken " + std::string(path));
  directory->Entries.push_back(NewEntry(name, target->Data));
}

std::shared_ptr<SimulatedDos::Node> SimulatedDos::EntryForTest(std::string_view path) const {
  const auto entry = Locate(path).Entry();
  if (!entry) throw NoSuch("entry", path);
  return entry;
}

// Looks at the tree alone: a failing drive does not hide its files from a test. A root has no
// entry and counts as missing.
bool SimulatedDos::Exists(std::string_view path) const {
  const LocatedName located = Locate(path);
  return located.Status.Ok() && located.Entry();
}

std::string SimulatedDos::FileBytes(std::string_view path) const {
  const auto entry = Locate(path).Entry();
  if (!entry || entry->Data->IsDirectory()) throw NoSuch("file", path);
  return entry->Data->Bytes;
}

std::uint8_t SimulatedDos::Attributes(std::string_view path) const { return EntryForTest(path)->Data->Attributes; }

void SimulatedDos::SetAttributes(std::string_view path, std::uint8_t attributes) {
  File& file = *EntryForTest(path)->Data;
  // The Directory bit keeps its old value whatever the caller passes, since it decides whether
  // Entries or Bytes is in use.
  file.Attributes = static_cast<std::uint8_t>((file.Attributes & DosAttribute::Directory) |
                                              (attributes & ~DosAttribute::Directory));
  ++file.Version;
}

std::uint32_t SimulatedDos::Owner(std::string_view path) const { return EntryForTest(path)->Data->Owner; }

void SimulatedDos::SetOwner(std::string_view path, std::uint32_t owner) {
  File& file = *EntryForTest(path)->Data;
  file.Owner = owner;
  ++file.Version;
}

bool SimulatedDos::OwnerOnly(std::string_view path) const { return EntryForTest(path)->Data->OwnerOnly; }

// Gives the names in the order of the entries, unsorted, and without regard to failures set for
// the drive. Unlike Locate, it takes the whole path as the directory, so C:\DATA lists DATA
// itself.
std::vector<std::string> SimulatedDos::Names(std::string_view directory) const {
  Drive* drive = directory.size() >= 2 && directory[1] == ':' ? FindDrive(directory[0]) : nullptr;
  if (!drive) throw NoSuch("drive in", directory);
  auto node = drive->Root;
  for (const auto& name : Components(directory.substr(2))) {
    const auto entry = node->Find(name);
    if (!entry || !entry->Data->IsDirectory()) throw NoSuch("directory", directory);
    node = entry->Data;
  }
  std::vector<std::string> names;
  for (const auto& entry : node->Entries) names.push_back(entry->Name);
  return names;
}

std::size_t SimulatedDos::OpenHandles() const { return Handles.size(); }

// --- Conditions of the disk ---

void SimulatedDos::NotReady(char drive) { DeviceFailure(drive, DeviceCondition::NotReady); }

void SimulatedDos::WriteProtected(char drive) {
  // An unknown letter is passed over without an exception, unlike in the methods that build the
  // tree.
  if (Drive* found = FindDrive(drive)) found->Protected = true;
}

void SimulatedDos::DeviceFailure(char drive, std::uint16_t conditions) {
  // Replaces the earlier conditions; 0 makes the drive work again.
  if (Drive* found = FindDrive(drive)) found->Failing = conditions;
}

// The budget counts down over writes to every drive and file together, starting from this call.
void SimulatedDos::DiskFullAfter(std::size_t bytes) { WriteBudget = bytes; }
void SimulatedDos::LimitOpenFiles(std::size_t count) { HandleLimit = count; }
// The refusal hangs on the path and not on the file, so another name of the same file can still be
// opened.
void SimulatedDos::SharingViolation(std::string_view path) { SharedPaths.insert(PathKey(path)); }

// --- Paths ---

// A path without a leading separator after its drive is read from the drive's current directory.
SimulatedDos::LocatedName SimulatedDos::Locate(std::string_view path) const {
  LocatedName located;
  // Holds until the walk succeeds, so each early return answers PathNotFound with no directory
  // set.
  located.Status = PathNotFound;
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) return located;
  // The drive is stored within the condition, so a later failure of the path still tells Reached
  // which drive to ask. The current drive is not filled in: a path without a letter fails here.
  if (path.size() < 2 || path[1] != ':' || !(located.OnDrive = FindDrive(path[0]))) return located;
  located.Letter = UpperAtoZ(path[0]);
  const std::string_view rest = path.substr(2);
  std::vector<std::string> names;
  if (rest.empty() || !IsPathSeparator(rest.front())) {
    if (!located.OnDrive->CurrentDirectoryKnown) return located;
    names = located.OnDrive->CurrentDirectory;
  }
  const auto last = rest.find_last_of("\\/");
  const std::string_view directoryPart = last == std::string_view::npos ? "" : rest.substr(0, last);
  for (auto& name : Components(directoryPart)) names.push_back(std::move(name));
  auto directory = located.OnDrive->Root;
  for (const auto& name : names) {
    const auto entry = directory->Find(name);
    if (!entry || !entry->Data->IsDirectory()) return located;
    directory = entry->Data;
  }
  located.Directory = directory;
  located.Name = UpperAtoZ(last == std::string_view::npos ? rest : rest.substr(last + 1));
  located.Status = Ok;
  return located;
}

// What a service answers for a path that it cannot go on with: the failure of its drive, which
// comes before any answer about the path, or the path's own.
DosStatus SimulatedDos::Reached(const LocatedName& located) const {
  // Asked as for reading, so write protection does not show yet. Services that change the disk ask
  // DriveFailure again once their checks of the path have passed.
  if (const DosStatus failure = DriveFailure(located.OnDrive, false); !failure.Ok()) return failure;
  return located.Status;
}

// A failing drive answers before it can tell whether a path leads anywhere, so callers ask this first.
DosStatus SimulatedDos::DriveFailure(const Drive* drive, bool writing) const {
  // Without a drive there is no device to fail, and Reached goes on to the path's own
  // PathNotFound.
  if (!drive) return Ok;
  if (drive->Failing) return DosStatus::DeviceFailure(drive->Failing);
  if (writing && drive->Protected) return DosStatus::DeviceFailure(DeviceCondition::WriteProtected);
  return Ok;
}

// --- Start, end, console and keyboard ---

bool SimulatedDos::StartWatching() {
  IsWatching = !StartFails;
  return IsWatching;
}

void SimulatedDos::StopWatching() { IsWatching = false; }

// Leaves by an exception, so the code that called it does not go on, and the test catches
// ProcessEnded with the exit code and the kind of break.
void SimulatedDos::EndProcess(std::uint8_t exitCode, BreakKind endedBy) { throw ProcessEnded{exitCode, endedBy}; }

void SimulatedDos::SetCommandTail(std::string bytes) { Tail = std::move(bytes); }
void SimulatedDos::TypeUtf8CommandLine(std::string utf8) {
  // The conversion must come before the move below, which empties utf8. Both forms then describe
  // the same command line.
  Tail = Utf8ToCp850(utf8);
  Utf8Tail = std::move(utf8);
}
bool SimulatedDos::CheckCommandTail() { return !TailRefused; }
std::string SimulatedDos::CommandTail() { return Tail; }
std::optional<std::string> SimulatedDos::Utf8CommandTail() { return Utf8Tail; }
void SimulatedDos::ConsoleWrite(std::string_view bytes) {
  Output.append(bytes);
  // Transcript receives the output and the error lines in the order they came, which Output and
  // Errors apart cannot show.
  Transcript.append(bytes);
}

void SimulatedDos::ChangeLine(std::string_view text) {
  const std::string line = std::string(text) + "\n";
  Errors += line;
  Transcript += line;
}
bool SimulatedDos::ConsoleRedirected() { return Redirected; }

void SimulatedDos::BreakAfterChecks(int checks, BreakKind kind) {
  ChecksUntilBreak = checks;
  PendingBreak = kind;
}

BreakKind SimulatedDos::TakeBreak() {
  // With 3 checks set, the first two calls count down to 2 and 1 and answer None, and the third
  // reaches 0 and gives the break. A count of 1 or less gives it at the first call. While no break
  // is pending the counter stands still.
  if (PendingBreak == BreakKind::None || --ChecksUntilBreak > 0) return BreakKind::None;
  // Taking the break clears it, so it is given once.
  return std::exchange(PendingBreak, BreakKind::None);
}

void SimulatedDos::FlushKeyboard() { ++Flushes; }
void SimulatedDos::WaitForKey() { ++WaitedKeys; }
void SimulatedDos::HostLine(std::string_view french, std::string_view english) {
  // Keeps the French text whatever the language, so this list does not depend on Language; the
  // lines in Errors and Transcript do.
  HostLines.emplace_back(french);
  const std::string line = "orvandl: " + std::string(Language == HostLanguage::French ? french : english) + "\n";
  Errors += line;
  Transcript += line;
}

// --- Drives and directories ---

std::uint8_t SimulatedDos::CurrentDrive() { return static_cast<std::uint8_t>(CurrentLetter - 'A'); }

// Tells whether the drive answers and gives no figure. Drives are numbered from 0 for A, as
// CurrentDrive gives them, and 26 or more is invalid.
DosStatus SimulatedDos::DriveFreeSpace(std::uint8_t drive) {
  const Drive* found = drive < 26 ? FindDrive(static_cast<char>('A' + drive)) : nullptr;
  if (!found) return DosStatus::Failure(DosCode::InvalidDrive);
  return DriveFailure(found, false);
}

DosStatus SimulatedDos::CurrentDirectory(std::uint8_t drive, std::string& path) {
  const Drive* found = drive < 26 ? FindDrive(static_cast<char>('A' + drive)) : nullptr;
  if (!found) return DosStatus::Failure(DosCode::InvalidDrive);
  if (const DosStatus failure = DriveFailure(found, false); !failure.Ok()) return failure;
  if (!found->CurrentDirectoryKnown) return DosStatus::Failure(DosCode::InvalidDrive);
  // Cleared only after the checks, so a failure leaves the caller's string alone. The result has
  // neither drive nor leading separator: DATA and OLD give DATA\OLD, and the root gives an empty
  // string.
  path.clear();
  for (const auto& name : found->CurrentDirectory) path += (path.empty() ? "" : "\\") + name;
  return Ok;
}

// --- Searches ---

void SimulatedDos::SetTransferArea(SearchBlock& block) { Area = &block; }

DosStatus SimulatedDos::FindFirst(const std::string& pattern, std::uint8_t attributes, SearchFills fills) {
  return Noted(FileUse::Search, pattern, FindFirstHere(pattern, attributes, fills));
}

DosStatus SimulatedDos::FindFirstHere(const std::string& pattern, std::uint8_t attributes, SearchFills fills) {
  // Done before anything can fail, so that a FindNext after a failed search does not go on with
  // the search that the block held before.
  SetSearchId(*Area, 0);
  const LocatedName located = Locate(pattern);
  if (const DosStatus failure = Reached(located); !failure.Ok()) return failure;
  // Reading the first character is sound here: Reached has succeeded, so the pattern begins with a
  // drive letter.
  Search search{UpperAtoZ(pattern[0]), located.Directory, located.Name, attributes, fills, {}, {}};
  // The first match is filled into the block before the search is stored. A search that finds
  // nothing is not kept, and its NoMoreFiles becomes FileNotFound, which DOS answers for a first
  // search.
  if (const DosStatus found = NextEntry(search); !found.Ok()) return FileNotFound;
  const std::uint32_t id = NextSearchId++;
  Searches.emplace(id, std::move(search));
  SetSearchId(*Area, id);
  return Ok;
}

DosStatus SimulatedDos::FindNext() {
  const auto search = Searches.find(SearchId(*Area));
  if (search == Searches.end()) return Noted(FileUse::Search, "", DosStatus::Failure(DosCode::NoMoreFiles));
  // A drive failure leaves the search stored and the block's id in place, so the search can go on
  // when the drive works again.
  if (const DosStatus failure = DriveFailure(FindDrive(search->second.DriveLetter), false); !failure.Ok())
    return Noted(FileUse::Search, "", failure);
  const DosStatus found = NextEntry(search->second);
  if (!found.Ok()) {
    // A finished search is dropped and its id cleared; a further call finds no search and answers
    // NoMoreFiles again.
    Searches.erase(search);
    SetSearchId(*Area, 0);
  }
  return Noted(FileUse::Search, "", found);
}

// Walks the live directory: entries deleted meanwhile are gone, new ones stand at the end.
DosStatus SimulatedDos::NextEntry(Search& search) {
  const std::uint8_t shown = DosAttribute::Directory | DosAttribute::Hidden | DosAttribute::System |
                             DosAttribute::VolumeLabel;
  for (const auto& entry : search.Directory->Entries) {
    // Each call starts at the first entry again and skips the serials it has looked at, so
    // removals cannot shift its place. Entries that do not match are marked as well, and a later
    // change of their attributes does not bring them back.
    if (!search.Seen.insert(entry->Serial).second) continue;
    // Skips an entry that has one of these bits unless the search asked for that bit. A search for
    // Hidden therefore finds plain files too, and ReadOnly, which is not among the bits, hides
    // nothing.
    if (entry->Data->Attributes & shown & ~search.Attributes) continue;
    if (!WildcardMatch(search.Pattern, entry->Name)) continue;
    // A file deleted and made again during the search has a new serial but the same name; this
    // keeps the name from being given twice.
    if (!search.Given.insert(entry->Name).second) continue;
    // A search for names alone leaves the rest 0, so that a caller reading more is caught.
    const bool everything = search.Fills == SearchFills::Everything;
    Area->Attribute = everything ? entry->Data->Attributes : 0;
    Area->Size = everything ? static_cast<std::uint32_t>(entry->Data->Bytes.size()) : 0;
    Area->SetFoundName(entry->Name);
    return Ok;
  }
  return DosStatus::Failure(DosCode::NoMoreFiles);
}

// --- Files ---

bool SimulatedDos::OpenOn(const File* file) const {
  // Compares files and not paths, so a file opened through another of its names counts as open.
  return std::any_of(Handles.begin(), Handles.end(), [file](const auto& open) { return open.second.Data.get() == file; });
}

DosStatus SimulatedDos::NewHandle(std::shared_ptr<File> file, char letter, bool canRead, bool canWrite,
                                  DosHandle& handle) {
  if (Handles.size() >= HandleLimit) return DosStatus::Failure(DosCode::TooManyOpenFiles);
  // Handles 0 to 4 are the standard devices in DOS. The lowest free number from 5 is taken: with 5
  // and 7 open, the next is 6.
  DosHandle free = 5;
  while (Handles.count(free)) ++free;
  Handles.emplace(free, OpenFile{std::move(file), letter, canRead, canWrite});
  handle = free;
  return Ok;
}

DosStatus SimulatedDos::Open(const std::string& path, OpenAccess access, DosHandle& handle) {
  return Noted(access == OpenAccess::Write ? FileUse::Write : FileUse::Read, path, OpenHere(path, access, handle));
}

// Lets a caller read an open file again from its start without a new opening. When same stays
// false with an Ok status, the path no longer leads to this handle's file, or the handle is unfit.
// Nothing here is noted, so LastFailure keeps its earlier answer.
DosStatus SimulatedDos::Reread(DosHandle handle, const std::string& path, bool& same) {
  same = false;
  const auto open = Handles.find(handle);
  if (open == Handles.end() || !open->second.CanRead) return Ok;
  const LocatedName located = Locate(path);
  // Only a device failure is passed on; a path that leads nowhere just means that the file is not
  // the same.
  if (const DosStatus failure = Reached(located); !failure.Ok()) return failure.Device ? failure : Ok;
  const auto entry = located.Entry();
  if (!entry || entry->Data != open->second.Data) return Ok;
  open->second.Position = 0;
  // A later replacement is then measured against this read and not against the first one.
  entry->Data->VersionRead = entry->Data->Version;
  same = true;
  return Ok;
}

DosStatus SimulatedDos::OpenHere(const std::string& path, OpenAccess access, DosHandle& handle) {
  const LocatedName located = Locate(path);
  if (const DosStatus failure = Reached(located); !failure.Ok()) return failure;
  if (access == OpenAccess::Write) return OpenForWriting(path, located, false, handle);
  const auto entry = located.Entry();
  if (!entry) return FileNotFound;
  if (entry->Data->IsDirectory()) return AccessDenied;
  if (SharedPaths.count(PathKey(path))) return DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation);
  const DosStatus opened = NewHandle(entry->Data, located.Letter, true, false, handle);
  // Recorded only when a handle was given, since a refused opening reads nothing.
  if (opened.Ok()) entry->Data->VersionRead = entry->Data->Version;
  return opened;
}

DosStatus SimulatedDos::Create(const std::string& path, DosHandle& handle) {
  return Noted(FileUse::Write, path, CreateHere(path, handle));
}

DosStatus SimulatedDos::CreateHere(const std::string& path, DosHandle& handle) {
  const LocatedName located = Locate(path);
  if (const DosStatus failure = Reached(located); !failure.Ok()) return failure;
  // A name with wildcards would be a pattern, and an empty one comes from a path ending in a
  // separator; neither can name a new file.
  if (located.Name.empty() || located.Name.find_first_of("*?") != std::string::npos) return PathNotFound;
  return OpenForWriting(path, located, true, handle);
}

// Only a file the user may reuse as the work file is written: a plain file of the user's own with
// one name, open nowhere else. Any other entry but a directory is removed, never followed.
DosStatus SimulatedDos::OpenForWriting(const std::string& path, const LocatedName& located, bool emptied,
                                       DosHandle& handle) {
  // Serves both Create, with emptied set, and an opening for writing, which needs an existing file
  // and keeps its bytes.
  auto entry = located.Entry();
  if (entry) {
    File& file = *entry->Data;
    if (file.IsDirectory() || OpenOn(&file)) return AccessDenied;
    if (!emptied && SharedPaths.count(PathKey(path)))
      return DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation);
    if (file.Attributes & DosAttribute::ReadOnly) return AccessDenied;
    // Writing into such a file would change another user's file or the bytes behind another name.
    // Only this entry goes; other names keep the file as it was.
    if (file.Owner != TheUser || file.Links != 1) {
      if (const DosStatus failure = DriveFailure(located.OnDrive, true); !failure.Ok()) return failure;
      located.Directory->Remove(entry.get());
      entry = nullptr;
    }
  }
  // An entry removed just above ends here too when the file had to exist, since only Create puts a
  // new one in its place.
  if (!entry && !emptied) return FileNotFound;
  // NewHandle checks the limit too, but by then the bytes would be cleared; asked here, a reusable
  // file keeps them when no handle is left.
  if (Handles.size() >= HandleLimit) return DosStatus::Failure(DosCode::TooManyOpenFiles);
  if (emptied) {
    if (const DosStatus failure = DriveFailure(located.OnDrive, true); !failure.Ok()) return failure;
    if (entry) {
      entry->Data->Bytes.clear();
      entry->Data->Attributes = 0;
      ++entry->Data->Version;
    } else {
      entry = NewEntry(located.Name, NewFile(0));
      located.Directory->Entries.push_back(entry);
    }
  }
  File& file = *entry->Data;
  file.OwnerOnly = true;
  // ReplaceHere accepts as a work file only one that carries this mark, so a file set up by
  // AddFile must first be opened for writing.
  file.WorkFile = true;
  // A new writing starts with a clear record; CloseHere sets it again from what happened to this
  // handle.
  file.WriteFailed = false;
  return NewHandle(entry->Data, located.Letter, true, true, handle);
}

DosStatus SimulatedDos::Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count,
                             std::uint16_t& moved) {
  return Noted(FileUse::Read, "", ReadHere(handle, buffer, count, moved));
}

DosStatus SimulatedDos::ReadHere(DosHandle handle, std::uint8_t* buffer, std::uint16_t count,
                                 std::uint16_t& moved) {
  // Set before the checks, so the caller sees 0 bytes with every failure.
  moved = 0;
  const auto open = Handles.find(handle);
  if (open == Handles.end()) return DosStatus::Failure(DosCode::InvalidHandle);
  if (const DosStatus failure = DriveFailure(FindDrive(open->second.DriveLetter), false); !failure.Ok())
    return failure;
  if (!open->second.CanRead) return AccessDenied;
  const std::string& bytes = open->second.Data->Bytes;
  std::size_t& position = open->second.Position;
  // The file may have become shorter since the last read; without this the subtraction below would
  // wrap around.
  position = std::min(position, bytes.size());
  // At the end of the file this gives 0 with an Ok status, which is how a reader learns that
  // nothing is left.
  moved = static_cast<std::uint16_t>(std::min<std::size_t>(count, bytes.size() - position));
  std::memcpy(buffer, bytes.data() + position, moved);
  position += moved;
  return Ok;
}

DosStatus SimulatedDos::Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                              std::uint16_t& moved) {
  const DosStatus status = WriteHere(handle, buffer, count, moved);
  // A short write returns Ok with moved below count, as DOS does on a full disk. It is noted as
  // DiskFull all the same, so that LastFailure can tell of it.
  Noted(FileUse::Write, "", status.Ok() && moved < count ? DosStatus::Failure(DosCode::DiskFull) : status);
  return status;
}

DosStatus SimulatedDos::WriteHere(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                                  std::uint16_t& moved) {
  moved = 0;
  const auto open = Handles.find(handle);
  if (open == Handles.end()) return DosStatus::Failure(DosCode::InvalidHandle);
  if (const DosStatus failure = DriveFailure(FindDrive(open->second.DriveLetter), true); !failure.Ok())
    return failure;
  if (!open->second.CanWrite) return AccessDenied;
  // After a short write the file takes nothing more, as the host's does.
  if (open->second.BytesLost) return Ok;
  std::string& bytes = open->second.Data->Bytes;
  std::size_t& position = open->second.Position;
  ++open->second.Data->Version;
  // A position past the end is reached by filling the gap with zero bytes.
  if (position > bytes.size()) bytes.resize(position);
  // A write of no bytes sets the file's length to the position, as in DOS, and spends nothing of
  // the budget.
  if (count == 0) {
    bytes.resize(position);
    return Ok;
  }
  std::size_t accepted = count;
  // With a budget of 100, a first write of 60 is taken whole and leaves 40; a second of 60 gets
  // 40, leaves 0 and marks the handle as having lost bytes.
  if (WriteBudget) {
    accepted = std::min(accepted, *WriteBudget);
    *WriteBudget -= accepted;
  }
  if (accepted < count) open->second.BytesLost = true;
  // Overwrites what lies under the new bytes and appends the rest: 5 bytes at position 8 of a
  // 10-byte file replace the last 2 and make it 13 long.
  bytes.replace(position, std::min(accepted, bytes.size() - position),
                reinterpret_cast<const char*>(buffer), accepted);
  position += accepted;
  moved = static_cast<std::uint16_t>(accepted);
  return Ok;
}

// The close of a handle opened for writing tells whether its file received all its bytes.
// A close that succeeds leaves the last failure as it was, as the product's host does.
DosStatus SimulatedDos::Close(DosHandle handle) {
  const DosStatus status = CloseHere(handle);
  return status.Ok() ? status : Noted(FileUse::Write, "", status);
}

DosStatus SimulatedDos::CloseHere(DosHandle handle) {
  const auto open = Handles.find(handle);
  if (open == Handles.end()) return DosStatus::Failure(DosCode::InvalidHandle);
  // The handle is freed before the drive is asked, so even a failed close gives its number back.
  const OpenFile closed = std::move(open->second);
  Handles.erase(open);
  const DosStatus status = DriveFailure(FindDrive(closed.DriveLetter), false);
  // Set for success as well as failure. The close of a handle opened for reading leaves the mark
  // alone.
  if (closed.CanWrite) closed.Data->WriteFailed = closed.BytesLost || !status.Ok();
  return status;
}

DosStatus SimulatedDos::Delete(const std::string& path) { return Noted(FileUse::Delete, path, DeleteHere(path)); }

DosStatus SimulatedDos::DeleteHere(const std::string& path) {
  const LocatedName located = Locate(path);
  if (const DosStatus failure = Reached(located); !failure.Ok()) return failure;
  const auto entry = located.Entry();
  if (!entry) return FileNotFound;
  if (entry->Data->IsDirectory() || (entry->Data->Attributes & DosAttribute::ReadOnly)) return AccessDenied;
  // Asked last, so a missing or read-only file is reported as such even on a write-protected
  // drive.
  if (const DosStatus failure = DriveFailure(located.OnDrive, true); !failure.Ok()) return failure;
  located.Directory->Remove(entry.get());
  return Ok;
}

// The original's entry keeps its place and its name and names the work file's bytes from now on,
// with the original's attributes, owner and access; another name of the original keeps the old
// file. A refused replacement leaves both as they were.
DosStatus SimulatedDos::Replace(const std::string& workPath, const std::string& originalPath) {
  return Noted(FileUse::Replace, originalPath, ReplaceHere(workPath, originalPath));
}

DosStatus SimulatedDos::ReplaceHere(const std::string& workPath, const std::string& originalPath) {
  const LocatedName work = Locate(workPath);
  if (const DosStatus failure = Reached(work); !failure.Ok()) return failure;
  const LocatedName original = Locate(originalPath);
  // Comes before the original's own status, so a path on another drive answers NotSameDevice even
  // if it leads nowhere there. With the same drive, Reached has already covered its failure.
  if (original.OnDrive && original.OnDrive != work.OnDrive) return DosStatus::Failure(DosCode::NotSameDevice);
  if (!original.Status.Ok()) return original.Status;
  const auto workEntry = work.Entry();
  const auto originalEntry = original.Entry();
  if (!workEntry || workEntry->Data->IsDirectory() || !originalEntry || !originalEntry->Data->IsPlainFile())
    return FileNotFound;
  const auto workFile = workEntry->Data;
  const auto originalFile = originalEntry->Data;
  // Two names of one file cannot replace each other, and both entries must lie in the same
  // directory. These checks and the protection test below precede the first change, which is what
  // keeps a refusal without effect.
  if (workFile == originalFile || workFile->WriteFailed || !workFile->WorkFile || work.Directory != original.Directory ||
      OriginalRefused(*originalFile))
    return AccessDenied;
  if (const DosStatus failure = DriveFailure(work.OnDrive, true); !failure.Ok()) return failure;
  // The links of the work file go from 1 to 0 here and back to 1 when the original's entry takes
  // it. An original with two names goes from 2 to 1 and lives on under the other.
  work.Directory->Remove(workEntry.get());
  workFile->Attributes = originalFile->Attributes;
  workFile->Owner = originalFile->Owner;
  workFile->OwnerOnly = originalFile->OwnerOnly;
  workFile->WorkFile = false;
  // The new contents have not been read under this name, so they must be read before they can be
  // replaced in turn.
  workFile->VersionRead.reset();
  ++workFile->Version;
  --originalFile->Links;
  ++workFile->Links;
  originalEntry->Data = workFile;
  return Ok;
}

// --- What the host sees ---

DosStatus SimulatedDos::Noted(FileUse use, std::string_view path, const DosStatus& answer) {
  // A success only lowers the flag. A failure also stores its use, path and answer, which
  // LastFailure examines when it is asked.
  LastFailed.Failed = !answer.Ok();
  if (LastFailed.Failed) LastFailed = Failure{true, use, std::string(path), answer};
  return answer;
}

HostView SimulatedDos::LastFailure() {
  // The disk is examined now and not as it was at the failure, so changes made in between show in
  // the view.
  return LastFailed.Failed ? Examine(LastFailed.Use, LastFailed.Path, LastFailed.Answer) : HostView{};
}

HostView SimulatedDos::ViewOf(const std::string& path, FileUse use) { return Examine(use, path, Ok); }

HostView SimulatedDos::Examine(FileUse use, const std::string& path, const DosStatus& answer) {
  HostView view;
  view.Cause = CauseOfAnswer(answer);
  view.HostPath = view.ShellPath = path;
  // Handle calls and FindNext are noted without a path and stop here, as does an answer that
  // already tells its cause.
  if (path.empty() || view.Cause != HostCause::None) return view;
  const LocatedName located = Locate(path);
  const auto entry = located.Entry();
  const bool changes = use == FileUse::Write || use == FileUse::Delete || use == FileUse::Replace;
  // The first case that fits wins, from the folder down to the file's own state; a read-only file
  // of another user is thus reported as ReadOnly, with its remedy.
  if (!located.Status.Ok()) {
    view.Cause = HostCause::FolderNotFound;
  } else if (located.Name.empty()) {
    view.Cause = HostCause::None;
  } else if (!entry) {
    view.Cause = HostCause::NotFound;
  } else if (entry->Data->IsDirectory()) {
    view.Cause = use == FileUse::Search ? HostCause::None : HostCause::Folder;
  } else if (SharedPaths.count(PathKey(path))) {
    view.Cause = HostCause::InUse;
  } else if (changes && (entry->Data->Attributes & DosAttribute::ReadOnly)) {
    view.Cause = HostCause::ReadOnly;
    view.Remedy = "ATTRIB -R " + path;
  } else if (use == FileUse::Replace && entry->Data->Owner != TheUser) {
    view.Cause = HostCause::NoWritePermission;
  } else if (answer.Code == DosCode::AccessDenied) {
    // What is left of the access refusals once the tree shows no plainer reason, such as an
    // original changed since its read.
    view.Cause = use == FileUse::Replace ? HostCause::ReplacementRefused : HostCause::Refused;
  }
  return view;
}

DosStatus SimulatedDos::ListNames(const std::string& path, std::vector<NameView>& names) {
  names.clear();
  const LocatedName located = Locate(path);
  if (const DosStatus failure = Reached(located); !failure.Ok()) return failure;
  for (const auto& entry : located.Directory->Entries) {
    const std::uint8_t attributes = entry->Data->Attributes;
    names.push_back(NameView{entry->Name, entry->Name, entry->Data->IsDirectory(),
                             (attributes & (DosAttribute::Hidden | DosAttribute::System)) != 0});
  }
  std::sort(names.begin(), names.end(),
            [](const NameView& left, const NameView& right) { return left.HostName < right.HostName; });
  return Ok;
}

// Read-only, changed since its read, or another user's, whom the user could not give the result.
bool SimulatedDos::OriginalRefused(const File& original) {
  // A file read at version 3 and given a new owner, attributes or bytes stands at 4 and is refused
  // until it is read again.
  return (original.Attributes & DosAttribute::ReadOnly) || original.VersionRead != original.Version ||
         original.Owner != TheUser;
}

// --- What a change would meet ---

DosStatus SimulatedDos::CheckCreate(const std::string& path) {
  // The checks run in a lambda called on the spot, so that each return passes through Noted. They
  // look at the entry without removing, emptying or opening anything.
  return Noted(FileUse::Write, path, [&] {
    const LocatedName located = Locate(path);
    if (const DosStatus failure = Reached(located); !failure.Ok()) return failure;
    if (located.Name.empty() || located.Name.find_first_of("*?") != std::string::npos) return PathNotFound;
    if (const auto entry = located.Entry()) {
      const File& file = *entry->Data;
      if (file.IsDirectory() || OpenOn(&file) || (file.Attributes & DosAttribute::ReadOnly)) return AccessDenied;
      if (file.Owner == TheUser && file.Links == 1) return Ok;
    }
    return DriveFailure(located.OnDrive, true);
  }());
}

DosStatus SimulatedDos::CheckDelete(const std::string& path) {
  // Follows the order of DeleteHere up to the removal, so both give the same answer for the same
  // state of the disk.
  return Noted(FileUse::Delete, path, [&] {
    const LocatedName located = Locate(path);
    if (const DosStatus failure = Reached(located); !failure.Ok()) return failure;
    const auto entry = located.Entry();
    if (!entry) return FileNotFound;
    if (entry->Data->IsDirectory() || (entry->Data->Attributes & DosAttribute::ReadOnly)) return AccessDenied;
    return DriveFailure(located.OnDrive, true);
  }());
}

DosStatus SimulatedDos::CheckReplace(const std::string& originalPath) {
  return Noted(FileUse::Replace, originalPath, [&] {
    const LocatedName original = Locate(originalPath);
    if (const DosStatus failure = Reached(original); !failure.Ok()) return failure;
    const auto entry = original.Entry();
    if (!entry || !entry->Data->IsPlainFile()) return FileNotFound;
    // The original must have been read before this check, as before the replacement itself. The
    // work file is not asked for, so its own refusals show only in Replace.
    if (OriginalRefused(*entry->Data)) return AccessDenied;
    return DriveFailure(original.OnDrive, true);
  }());
}

DosStatus SimulatedDos::HostPath(const std::string& path, std::string& hostPath) {
  const LocatedName located = Locate(path);
  if (const DosStatus failure = Reached(located); !failure.Ok()) return failure;
  if (!located.Entry()) return FileNotFound;
  // C:\DATA\A.TXT becomes /DATA/A.TXT. The entry must exist, and on a failure hostPath keeps its
  // old value.
  hostPath = path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
  std::replace(hostPath.begin(), hostPath.end(), '\\', '/');
  return Ok;
}

}  // namespace orvandl
