// Each call recorded, then passed on; its answer filled in when it comes back.
#include "LoggingDos.h"

#include <utility>

namespace orvandl {

// Appends a record for each overridden call before passing it to the DOS beneath, so the log keeps
// the order in which calls arrive, even for one that never returns. Calls that answer a DosStatus
// have it written into their record afterwards, found again by the index that Add returned.
// Handles and byte counts are filled in at the same point, since they are known only then. The log
// is never cleared here, so it covers the whole life of the object.
std::vector<DosCallRecord> LoggingDos::Calls(DosCall call) const {
  std::vector<DosCallRecord> found;
  for (const auto& record : Records)
    if (record.Call == call) found.push_back(record);
  return found;
}

// Gives an index and not a reference, because a later push_back may move the records in memory.
std::size_t LoggingDos::Add(DosCallRecord record) {
  Records.push_back(std::move(record));
  return Records.size() - 1;
}

// Hands the answer back as well, so a caller can record and return it in one statement.
DosStatus LoggingDos::Answered(std::size_t index, DosStatus answer) {
  Records[index].Answer = answer;
  return answer;
}

// The result is a bool and not a DosStatus, so it is not logged; the record's Answer keeps its
// default and says nothing about success. The same holds for CheckCommandTail.
bool LoggingDos::StartWatching() {
  Add({.Call = DosCall::StartWatching});
  return DosWrapper::StartWatching();
}

void LoggingDos::StopWatching() {
  Add({.Call = DosCall::StopWatching});
  DosWrapper::StopWatching();
}

void LoggingDos::EndProcess(std::uint8_t exitCode, BreakKind endedBy) {
  // Must come before the call beneath, which does not return. The kind of break in endedBy is
  // passed on but not logged.
  Add({.Call = DosCall::EndProcess, .ExitCode = exitCode});
  DosWrapper::EndProcess(exitCode, endedBy);
}

bool LoggingDos::CheckCommandTail() {
  Add({.Call = DosCall::CheckCommandTail});
  return DosWrapper::CheckCommandTail();
}

void LoggingDos::FlushKeyboard() {
  Add({.Call = DosCall::FlushKeyboard});
  DosWrapper::FlushKeyboard();
}

void LoggingDos::WaitForKey() {
  Add({.Call = DosCall::WaitForKey});
  DosWrapper::WaitForKey();
}

// Only the fact of the call is logged; the record's Drive stays 0 and is not the drive returned.
std::uint8_t LoggingDos::CurrentDrive() {
  Add({.Call = DosCall::CurrentDrive});
  return DosWrapper::CurrentDrive();
}

DosStatus LoggingDos::DriveFreeSpace(std::uint8_t drive) {
  const std::size_t at = Add({.Call = DosCall::DriveFreeSpace, .Drive = drive});
  return Answered(at, DosWrapper::DriveFreeSpace(drive));
}

// The drive asked about is logged, the path given back is not.
DosStatus LoggingDos::CurrentDirectory(std::uint8_t drive, std::string& path) {
  const std::size_t at = Add({.Call = DosCall::CurrentDirectory, .Drive = drive});
  return Answered(at, DosWrapper::CurrentDirectory(drive, path));
}

void LoggingDos::SetTransferArea(SearchBlock& block) {
  Add({.Call = DosCall::SetTransferArea});
  DosWrapper::SetTransferArea(block);
}

// The attributes and fills are passed on without being logged, so a test cannot check them from
// the record.
DosStatus LoggingDos::FindFirst(const std::string& pattern, std::uint8_t attributes, SearchFills fills) {
  const std::size_t at = Add({.Call = DosCall::FindFirst, .Path = pattern});
  return Answered(at, DosWrapper::FindFirst(pattern, attributes, fills));
}

DosStatus LoggingDos::FindNext() {
  const std::size_t at = Add({.Call = DosCall::FindNext});
  return Answered(at, DosWrapper::FindNext());
}

DosStatus LoggingDos::Open(const std::string& path, OpenAccess access, DosHandle& handle) {
  const std::size_t at = Add({.Call = DosCall::Open, .Path = path, .Access = access});
  const DosStatus answer = DosWrapper::Open(path, access, handle);
  // The handle is taken only on success, so a refused open keeps 0 whatever the variable held.
  if (answer.Ok()) Records[at].Handle = handle;
  return Answered(at, answer);
}

DosStatus LoggingDos::Create(const std::string& path, DosHandle& handle) {
  const std::size_t at = Add({.Call = DosCall::Create, .Path = path});
  const DosStatus answer = DosWrapper::Create(path, handle);
  if (answer.Ok()) Records[at].Handle = handle;
  return Answered(at, answer);
}

DosStatus LoggingDos::Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) {
  const std::size_t at = Add({.Call = DosCall::Read, .Handle = handle, .Count = count});
  const DosStatus answer = DosWrapper::Read(handle, buffer, count, moved);
  // Copied whatever the answer, so a failed read also shows the count the DOS beneath left in
  // moved.
  Records[at].Moved = moved;
  return Answered(at, answer);
}

DosStatus LoggingDos::Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                            std::uint16_t& moved) {
  const std::size_t at = Add({.Call = DosCall::Write, .Handle = handle, .Count = count});
  const DosStatus answer = DosWrapper::Write(handle, buffer, count, moved);
  Records[at].Moved = moved;
  return Answered(at, answer);
}

DosStatus LoggingDos::Close(DosHandle handle) {
  const std::size_t at = Add({.Call = DosCall::Close, .Handle = handle});
  return Answered(at, DosWrapper::Close(handle));
}

DosStatus LoggingDos::Delete(const std::string& path) {
  const std::size_t at = Add({.Call = DosCall::Delete, .Path = path});
  return Answered(at, DosWrapper::Delete(path));
}

DosStatus LoggingDos::Replace(const std::string& workPath, const std::string& originalPath) {
  // Both names are logged before the attempt, so a refused replacement still shows which files it
  // concerned.
  const std::size_t at = Add({.Call = DosCall::Replace, .Path = workPath, .Original = originalPath});
  return Answered(at, DosWrapper::Replace(workPath, originalPath));
}

}  // namespace orvandl
