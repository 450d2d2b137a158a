// What the Win32 host's tests on real folders share: whether Wine runs them, and the scratch
// folder as a held directory of the host.
#pragma once

#include <windows.h>

#include <cwctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScratchDir.h"
#include "WindowsHost.h"

namespace orvandl {

inline bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

inline HostHandle OpenScratch(WindowsHost& host, const ScratchDir& dir) {
  const std::wstring path = dir.Path().wstring();
  std::vector<std::string> components;
  for (const auto& part : dir.Path().relative_path()) components.push_back(part.string());
  HostHandle directory;
  bool listable = false;
  EXPECT_TRUE(host.OpenDirectoryPath(static_cast<std::uint8_t>(std::towupper(path[0]) - L'A'), components, directory,
                                     listable)
                  .Ok());
  return directory;
}

}  // namespace orvandl
