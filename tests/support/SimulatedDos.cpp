// The in-memory DOS: a tree of entries per drive, handles into it, and searches kept by id.
#include "SimulatedDos.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "WildcardMatch.h"

namespace orvandl {

struct SimulatedDos::Node {
  std::string Name;
  std::uint8_t Attributes = 0;
  // Never reused, so a search can tell an entry it has looked at from a new one of the same name.
  std::uint64_t Serial = 0;
  std::string Bytes;
  std::vector<std::shared_ptr<Node>> Entries;

  bool IsDirectory() const { return Attributes & DosAttribute::Directory; }
  bool IsPlainFile() const {
    return !(Attributes & (DosAttribute::Directory | DosAttribute::Hidden | DosAttribute::System |
                           DosAttribute::VolumeLabel));
  }
  std::shared_ptr<Node> Find(std::string_view name) const {
    for (const auto& entry : Entries)
      if (entry->Name == name) return entry;
    return nullptr;
  }
  void Remove(const Node* entry) {
    std::erase_if(Entries, [entry](const auto& e) { return e.get() == entry; });
  }
};

struct SimulatedDos::Drive {
  std::shared_ptr<Node> Root;
  std::vector<std::string> CurrentDirectory;
  bool CurrentDirectoryKnown = true;
  std::uint16_t Failing = 0;
  bool Protected = false;
};

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return upper;
}

// The non-empty components of a directory path, upper case.
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end > start) parts.push_back(Upper(path.substr(start, end - start)));
    start = end + 1;
  }
  return parts;
}

// One spelling for the paths that failure switches are keyed by.
std::string Key(std::string_view path) {
  std::string key;
  for (char c : Upper(path)) {
    if (IsSeparator(c) && !key.empty() && key.back() == '\\') continue;
    key.push_back(IsSeparator(c) ? '\\' : c);
  }
  return key;
}

std::uint32_t SearchId(const SearchBlock& block) {
  std::uint32_t id;
  std::memcpy(&id, block.SystemState.data(), sizeof id);
  return id;
}

void SetSearchId(SearchBlock& block, std::uint32_t id) {
  block.SystemState.fill(0);
  std::memcpy(block.SystemState.data(), &id, sizeof id);
}

std::invalid_argument NoSuch(std::string_view what, std::string_view path) {
  return std::invalid_argument("SimulatedDos: no " + std::string(what) + " " + std::string(path));
}

constexpr DosStatus Ok{};
const DosStatus FileNotFound = DosStatus::Failure(DosCode::FileNotFound);
const DosStatus PathNotFound = DosStatus::Failure(DosCode::PathNotFound);
const DosStatus AccessDenied = DosStatus::Failure(DosCode::AccessDenied);

}  // namespace

std::shared_ptr<SimulatedDos::Node> SimulatedDos::Place::Entry() const {
  return Directory && !Name.empty() ? Directory->Find(Name) : nullptr;
}

SimulatedDos::SimulatedDos() { AddDrive('C'); }
SimulatedDos::~SimulatedDos() = default;

// --- The disk, as a test sets it up ---

std::shared_ptr<SimulatedDos::Node> SimulatedDos::NewNode(std::string name, std::uint8_t attributes) {
  auto node = std::make_shared<Node>();
  node->Name = std::move(name);
  node->Attributes = attributes;
  node->Serial = NextSerial++;
  return node;
}

SimulatedDos::Drive* SimulatedDos::FindDrive(char letter) const {
  const auto found = Drives.find(Upper(std::string_view(&letter, 1))[0]);
  return found == Drives.end() ? nullptr : found->second.get();
}

void SimulatedDos::AddDrive(char letter) {
  auto drive = std::make_unique<Drive>();
  drive->Root = NewNode("", DosAttribute::Directory);
  Drives[Upper(std::string_view(&letter, 1))[0]] = std::move(drive);
}

void SimulatedDos::SetCurrentDrive(char letter) {
  if (!FindDrive(letter)) throw NoSuch("drive", std::string_view(&letter, 1));
  CurrentLetter = Upper(std::string_view(&letter, 1))[0];
}

// Every component after the drive is a directory, counted from the root.
std::shared_ptr<SimulatedDos::Node> SimulatedDos::MakeDirectories(std::string_view path) {
  Drive* drive = path.size() >= 2 && path[1] == ':' ? FindDrive(path[0]) : nullptr;
  if (!drive) throw NoSuch("drive in", path);
  auto directory = drive->Root;
  for (const auto& name : Components(path.substr(2))) {
    auto next = directory->Find(name);
    if (!next) {
      next = NewNode(name, DosAttribute::Directory);
      directory->Entries.push_back(next);
    } else if (!next->IsDirectory()) {
      throw NoSuch("directory", path);
    }
    directory = next;
  }
  return directory;
}

