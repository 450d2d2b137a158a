// What a run knows of its work files and of the files it read: the locks it holds, each file as
// it was read, and the work files whose bytes did not all reach them.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <vector>

#include "HostPrimitives.h"

namespace orvandl {

// A file as it was when last opened for reading.
struct ReadState {
  FileIdentity Identity;
  HostTime Modified;
  HostTime Changed;
  std::uint64_t Size = 0;
  // The folder it was read in, and whether it is stored encrypted: a work file made there next is
  // made for it.
  FileIdentity Folder;
  bool Encrypted = false;
};

// True when the file looked at now is the one read and nothing about it has changed since.
bool UnchangedSinceRead(const ReadState& read, const EntryStatus& now);
// True when what stands under a name is still the file read, with the content it had: the same
// file, size and time of last write. Its change time may differ (a rename changes it).
bool SameContentAsRead(const ReadState& read, const EntryStatus& now);

class WorkFiles {
 public:
  explicit WorkFiles(HostPrimitives& host) : Host(host) {}
  ~WorkFiles();
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;

  // --- Locks: held from a work file's opening until it takes an original's place ---

  bool Holds(FileIdentity file) const { return Locks.count(file) != 0; }
  // Keeps the lock's holder.
  void Hold(FileIdentity file, HostHandle holder) { Locks.emplace(file, holder); }
  void Release(FileIdentity file);

  // --- Files read: an original that another program has changed since must not be overwritten ---

  // Only the files read last are kept, so that a run over any number of files keeps nothing of
  // each once it is done: a file replaces its original right after its reading.
  static constexpr std::size_t ReadStatesKept = 16;
  void NoteRead(const EntryStatus& opened, FileIdentity folder);
  // The state the file was read in, or null when it is not among the files this run read last.
  const ReadState* ReadStateOf(FileIdentity file) const;
  // The file this run read last in that folder, or null: the one a work file made there is for,
  // since an original is read just before its work file is made.
  const ReadState* LastReadIn(FileIdentity folder) const;
  void ForgetRead(FileIdentity file);

  // --- Work files whose bytes did not all reach them: they must not take an original's place ---

  void NoteClosed(FileIdentity file, bool complete);
  bool WriteFailed(FileIdentity file) const { return FailedWrites.count(file) != 0; }
  void ForgetFailure(FileIdentity file) { FailedWrites.erase(file); }

 private:
  HostPrimitives& Host;
  std::map<FileIdentity, HostHandle> Locks;
  // The most recent last.
  std::vector<ReadState> FilesRead;
  std::set<FileIdentity> FailedWrites;
};

}  // namespace orvandl
