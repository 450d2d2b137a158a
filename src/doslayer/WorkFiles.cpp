// The bookkeeping behind the work-file rules; the services apply the rules.
#include "WorkFiles.h"

#include <algorithm>

namespace orvandl {

bool UnchangedSinceRead(const ReadState& read, const EntryStatus& now) {
  return now.Identity == read.Identity && now.Modified == read.Modified && now.Changed == read.Changed &&
         now.Size == read.Size;
}

bool SameContentAsRead(const ReadState& read, const EntryStatus& now) {
  return now.Kind == EntryKind::File && now.Identity == read.Identity && now.Size == read.Size &&
         now.Modified == read.Modified;
}

WorkFiles::~WorkFiles() {
  for (const auto& [file, holder] : Locks)
    if (holder.Valid()) Host.Close(holder);
}

void WorkFiles::Release(FileIdentity file) {
  const auto held = Locks.find(file);
  if (held == Locks.end()) return;
  if (held->second.Valid()) Host.Close(held->second);
  Locks.erase(held);
}

void WorkFiles::NoteRead(const EntryStatus& opened, FileIdentity folder) {
  ForgetRead(opened.Identity);
  if (FilesRead.size() == ReadStatesKept) FilesRead.erase(FilesRead.begin());
  FilesRead.push_back(ReadState{opened.Identity, opened.Modified, opened.Changed, opened.Size, folder, opened.Encrypted});
}

const ReadState* WorkFiles::ReadStateOf(FileIdentity file) const {
  const auto read = std::find_if(FilesRead.begin(), FilesRead.end(),
                                 [&](const ReadState& state) { return state.Identity == file; });
  return read == FilesRead.end() ? nullptr : &*read;
}

const ReadState* WorkFiles::LastReadIn(FileIdentity folder) const {
  const auto read = std::find_if(FilesRead.rbegin(), FilesRead.rend(),
                                 [&](const ReadState& state) { return state.Folder == folder; });
  return read == FilesRead.rend() ? nullptr : &*read;
}

void WorkFiles::ForgetRead(FileIdentity file) {
  std::erase_if(FilesRead, [&](const ReadState& state) { return state.Identity == file; });
}

void WorkFiles::NoteClosed(FileIdentity file, bool complete) {
  if (complete) FailedWrites.erase(file);
  else FailedWrites.insert(file);
}

}  // namespace orvandl