void SimulatedDos::SetCurrentDirectory(char letter, std::string_view path) {
  Drive* drive = FindDrive(letter);
  if (!drive) throw NoSuch("drive", std::string_view(&letter, 1));
  MakeDirectories(std::string(1, letter) + ":" + std::string(path));
  drive->CurrentDirectory = Components(path);
  drive->CurrentDirectoryKnown = true;
}

void SimulatedDos::RemoveCurrentDirectory(char letter) {
  Drive* drive = FindDrive(letter);
  if (!drive) throw NoSuch("drive", std::string_view(&letter, 1));
  drive->CurrentDirectoryKnown = false;
}

void SimulatedDos::AddDirectory(std::string_view path) { MakeDirectories(path); }

void SimulatedDos::AddFile(std::string_view path, std::string_view bytes, std::uint8_t attributes) {
  const auto last = path.find_last_of("\\/");
  if (last == std::string_view::npos || last + 1 == path.size()) throw NoSuch("file name in", path);
  auto directory = MakeDirectories(path.substr(0, last));
  const std::string name = Upper(path.substr(last + 1));
  auto file = directory->Find(name);
  if (!file) {
    file = NewNode(name, attributes);
    directory->Entries.push_back(file);
  }
  if (file->IsDirectory()) throw NoSuch("file", path);
  file->Bytes = bytes;
  file->Attributes = attributes;
}

bool SimulatedDos::Exists(std::string_view path) const {
  const Place place = Locate(path);
  return place.Status.Ok() && place.Entry();
}

std::string SimulatedDos::FileBytes(std::string_view path) const {
  const auto entry = Locate(path).Entry();
  if (!entry || entry->IsDirectory()) throw NoSuch("file", path);
  return entry->Bytes;
}

std::uint8_t SimulatedDos::Attributes(std::string_view path) const {
  const auto entry = Locate(path).Entry();
  if (!entry) throw NoSuch("entry", path);
  return entry->Attributes;
}

void SimulatedDos::SetAttributes(std::string_view path, std::uint8_t attributes) {
  const auto entry = Locate(path).Entry();
  if (!entry) throw NoSuch("entry", path);
  entry->Attributes = static_cast<std::uint8_t>((entry->Attributes & DosAttribute::Directory) |
                                                (attributes & ~DosAttribute::Directory));
}

std::vector<std::string> SimulatedDos::Names(std::string_view directory) const {
  Drive* drive = directory.size() >= 2 && directory[1] == ':' ? FindDrive(directory[0]) : nullptr;
  if (!drive) throw NoSuch("drive in", directory);
  auto node = drive->Root;
  for (const auto& name : Components(directory.substr(2))) {
    node = node->Find(name);
    if (!node || !node->IsDirectory()) throw NoSuch("directory", directory);
  }
  std::vector<std::string> names;
  for (const auto& entry : node->Entries) names.push_back(entry->Name);
  return names;
}

std::size_t SimulatedDos::OpenHandles() const { return Handles.size(); }

// --- Failures ---

void SimulatedDos::NotReady(char drive) { DeviceFailure(drive, DeviceCondition::NotReady); }

void SimulatedDos::WriteProtected(char drive) {
  if (Drive* found = FindDrive(drive)) found->Protected = true;
}

void SimulatedDos::DeviceFailure(char drive, std::uint16_t conditions) {
  if (Drive* found = FindDrive(drive)) found->Failing = conditions;
}

void SimulatedDos::DiskFullAfter(std::size_t bytes) { WriteBudget = bytes; }
void SimulatedDos::LimitOpenFiles(std::size_t count) { HandleLimit = count; }
void SimulatedDos::SharingViolation(std::string_view path) { SharedPaths.insert(Key(path)); }
void SimulatedDos::FailOpen(std::string_view path, DosStatus answer) { OpenFailures[Key(path)] = answer; }
void SimulatedDos::FailCreate(std::string_view path, DosStatus answer) { CreateFailures[Key(path)] = answer; }
void SimulatedDos::FailRead(DosStatus answer) { ReadFailure = answer; }
void SimulatedDos::FailWrite(DosStatus answer) { WriteFailure = answer; }
void SimulatedDos::FailClose(DosStatus answer) { CloseFailure = answer; }
void SimulatedDos::FailDelete(DosStatus answer) { DeleteFailure = answer; }
void SimulatedDos::FailReplace(DosStatus answer) { ReplaceFailure = answer; }
void SimulatedDos::FailFind(DosStatus answer) { FindFailure = answer; }

