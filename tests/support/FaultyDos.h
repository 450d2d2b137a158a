// Failures set on a layer over a working DOS, as leveldb's ErrorEnv sets them over its Env: a
// call answers the failure instead of reaching the DOS beneath, every time or on its n-th turn.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "DosCalls.h"
#include "DosWrapper.h"

namespace orvandl {

// A failing call does no work beneath, so it moves no bytes and gives no handle, with one
// exception: a failing Close frees its handle all the same, as the interface promises. The calls
// that can fail are FindFirst, FindNext, Open, Create, Read, Write, Close, Delete and Replace.
class FaultyDos final : public DosWrapper {
 public:
  using DosWrapper::DosWrapper;

  // Every call of that kind from now on answers `answer`.
  void Fail(DosCall call, DosStatus answer);
  // The same for the calls on one file only: by the path they name (FindFirst its pattern,
  // Replace its work file) or through a handle opened on that path (Read, Write, Close).
  void Fail(DosCall call, std::string_view path, DosStatus answer);
  // Only the n-th call of that kind from now on answers `answer` (1 is the next call), once.
  void FailNth(DosCall call, int n, DosStatus answer);
  void FailNth(DosCall call, std::string_view path, int n, DosStatus answer);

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
  struct Fault {
    DosCall Call;
    std::string Path;  // PathKey, or empty for any
    int Turn;          // the matching calls still to come before the one that fails; -1: every one
    DosStatus Answer;
  };
  struct OpenFile {
    std::string Path;
    bool Writing;
  };

  // The answer of the fault that strikes this call, if any; counts the call against each fault.
  const DosStatus* Struck(DosCall call, std::string_view path);
  std::string PathOf(DosHandle handle) const;
  void Opened(const DosStatus& status, const std::string& path, bool writing, DosHandle handle);

  std::vector<Fault> Faults;
  DosStatus LastAnswer;
  std::map<DosHandle, OpenFile> Handles;
  // A failed write or close here stands for one the host met, so the host's rule follows it: that
  // work file, until it is opened for writing again, never takes an original's place.
  std::set<std::string> SpoiledWorkFiles;
};

}  // namespace orvandl
