// A log of the calls that reach a DOS, one record a call, for the tests in which order is the
// behaviour (the work file is flushed and closed before it takes the original's place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DosCalls.h"
#include "DosWrapper.h"

namespace orvandl {

// What a call named and what it answered; a field the call does not have stays at its default.
struct DosCallRecord {
  DosCall Call{};
  // Open, Create, Delete; FindFirst: the pattern; Replace: the work file.
  std::string Path{};
  // Replace: the original.
  std::string Original{};
  // Open: the access asked for.
  OpenAccess Access = OpenAccess::Read;
  // Read, Write, Close: the handle used; Open, Create: the handle given, 0 when refused.
  DosHandle Handle = 0;
  // Read, Write: the bytes asked for and the bytes moved.
  std::uint16_t Count = 0;
  std::uint16_t Moved = 0;
  // DriveFreeSpace, CurrentDirectory: the drive, 0 for A:.
  std::uint8_t Drive = 0;
  // EndProcess.
  std::uint8_t ExitCode = 0;
  DosStatus Answer{};
};

// Every call that has a kind (DosCalls.h), in order, recorded before it reaches the DOS beneath.
class LoggingDos final : public DosWrapper {
 public:
  using DosWrapper::DosWrapper;

  const std::vector<DosCallRecord>& Log() const { return Records; }
  // The records of one kind, in order.
  std::vector<DosCallRecord> Calls(DosCall call) const;
  bool Called(DosCall call) const { return !Calls(call).empty(); }

  bool StartWatching() override;
  void StopWatching() override;
  [[noreturn]] void EndProcess(std::uint8_t exitCode, BreakKind endedBy) override;
  bool CheckCommandTail() override;
  void FlushKeyboard() override;
  void WaitForKey() override;
  std::uint8_t CurrentDrive() override;
  DosStatus DriveFreeSpace(std::uint8_t drive) override;
  DosStatus CurrentDirectory(std::uint8_t drive, std::string& path) override;
  void SetTransferArea(SearchBlock& block) override;
  DosStatus FindFirst(const std::string& pattern, std::uint8_t attributes,
                      SearchFills fills = SearchFills::Everything) override;
  DosStatus FindNext() override;
  DosStatus Open(const std::string& path, OpenAccess access, DosHandle& handle) override;
  DosStatus Create(const std::string& path, DosHandle& handle) override;
  DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) override;
  DosStatus Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                  std::uint16_t& moved) override;
  DosStatus Close(DosHandle handle) override;
  DosStatus Delete(const std::string& path) override;
  DosStatus Replace(const std::string& workPath, const std::string& originalPath) override;

 private:
  // Adds the record and gives its index, for the answer to be filled in once the call returns.
  std::size_t Add(DosCallRecord record);
  DosStatus Answered(std::size_t index, DosStatus answer);

  std::vector<DosCallRecord> Records;
};

}  // namespace orvandl