// --- Paths ---

// A path without a leading separator after its drive is read from the drive's current directory.
SimulatedDos::Place SimulatedDos::Locate(std::string_view path) const {
  Place place;
  place.Status = PathNotFound;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return place;
  if (path.size() < 2 || path[1] != ':' || !(place.OnDrive = FindDrive(path[0]))) return place;
  const std::string_view rest = path.substr(2);
  std::vector<std::string> names;
  if (rest.empty() || !IsSeparator(rest.front())) {
    if (!place.OnDrive->CurrentDirectoryKnown) return place;
    names = place.OnDrive->CurrentDirectory;
  }
  const auto last = rest.find_last_of("\\/");
  const std::string_view directoryPart = last == std::string_view::npos ? "" : rest.substr(0, last);
  for (auto& name : Components(directoryPart)) names.push_back(std::move(name));
  auto directory = place.OnDrive->Root;
  for (const auto& name : names) {
    directory = directory->Find(name);
    if (!directory || !directory->IsDirectory()) return place;
  }
  place.Directory = directory;
  place.Name = Upper(last == std::string_view::npos ? rest : rest.substr(last + 1));
  place.Status = Ok;
  return place;
}

// A failing drive answers before it can tell whether a path leads anywhere, so callers ask this first.
DosStatus SimulatedDos::DriveFailure(const Drive* drive, bool writing) const {
  if (!drive) return Ok;
  if (drive->Failing) return DosStatus::DeviceFailure(drive->Failing);
  if (writing && drive->Protected) return DosStatus::DeviceFailure(DeviceCondition::WriteProtected);
  return Ok;
}

// --- Start, end, console and keyboard ---

bool SimulatedDos::StartWatching() {
  Record("StartWatching");
  IsWatching = !StartFails;
  return IsWatching;
}

void SimulatedDos::StopWatching() {
  Record("StopWatching");
  IsWatching = false;
}

void SimulatedDos::EndProcess(std::uint8_t exitCode, BreakKind endedBy) {
  Record("EndProcess " + std::to_string(exitCode));
  throw ProcessEnded{exitCode, endedBy};
}

void SimulatedDos::SetCommandTail(std::string bytes) { Tail = std::move(bytes); }
bool SimulatedDos::CheckCommandTail() {
  Record("CheckCommandTail");
  return !TailRefused;
}

std::string SimulatedDos::CommandTail() { return Tail; }
void SimulatedDos::ConsoleWrite(std::string_view bytes) { Output.append(bytes); }
bool SimulatedDos::ConsoleRedirected() { return Redirected; }

void SimulatedDos::BreakAfterChecks(int checks, BreakKind kind) {
  ChecksUntilBreak = checks;
  PendingBreak = kind;
}

BreakKind SimulatedDos::TakeBreak() {
  if (PendingBreak == BreakKind::None || --ChecksUntilBreak > 0) return BreakKind::None;
  return std::exchange(PendingBreak, BreakKind::None);
}

void SimulatedDos::FlushKeyboard() {
  Record("FlushKeyboard");
  ++Flushes;
}

void SimulatedDos::WaitForKey() {
  Record("WaitForKey");
  ++WaitedKeys;
}

// --- Drives and directories ---

std::uint8_t SimulatedDos::CurrentDrive() {
  Record("CurrentDrive");
  return static_cast<std::uint8_t>(CurrentLetter - 'A');
}

DosStatus SimulatedDos::DriveFreeSpace(std::uint8_t drive) {
  const char letter = static_cast<char>('A' + drive);
  Record("DriveFreeSpace " + std::string(1, letter) + ":");
  const Drive* found = drive < 26 ? FindDrive(letter) : nullptr;
  if (!found) return DosStatus::Failure(DosCode::InvalidDrive);
  return DriveFailure(found, false);
}

DosStatus SimulatedDos::CurrentDirectory(std::uint8_t drive, std::string& path) {
  const char letter = static_cast<char>('A' + drive);
  Record("CurrentDirectory " + std::string(1, letter) + ":");
  const Drive* found = drive < 26 ? FindDrive(letter) : nullptr;
  if (!found) return DosStatus::Failure(DosCode::InvalidDrive);
  if (const DosStatus failure = DriveFailure(found, false); !failure.Ok()) return failure;
  if (!found->CurrentDirectoryKnown) return DosStatus::Failure(DosCode::InvalidDrive);
  path.clear();
  for (const auto& name : found->CurrentDirectory) path += (path.empty() ? "" : "\\") + name;
  return Ok;
}

// --- Searches ---

