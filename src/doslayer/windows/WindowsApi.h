// windows.h as this host uses it: the primitives' own names, not its narrow or wide macros.
#pragma once

#include <windows.h>

#undef CreateFile

// Codes that older SDK headers lack.
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif
#ifndef ERROR_STOPPED_ON_SYMLINK
#define ERROR_STOPPED_ON_SYMLINK 681L
#endif
