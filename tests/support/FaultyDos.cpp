// Failures answered in place of the DOS beneath, and the work files they spoil.
#include "FaultyDos.h"

#include <algorithm>

namespace orvandl {

// Checks a list of set faults in each overridden call before the DOS beneath is asked, so a struck
// call returns the stored answer; Close alone goes on to the DOS beneath as well. Successful opens
// and creates note the handle's path and whether it writes, which lets faults set by path strike
// calls that carry only a handle. Injected write and close failures can mark the work file under
// that path, and Replace then refuses it until it is opened for writing again, created or deleted.
void FaultyDos::Fail(DosCall call, DosStatus answer) { Faults.push_back({call, "", -1, answer}); }

void FaultyDos::Fail(DosCall call, std::string_view path, DosStatus answer) {
  Faults.push_back({call, PathKey(path), -1, answer});
}

// n is stored as the number of matching calls to let through first: 1 becomes 0 and strikes the
// next call, 3 becomes 2. An n of 0 would become -1, the mark for every call, so counting starts
// at 1.
void FaultyDos::FailNth(DosCall call, int n, DosStatus answer) { Faults.push_back({call, "", n - 1, answer}); }

void FaultyDos::FailNth(DosCall call, std::string_view path, int n, DosStatus answer) {
  Faults.push_back({call, PathKey(path), n - 1, answer});
}

// The walk goes on after a hit, because every matching fault must count this call. With FailNth
// set for turns 1 and 2 of Read, the first Read gets the first answer and lowers the other's Turn
// from 1 to 0, so the second Read gets that one. When several strike at once, the one set earliest
// answers.
const DosStatus* FaultyDos::Struck(DosCall call, std::string_view path) {
  const std::string key = PathKey(path);
  const DosStatus* answer = nullptr;
  for (auto fault = Faults.begin(); fault != Faults.end();) {
    if (fault->Call != call || (!fault->Path.empty() && fault->Path != key)) {
      ++fault;
    } else if (fault->Turn < 0) {
      if (!answer) answer = &(LastAnswer = fault->Answer);
      ++fault;
    } else if (fault->Turn-- > 0) {
      ++fault;
    } else {
      // Copied into LastAnswer before the erase destroys the fault, so the returned pointer stays
      // usable until another call is struck.
      if (!answer) answer = &(LastAnswer = fault->Answer);
      fault = Faults.erase(fault);
    }
  }
  return answer;
}

std::string FaultyDos::PathOf(DosHandle handle) const {
  const auto open = Handles.find(handle);
  return open == Handles.end() ? std::string() : open->second.Path;
}

void FaultyDos::Opened(const DosStatus& status, const std::string& path, bool writing, DosHandle handle) {
  if (!status.Ok()) return;
  Handles[handle] = {PathKey(path), writing};
  if (writing) SpoiledWorkFiles.erase(PathKey(path));
}

DosStatus FaultyDos::FindFirst(const std::string& pattern, std::uint8_t attributes, SearchFills fills) {
  if (const DosStatus* answer = Struck(DosCall::FindFirst, pattern)) return *answer;
  return DosWrapper::FindFirst(pattern, attributes, fills);
}

DosStatus FaultyDos::FindNext() {
  if (const DosStatus* answer = Struck(DosCall::FindNext, "")) return *answer;
  return DosWrapper::FindNext();
}

DosStatus FaultyDos::Open(const std::string& path, OpenAccess access, DosHandle& handle) {
  if (const DosStatus* answer = Struck(DosCall::Open, path)) return *answer;
  const DosStatus status = DosWrapper::Open(path, access, handle);
  Opened(status, path, access == OpenAccess::Write, handle);
  return status;
}

DosStatus FaultyDos::Create(const std::string& path, DosHandle& handle) {
  if (const DosStatus* answer = Struck(DosCall::Create, path)) return *answer;
  const DosStatus status = DosWrapper::Create(path, handle);
  Opened(status, path, true, handle);
  return status;
}

DosStatus FaultyDos::Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) {
  // Cleared ahead of the fault check, so that a struck read reports no bytes.
  moved = 0;
  if (const DosStatus* answer = Struck(DosCall::Read, PathOf(handle))) return *answer;
  return DosWrapper::Read(handle, buffer, count, moved);
}

DosStatus FaultyDos::Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                           std::uint16_t& moved) {
  moved = 0;
  if (const DosStatus* answer = Struck(DosCall::Write, PathOf(handle))) {
    // DiskFull from a write tells of bytes the host held back and lost; a plain refusal leaves
    // the caller its bytes to offer again, as the host keeps its own.
    const auto open = Handles.find(handle);
    if (open != Handles.end() && open->second.Writing && answer->Device == 0 && answer->Code == DosCode::DiskFull)
      SpoiledWorkFiles.insert(open->second.Path);
    return *answer;
  }
  return DosWrapper::Write(handle, buffer, count, moved);
}

DosStatus FaultyDos::Close(DosHandle handle) {
  const auto open = Handles.find(handle);
  // Copied because the entry is erased next; an unknown handle gives Writing false and so marks no
  // file.
  const OpenFile file = open == Handles.end() ? OpenFile{} : open->second;
  if (open != Handles.end()) Handles.erase(open);
  const DosStatus* answer = Struck(DosCall::Close, file.Path);
  // Runs even when a fault struck, or the handle would stay open beneath.
  const DosStatus closed = DosWrapper::Close(handle);
  if (!answer) return closed;
  if (file.Writing) SpoiledWorkFiles.insert(file.Path);
  return *answer;
}

DosStatus FaultyDos::Delete(const std::string& path) {
  if (const DosStatus* answer = Struck(DosCall::Delete, path)) return *answer;
  const DosStatus status = DosWrapper::Delete(path);
  // A deleted file takes its mark with it, so a later file of the same name does not inherit the
  // refusal.
  if (status.Ok()) SpoiledWorkFiles.erase(PathKey(path));
  return status;
}

DosStatus FaultyDos::Replace(const std::string& workPath, const std::string& originalPath) {
  if (const DosStatus* answer = Struck(DosCall::Replace, workPath)) return *answer;
  if (SpoiledWorkFiles.count(PathKey(workPath))) return DosStatus::Failure(DosCode::AccessDenied);
  const DosStatus status = DosWrapper::Replace(workPath, originalPath);
  if (status.Ok()) SpoiledWorkFiles.erase(PathKey(workPath));
  return status;
}

}  // namespace orvandl