void SimulatedDos::SetTransferArea(SearchBlock& block) {
  Record("SetTransferArea");
  Area = &block;
}

DosStatus SimulatedDos::FindFirst(const std::string& pattern, std::uint8_t attributes) {
  Record("FindFirst " + pattern);
  SetSearchId(*Area, 0);
  if (FindFailure) return *FindFailure;
  const Place place = Locate(pattern);
  if (const DosStatus failure = DriveFailure(place.OnDrive, false); !failure.Ok()) return failure;
  if (!place.Status.Ok()) return place.Status;
  Search search{static_cast<char>(Upper(pattern.substr(0, 1))[0]), place.Directory, place.Name,
                attributes, {}, {}};
  if (const DosStatus found = NextEntry(search); !found.Ok()) return FileNotFound;
  const std::uint32_t id = NextSearchId++;
  Searches.emplace(id, std::move(search));
  SetSearchId(*Area, id);
  return Ok;
}

DosStatus SimulatedDos::FindNext() {
  Record("FindNext");
  if (FindFailure) return *FindFailure;
  const auto search = Searches.find(SearchId(*Area));
  if (search == Searches.end()) return DosStatus::Failure(DosCode::NoMoreFiles);
  if (const DosStatus failure = DriveFailure(FindDrive(search->second.DriveLetter), false); !failure.Ok())
    return failure;
  const DosStatus found = NextEntry(search->second);
  if (!found.Ok()) {
    Searches.erase(search);
    SetSearchId(*Area, 0);
  }
  return found;
}

// Walks the live directory: entries deleted meanwhile are gone, new ones stand at the end.
DosStatus SimulatedDos::NextEntry(Search& search) {
  const std::uint8_t shown = DosAttribute::Directory | DosAttribute::Hidden | DosAttribute::System |
                             DosAttribute::VolumeLabel;
  for (const auto& entry : search.Directory->Entries) {
    if (!search.Seen.insert(entry->Serial).second) continue;
    if (entry->Attributes & shown & ~search.Attributes) continue;
    if (!WildcardMatch(search.Pattern, entry->Name)) continue;
    if (!search.Given.insert(entry->Name).second) continue;
    Area->Attribute = entry->Attributes;
    Area->Size = static_cast<std::uint32_t>(entry->Bytes.size());
    Area->SetFoundName(entry->Name);
    return Ok;
  }
  return DosStatus::Failure(DosCode::NoMoreFiles);
}

// --- Files ---

DosStatus SimulatedDos::NewHandle(std::shared_ptr<Node> file, char letter, bool canRead, bool canWrite,
                                  DosHandle& handle) {
  if (Handles.size() >= HandleLimit) return DosStatus::Failure(DosCode::TooManyOpenFiles);
  DosHandle free = 5;
  while (Handles.count(free)) ++free;
  Handles.emplace(free, OpenFile{std::move(file), letter, canRead, canWrite});
  handle = free;
  return Ok;
}

DosStatus SimulatedDos::Open(const std::string& path, OpenAccess access, DosHandle& handle) {
  Record("Open " + path);
  if (const auto failure = OpenFailures.find(Key(path)); failure != OpenFailures.end()) return failure->second;
  const Place place = Locate(path);
  if (const DosStatus failure = DriveFailure(place.OnDrive, false); !failure.Ok()) return failure;
  if (!place.Status.Ok()) return place.Status;
  const auto file = place.Entry();
  if (!file) return FileNotFound;
  if (file->IsDirectory()) return AccessDenied;
  if (SharedPaths.count(Key(path))) return DosStatus::Failure(DosCode::AccessDenied, DosReason::SharingViolation);
  const bool writing = access == OpenAccess::Write;
  if (writing && (file->Attributes & DosAttribute::ReadOnly)) return AccessDenied;
  return NewHandle(file, path[0], !writing, writing, handle);
}

DosStatus SimulatedDos::Create(const std::string& path, DosHandle& handle) {
  Record("Create " + path);
  if (const auto failure = CreateFailures.find(Key(path)); failure != CreateFailures.end())
    return failure->second;
  const Place place = Locate(path);
  if (const DosStatus failure = DriveFailure(place.OnDrive, false); !failure.Ok()) return failure;
  if (!place.Status.Ok()) return place.Status;
  if (place.Name.empty() || place.Name.find_first_of("*?") != std::string::npos) return PathNotFound;
  auto file = place.Entry();
  if (file && (file->IsDirectory() || (file->Attributes & DosAttribute::ReadOnly))) return AccessDenied;
  if (const DosStatus failure = DriveFailure(place.OnDrive, true); !failure.Ok()) return failure;
  if (file) {
    file->Bytes.clear();
    file->Attributes = 0;
  } else {
    file = NewNode(place.Name, 0);
    place.Directory->Entries.push_back(file);
  }
  return NewHandle(file, path[0], true, true, handle);
}

