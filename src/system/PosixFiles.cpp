// The drive, search and file services of PosixDos, handed to its HostFiles.
#include "HostFiles.h"
#include "PosixDos.h"

namespace orvandl {

std::uint8_t PosixDos::CurrentDrive() { return Files->CurrentDrive(); }
DosStatus PosixDos::DriveFreeSpace(std::uint8_t drive) { return Files->DriveFreeSpace(drive); }
DosStatus PosixDos::CurrentDirectory(std::uint8_t drive, std::string& path) { return Files->CurrentDirectory(drive, path); }
void PosixDos::SetTransferArea(SearchBlock& block) { Files->SetTransferArea(block); }
DosStatus PosixDos::FindFirst(const std::string& pattern, std::uint8_t attributes) { return Files->FindFirst(pattern, attributes); }
DosStatus PosixDos::FindNext() { return Files->FindNext(); }
DosStatus PosixDos::Open(const std::string& path, OpenAccess access, DosHandle& handle) { return Files->Open(path, access, handle); }
DosStatus PosixDos::Create(const std::string& path, DosHandle& handle) { return Files->Create(path, handle); }
DosStatus PosixDos::Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) { return Files->Read(handle, buffer, count, moved); }
DosStatus PosixDos::Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) { return Files->Write(handle, buffer, count, moved); }
DosStatus PosixDos::Close(DosHandle handle) { return Files->Close(handle); }
DosStatus PosixDos::Delete(const std::string& path) { return Files->Delete(path); }
DosStatus PosixDos::Replace(const std::string& workPath, const std::string& originalPath) { return Files->Replace(workPath, originalPath); }

}  // namespace orvandl
