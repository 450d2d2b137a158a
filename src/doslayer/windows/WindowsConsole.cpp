// The command tail, the console and the keyboard on Windows.

#include "Cp850.h"
#include "HostLines.h"
#include "WindowsErrors.h"
#include "WindowsHost.h"

namespace orvandl {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// Straight to the handle: no C library translation of line ends on the way.
void WriteAll(HANDLE handle, const char* bytes, std::size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes, count > 0x10000 ? 0x10000 : static_cast<DWORD>(count), &written, nullptr) ||
        written == 0)
      return;
    bytes += written;
    count -= written;
  }
}

// UTF-8 text through the console's wide output, whatever its code page.
void WriteUtf8(HANDLE handle, std::string_view text) {
  const std::wstring shown = WideName(text);
  for (std::size_t at = 0; at < shown.size();) {
    DWORD written = 0;
    const std::size_t left = shown.size() - at;
    if (!WriteConsoleW(handle, shown.data() + at, left > 0x4000 ? 0x4000 : static_cast<DWORD>(left), &written,
                       nullptr) ||
        written == 0)
      return;
    at += written;
  }
}

// CP850 bytes as the console's glyphs.
void WriteShown(HANDLE handle, std::string_view bytes) { WriteUtf8(handle, Cp850ToUtf8(bytes)); }

void WriteTo(HANDLE handle, bool console, std::string_view bytes) {
  if (console) WriteShown(handle, bytes);
  else WriteAll(handle, bytes.data(), bytes.size());
}

}  // namespace

// The program that runs is the one the quoted part names, as cmd.exe and CreateProcessW find it,
// so text right after the closing quote is the user's first word; the C runtime's argv[0] would
// take it into the name.
std::wstring TailOfCommandLine(std::wstring_view line) {
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    const std::size_t closing = line.find(L'"', 1);
    at = closing == std::wstring_view::npos ? line.size() : closing + 1;
  } else {
    while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;
  }
  while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
  return std::wstring(line.substr(at));
}

bool AnswersThePrompt(const INPUT_RECORD& event) {
  if (event.EventType != KEY_EVENT || !event.Event.KeyEvent.bKeyDown) return false;
  switch (event.Event.KeyEvent.wVirtualKeyCode) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL: return false;
    default: return true;
  }
}

// Quotes are bytes of the tail as on DOS, so nothing is split or lost here; a character without a
// CP850 form is carried in UTF-8.
bool WindowsHost::CheckCommandTail() { return true; }

// As on POSIX: a character without a CP850 form keeps its UTF-8 bytes.
std::string WindowsHost::CommandTail() { return Utf8ToCp850(Utf8Name(RawTail)); }

// The command line comes as UTF-16, whose UTF-8 form is what the user typed.
std::optional<std::string> WindowsHost::Utf8CommandTail() { return Utf8Name(RawTail); }

void WindowsHost::ConsoleWrite(std::string_view bytes) {
  WriteTo(GetStdHandle(STD_OUTPUT_HANDLE), OutputIsConsole, bytes);
}

// A console shows the line through the wide output; a file or a pipe gets CP850, as the console's
// own lines.
void WindowsHost::HostLine(std::string_view french, std::string_view english) {
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  const std::string_view text = UserLanguage() == HostLanguage::French ? french : english;
  if (IsConsole(errors)) {
    const std::wstring shown = WideName(HostLineBytes(text, TextOutput::Utf8, "\r\n"));
    DWORD written = 0;
    WriteConsoleW(errors, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr);
  } else {
    const std::string line = HostLineBytes(text, TextOutput::Cp850, "\r\n");
    WriteAll(errors, line.data(), line.size());
  }
}

HostLanguage WindowsHost::UserLanguage() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH ? HostLanguage::French : HostLanguage::English;
}

bool WindowsHost::ErrorsInUtf8() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }

void WindowsHost::ChangeLine(std::string_view text) {
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  const std::string line = std::string(text) + "\n";
  if (IsConsole(errors)) WriteUtf8(errors, line);
  else WriteAll(errors, line.data(), line.size());
}

bool WindowsHost::PreviewAsked() { return Preview; }

bool WindowsHost::ConsoleRedirected() {
  return !IsConsole(GetStdHandle(STD_INPUT_HANDLE)) || !IsConsole(GetStdHandle(STD_OUTPUT_HANDLE));
}

void WindowsHost::FlushKeyboard() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (IsConsole(input)) FlushConsoleInputBuffer(input);
}

// One key press, with Ctrl+C taken as a key like any other (processed input off); the console's
// input mode is put back afterwards.
void WindowsHost::WaitForKey() {
  Sleep(500);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (!IsConsole(input) || !GetConsoleMode(input, &saved)) return;
  SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  FlushConsoleInputBuffer(input);
  for (bool pressed = false; !pressed;) {
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputW(input, &record, 1, &read)) break;
    pressed = read == 1 && AnswersThePrompt(record);
  }
  FlushConsoleInputBuffer(input);
  SetConsoleMode(input, saved);
}

}  // namespace orvandl
