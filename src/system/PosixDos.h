// The product's host services: the DOS services on a POSIX host.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DosServices.h"

namespace orvandl {

class HostFiles;

class PosixDos final : public DosServices {
 public:
  PosixDos(int argc, char** argv);
  ~PosixDos() override;

  bool StartWatching() override;
  void StopWatching() override;
  [[noreturn]] void EndProcess(std::uint8_t exitCode, BreakKind endedBy) override;

  bool CheckCommandTail() override;
  std::string CommandTail() override;

  void ConsoleWrite(std::string_view bytes) override;
  bool ConsoleRedirected() override;
  BreakKind TakeBreak() override;
  void FlushKeyboard() override;
  void WaitForKey() override;

  std::uint8_t CurrentDrive() override;
  DosStatus DriveFreeSpace(std::uint8_t drive) override;
  DosStatus CurrentDirectory(std::uint8_t drive, std::string& path) override;

  void SetTransferArea(SearchBlock& block) override;
  DosStatus FindFirst(const std::string& pattern, std::uint8_t attributes) override;
  DosStatus FindNext() override;

  DosStatus Open(const std::string& path, OpenAccess access, DosHandle& handle) override;
  DosStatus Create(const std::string& path, DosHandle& handle) override;
  DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) override;
  DosStatus Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                  std::uint16_t& moved) override;
  // The host reads and writes 64 KiB at a time beneath the channels, so 512-byte blocks would only
  // add calls and copies.
  std::uint16_t ChannelBlockSize() const override { return 32768; }
  DosStatus Close(DosHandle handle) override;
  DosStatus Delete(const std::string& path) override;
  DosStatus Rename(const std::string& oldPath, const std::string& newPath) override;
  DosStatus Replace(const std::string& workPath, const std::string& originalPath) override;

 private:
  // One line on standard error: CP850 bytes, shown as their glyphs on a UTF-8 terminal, then CR LF.
  void ErrorLine(std::string_view bytes);

  std::vector<std::string> Arguments;
  bool Utf8Locale = false;
  bool ConsoleIsTerminal = false;
  // Directories, name tables, searches and open files of the host.
  std::unique_ptr<HostFiles> Files;
};

}  // namespace orvandl