DosStatus SimulatedDos::Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count,
                             std::uint16_t& moved) {
  Record("Read " + std::to_string(handle));
  moved = 0;
  if (ReadFailure) return *ReadFailure;
  const auto open = Handles.find(handle);
  if (open == Handles.end()) return DosStatus::Failure(DosCode::InvalidHandle);
  if (const DosStatus failure = DriveFailure(FindDrive(open->second.DriveLetter), false); !failure.Ok())
    return failure;
  if (!open->second.CanRead) return AccessDenied;
  const std::string& bytes = open->second.File->Bytes;
  std::size_t& position = open->second.Position;
  position = std::min(position, bytes.size());
  moved = static_cast<std::uint16_t>(std::min<std::size_t>(count, bytes.size() - position));
  std::memcpy(buffer, bytes.data() + position, moved);
  position += moved;
  return Ok;
}

DosStatus SimulatedDos::Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                              std::uint16_t& moved) {
  Record("Write " + std::to_string(handle) + " " + std::to_string(count));
  moved = 0;
  if (WriteFailure) return *WriteFailure;
  const auto open = Handles.find(handle);
  if (open == Handles.end()) return DosStatus::Failure(DosCode::InvalidHandle);
  if (const DosStatus failure = DriveFailure(FindDrive(open->second.DriveLetter), true); !failure.Ok())
    return failure;
  if (!open->second.CanWrite) return AccessDenied;
  std::string& bytes = open->second.File->Bytes;
  std::size_t& position = open->second.Position;
  if (position > bytes.size()) bytes.resize(position);
  if (count == 0) {
    bytes.resize(position);
    return Ok;
  }
  std::size_t accepted = count;
  if (WriteBudget) {
    accepted = std::min(accepted, *WriteBudget);
    *WriteBudget -= accepted;
  }
  bytes.replace(position, std::min(accepted, bytes.size() - position),
                reinterpret_cast<const char*>(buffer), accepted);
  position += accepted;
  moved = static_cast<std::uint16_t>(accepted);
  return Ok;
}

DosStatus SimulatedDos::Close(DosHandle handle) {
  Record("Close " + std::to_string(handle));
  const auto open = Handles.find(handle);
  if (open == Handles.end()) return DosStatus::Failure(DosCode::InvalidHandle);
  const char letter = open->second.DriveLetter;
  Handles.erase(open);
  if (CloseFailure) return *CloseFailure;
  return DriveFailure(FindDrive(letter), false);
}

DosStatus SimulatedDos::Delete(const std::string& path) {
  Record("Delete " + path);
  if (DeleteFailure) return *DeleteFailure;
  const Place place = Locate(path);
  if (const DosStatus failure = DriveFailure(place.OnDrive, false); !failure.Ok()) return failure;
  if (!place.Status.Ok()) return place.Status;
  const auto file = place.Entry();
  if (!file) return FileNotFound;
  if (file->IsDirectory() || (file->Attributes & DosAttribute::ReadOnly)) return AccessDenied;
  if (const DosStatus failure = DriveFailure(place.OnDrive, true); !failure.Ok()) return failure;
  place.Directory->Remove(file.get());
  return Ok;
}

DosStatus SimulatedDos::Replace(const std::string& workPath, const std::string& originalPath) {
  Record("Replace " + workPath + " " + originalPath);
  if (ReplaceFailure) return *ReplaceFailure;
  const Place work = Locate(workPath);
  if (const DosStatus failure = DriveFailure(work.OnDrive, false); !failure.Ok()) return failure;
  if (!work.Status.Ok()) return work.Status;
  const Place original = Locate(originalPath);
  if (original.OnDrive && original.OnDrive != work.OnDrive) return DosStatus::Failure(DosCode::NotSameDevice);
  if (!original.Status.Ok()) return original.Status;
  const auto workFile = work.Entry();
  const auto originalFile = original.Entry();
  if (!workFile || workFile->IsDirectory() || !originalFile || !originalFile->IsPlainFile())
    return FileNotFound;
  if ((originalFile->Attributes & DosAttribute::ReadOnly) || workFile == originalFile) return AccessDenied;
  if (const DosStatus failure = DriveFailure(work.OnDrive, true); !failure.Ok()) return failure;
  originalFile->Bytes = std::move(workFile->Bytes);
  work.Directory->Remove(workFile.get());
  return Ok;
}

}  // namespace orvandl
