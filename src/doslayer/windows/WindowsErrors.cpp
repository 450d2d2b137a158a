// Win32 error codes are translated in this one place.
#include "WindowsErrors.h"

namespace orvandl {

// Write and Close ask this before HostFailure and answer DiskFull themselves, because HostFailure
// turns the same four codes into AccessDenied. The two lists must stay alike: a code added to only
// one of them would be reported differently from its kin.
bool LackOfSpace(DWORD error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_DISK_QUOTA_EXCEEDED ||
         error == ERROR_FILE_TOO_LARGE;
}

// Depends on its arguments alone, so callers take GetLastError before another call can replace it.
// There is no success case: zero and any unlisted code end in the default device failure.
// ERROR_NO_MORE_FILES and ERROR_HANDLE_EOF, which only mark an end, are therefore filtered out by
// the listing and reading code first.
DosStatus HostFailure(DWORD error, HostOperation operation) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return DosAnswer::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return DosAnswer::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return DosAnswer::TooManyOpenFiles;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return DosAnswer::OutOfMemory;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_DELETE_PENDING:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_STOPPED_ON_SYMLINK: return DosAnswer::AccessDenied;
    case ERROR_SHARING_VIOLATION: return DosAnswer::InUse;
    // Keeps the plain access-denied code but carries its own reason, so a locked range stays
    // distinct from a sharing violation, which answers InUse.
    case ERROR_LOCK_VIOLATION: return DosStatus::Failure(DosCode::AccessDenied, DosReason::LockViolation);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED:
    case ERROR_FILE_TOO_LARGE:
      // CreateEncryptedFile looks for this reason to pass a full disk on instead of replacing it
      // with a plain refusal.
      return operation == HostOperation::MakeEntry ? DosStatus::Failure(DosCode::AccessDenied, DosReason::CannotMakeEntry)
                                                   : DosAnswer::AccessDenied;
    case ERROR_NOT_SAME_DEVICE: return DosStatus::Failure(DosCode::NotSameDevice);
    // The codes 19 to 34 are DOS's own critical errors, each the device failure it was there.
    case ERROR_WRITE_PROTECT: return DosStatus::DeviceFailure(DeviceCondition::WriteProtected);
    case ERROR_BAD_UNIT: return DosStatus::DeviceFailure(DeviceCondition::InvalidUnit);
    case ERROR_OUT_OF_PAPER: return DosStatus::DeviceFailure(DeviceCondition::OutOfPaper);
    case ERROR_WRITE_FAULT: return DosStatus::DeviceFailure(DeviceCondition::WriteFault);
    case ERROR_NOT_READY:
    case ERROR_WRONG_DISK:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED: return DosStatus::DeviceFailure(DeviceCondition::NotReady);
    case ERROR_NOT_DOS_DISK:
    case ERROR_UNRECOGNIZED_MEDIA: return DosStatus::DeviceFailure(DeviceCondition::UnknownMedium);
    default: return DosStatus::DeviceFailure(DeviceCondition::OtherFailure);
  }
}

// Decodes without rejecting anything, so the three-byte form of a lone surrogate that Utf8Name
// writes comes back as the same single unit.
std::wstring WideName(std::string_view utf8) {
  std::wstring wide;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto byte = static_cast<unsigned char>(utf8[at]);
    char32_t character = byte;
    std::size_t length = 1;
    // The lead byte gives the sequence length and its own payload bits. A stray continuation byte,
    // 0x80 to 0xBF, matches no branch and stands for its own value.
    if (byte >= 0xF0) length = 4, character = byte & 0x07;
    else if (byte >= 0xE0) length = 3, character = byte & 0x0F;
    else if (byte >= 0xC0) length = 2, character = byte & 0x1F;
    // A sequence cut short by the end of the name is taken byte by byte, which keeps the loop
    // below from reading past the end.
    if (at + length > utf8.size()) length = 1, character = byte;
    for (std::size_t i = 1; i < length; ++i)
      character = (character << 6) | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
    // Above 0xFFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, whose upper bits give 0xD83D
    // and lower ten bits 0xDE00.
    if (character >= 0x10000) {
      character -= 0x10000;
      wide += static_cast<wchar_t>(0xD800 + (character >> 10));
      wide += static_cast<wchar_t>(0xDC00 + (character & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(character);
    }
    at += length;
  }
  return wide;
}

std::string Utf8Name(std::wstring_view wide) {
  std::string utf8;
  for (std::size_t at = 0; at < wide.size(); ++at) {
    char32_t character = static_cast<char16_t>(wide[at]);
    // Only a high surrogate directly followed by a low one is joined; either half alone falls
    // through to the three-byte branch.
    if (character >= 0xD800 && character < 0xDC00 && at + 1 < wide.size() &&
        static_cast<char16_t>(wide[at + 1]) >= 0xDC00 && static_cast<char16_t>(wide[at + 1]) < 0xE000) {
      character = 0x10000 + ((character - 0xD800) << 10) + (static_cast<char16_t>(wide[at + 1]) - 0xDC00);
      // The low half is already used; without this step it would be encoded a second time.
      ++at;
    }
    if (character < 0x80) {
      utf8 += static_cast<char>(character);
    } else if (character < 0x800) {
      utf8 += static_cast<char>(0xC0 | (character >> 6));
      utf8 += static_cast<char>(0x80 | (character & 0x3F));
    } else if (character < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (character >> 12));
      utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (character & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (character >> 18));
      utf8 += static_cast<char>(0x80 | ((character >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (character & 0x3F));
    }
  }
  return utf8;
}

HostTime TimeOf(std::int64_t fileTime) {
  constexpr std::int64_t TicksPerSecond = 10000000;
  constexpr std::int64_t From1601To1970 = 11644473600LL;
  std::int64_t seconds = fileTime / TicksPerSecond;
  std::int64_t ticks = fileTime % TicksPerSecond;
  // Division truncates toward zero, so a negative remainder borrows a second: -1 tick becomes
  // second -1 and 9999999 ticks, keeping the nanoseconds from 0 to 999999900.
  if (ticks < 0) ticks += TicksPerSecond, --seconds;
  return {seconds - From1601To1970, static_cast<std::int32_t>(ticks * 100)};
}

}  // namespace orvandl
