// A DOS that hands every call to another one, for layers that change a few calls and pass on the
// rest (failures, a log, an event at a chosen call), as leveldb's EnvWrapper does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DosServices.h"

namespace orvandl {

// Every override passes its arguments down and hands the answer back untouched, so a layer
// overrides just the calls it changes and reaches the rest of the behaviour through Inner. Layers
// can be stacked, since a wrapper is itself a DosServices.
class DosWrapper : public DosServices {
 public:
  // The DOS beneath is borrowed, not owned, and must outlive the wrapper.
  explicit DosWrapper(DosServices& inner) : Inner(inner) {}

  bool StartWatching() override { return Inner.StartWatching(); }
  void StopWatching() override { Inner.StopWatching(); }
  // An override in a layer must keep the promise not to return; the abort keeps it here even if
  // the call beneath came back.
  [[noreturn]] void EndProcess(std::uint8_t exitCode, BreakKind endedBy) override {
    Inner.EndProcess(exitCode, endedBy);
    std::abort();  // not reached: the DOS beneath ended the process
  }
  bool CheckCommandTail() override { return Inner.CheckCommandTail(); }
  std::string CommandTail() override { return Inner.CommandTail(); }
  std::optional<std::string> Utf8CommandTail() override { return Inner.Utf8CommandTail(); }
  void ConsoleWrite(std::string_view bytes) override { Inner.ConsoleWrite(bytes); }
  bool ConsoleRedirected() override { return Inner.ConsoleRedirected(); }
  BreakKind TakeBreak() override { return Inner.TakeBreak(); }
  void FlushKeyboard() override { Inner.FlushKeyboard(); }
  void WaitForKey() override { Inner.WaitForKey(); }
  // Both wordings go down, so the choice of language is left to the DOS beneath.
  void HostLine(std::string_view french, std::string_view english) override { Inner.HostLine(french, english); }
  HostLanguage UserLanguage() override { return Inner.UserLanguage(); }
  bool ErrorsInUtf8() override { return Inner.ErrorsInUtf8(); }
  void ChangeLine(std::string_view line) override { Inner.ChangeLine(line); }
  bool PreviewAsked() override { return Inner.PreviewAsked(); }
  std::uint8_t CurrentDrive() override { return Inner.CurrentDrive(); }
  DosStatus DriveFreeSpace(std::uint8_t drive) override { return Inner.DriveFreeSpace(drive); }
  DosStatus CurrentDirectory(std::uint8_t drive, std::string& path) override {
    return Inner.CurrentDirectory(drive, path);
  }
  // The block stays the caller's; later searches beneath fill it directly, without passing through
  // here.
  void SetTransferArea(SearchBlock& block) override { Inner.SetTransferArea(block); }
  // A default argument follows the static type of the call, so it is repeated here for calls made
  // on a wrapper. The value is then passed on explicitly.
  DosStatus FindFirst(const std::string& pattern, std::uint8_t attributes,
                      SearchFills fills = SearchFills::Everything) override {
    return Inner.FindFirst(pattern, attributes, fills);
  }
  DosStatus FindNext() override { return Inner.FindNext(); }
  DosStatus Open(const std::string& path, OpenAccess access, DosHandle& handle) override {
    return Inner.Open(path, access, handle);
  }
  DosStatus Reread(DosHandle handle, const std::string& path, bool& same) override {
    return Inner.Reread(handle, path, same);
  }
  DosStatus Create(const std::string& path, DosHandle& handle) override { return Inner.Create(path, handle); }
  // The DOS beneath sets moved itself; a layer that wants a short read has to change it after the
  // call.
  DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved) override {
    return Inner.Read(handle, buffer, count, moved);
  }
  DosStatus Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                  std::uint16_t& moved) override {
    return Inner.Write(handle, buffer, count, moved);
  }
  std::uint16_t ChannelBlockSize() const override { return Inner.ChannelBlockSize(); }
  DosStatus Close(DosHandle handle) override { return Inner.Close(handle); }
  DosStatus Delete(const std::string& path) override { return Inner.Delete(path); }
  // Both paths are strings, so swapping them would still compile: the work file comes first, the
  // original second.
  DosStatus Replace(const std::string& workPath, const std::string& originalPath) override {
    return Inner.Replace(workPath, originalPath);
  }
  // Answers for the DOS beneath alone. A failure that a layer makes up without calling Inner is
  // unknown there, so such a layer has to override this too if its failure should show.
  HostView LastFailure() override { return Inner.LastFailure(); }
  HostView ViewOf(const std::string& path, FileUse use) override { return Inner.ViewOf(path, use); }
  DosStatus ListNames(const std::string& path, std::vector<NameView>& names) override {
    return Inner.ListNames(path, names);
  }
  // The checks are calls of their own: a layer that overrides Delete or Replace does not change
  // what these answer.
  DosStatus CheckCreate(const std::string& path) override { return Inner.CheckCreate(path); }
  DosStatus CheckDelete(const std::string& path) override { return Inner.CheckDelete(path); }
  DosStatus CheckReplace(const std::string& originalPath) override { return Inner.CheckReplace(originalPath); }
  DosStatus HostPath(const std::string& path, std::string& hostPath) override {
    return Inner.HostPath(path, hostPath);
  }

 protected:
  // Open to layers, which call it to go on after their own work. Calls that the inner DOS makes on
  // itself do not come back up through the layer.
  DosServices& Inner;
};

}  // namespace orvandl
