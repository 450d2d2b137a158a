// The DOS answer of each Win32 error code, and the text conversions the host's names need.
#pragma once

#include "WindowsApi.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "DosStatus.h"
#include "HostPrimitives.h"

namespace orvandl {

// What the program was doing when the host refused: a lack of space means something else when a
// directory entry is made than when bytes are written.
enum class HostOperation : std::uint8_t { Look, MakeEntry, Change, Transfer };

// The DOS answer for a Win32 error code. A lack of space while transferring bytes comes back as
// AccessDenied here: the caller reports fewer bytes transferred.
DosStatus HostFailure(DWORD error, HostOperation operation);

// ERROR_DISK_FULL and its kin: the disk or the user's quota is full.
bool LackOfSpace(DWORD error);

// A host name from UTF-8 to UTF-16 and back. A lone surrogate in a host name travels as its
// three-byte form (WTF-8), which is not valid UTF-8 and so gives the name an alias.
std::wstring WideName(std::string_view utf8);
std::string Utf8Name(std::wstring_view wide);

// A FILETIME (100 ns since 1601) as seconds and nanoseconds since 1970.
HostTime TimeOf(std::int64_t fileTime);

}  // namespace orvandl
