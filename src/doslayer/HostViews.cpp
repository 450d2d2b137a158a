// What the host sees: the last failed service looked at once it is asked about, a path as it
// stands, and a folder's names in the order their aliases are numbered.
#include <algorithm>

#include "Cp850.h"
#include "HostDos.h"

namespace orvandl {
namespace {

// Whether a path starts at a drive's root, as a qualified path does.
bool FromADrivesRoot(const std::string& path) {
  return path.size() >= 3 && StartsWithDrive(path) && IsPathSeparator(path[2]) && DriveOfLetter(path[0]) >= 0;
}

}  // namespace

DosStatus HostDos::Noted(FileUse use, std::string_view path, const DosStatus& answer) {
  LastFailed.Failed = !answer.Ok();
  if (LastFailed.Failed) {
    LastFailed.Use = use;
    LastFailed.Path.assign(path);
    LastFailed.Answer = answer;
  }
  return answer;
}

HostView HostDos::LastFailure() {
  if (!LastFailed.Failed) return {};
  return Examine(LastFailed.Use, LastFailed.Path, LastFailed.Answer);
}

HostView HostDos::ViewOf(const std::string& path, FileUse use) { return Examine(use, path, DosAnswer::Ok); }

// The host's view of a use of a path, from what the answer tells and a look at the entry now.
HostView HostDos::Examine(FileUse use, const std::string& path, const DosStatus& answer) {
  HostView view;
  view.Cause = CauseOfAnswer(answer);
  if (!FromADrivesRoot(path)) return view;
  Directories.BeginService();
  LocatedName located = Directories.Locate(path);
  if (!located.Status.Ok()) {
    HostView stop = WhereThePathStops(path);
    if (view.Cause == HostCause::None) view.Cause = stop.Cause;
    view.HostPath = std::move(stop.HostPath);
    Finish(view, false);
    return view;
  }
  const NameTable::Entry* entry = located.Entry();
  const std::string host = entry ? entry->HostName : located.Parent->Names.HostNameFor(located.Name);
  if (!entry && !located.Name.empty()) {
    view.HostPath = HostPathOf(*located.Parent, host);
    const EntryFindings folder = Host->LookCloser(located.Directory, "");
    // In use and gone: another run's work file, let go since the search gave it.
    if (view.Cause == HostCause::None && answer.InUse()) view.Cause = HostCause::HeldByAnotherRun;
    if (view.Cause == HostCause::None)
      view.Cause = use == FileUse::Write && !folder.FolderWritable ? HostCause::FolderNotWritable : HostCause::NotFound;
    if (view.Cause == HostCause::FolderNotWritable) view.HostPath = HostPathOf(*located.Parent, "");
    Finish(view, folder.FolderOwnedByUser);
    return view;
  }
  view.HostPath = HostPathOf(*located.Parent, host);
  // A file in use told as a device failure (a create's) is looked at: it may be another run's.
  if ((view.Cause != HostCause::None && view.Cause != HostCause::InUse) || located.Name.empty()) {
    Finish(view, false);
    return view;
  }
  ExamineEntry(view, use, located, host, answer);
  return view;
}

// The cause told by a look at the entry itself and what the host finds closer.
void HostDos::ExamineEntry(HostView& view, FileUse use, const LocatedName& located, const std::string& host,
                           const DosStatus& answer) {
  const bool deviceInUse = view.Cause == HostCause::InUse;
  EntryStatus status;
  const bool looked = Host->StatusAt(located.Directory, host, status).Ok();
  const EntryFindings findings = Host->LookCloser(located.Directory, host);
  const bool changes = use == FileUse::Write || use == FileUse::Delete || use == FileUse::Replace;
  // A preview never probes another run's lock: the probe itself could make that run meet a lock.
  const bool lockedByAnother = looked && status.Kind == EntryKind::File && !FileRecords.Holds(status.Identity) &&
                               !Host->PreviewAsked() && Host->LockedByAnotherRun(located.Directory, host);
  if (!looked) {
    view.Cause = answer.Code == DosCode::FileNotFound ? HostCause::NotFound : HostCause::None;
  } else if (findings.SymbolicLink) {
    view.Cause = HostCause::SymbolicLink;
  } else if (status.Kind == EntryKind::Directory) {
    view.Cause = use == FileUse::Search ? HostCause::None : HostCause::Folder;
  } else if (status.Kind != EntryKind::File) {
    view.Cause = HostCause::NotAPlainFile;
  } else if (lockedByAnother) {
    view.Cause = HostCause::HeldByAnotherRun;
    view.HolderProcess = findings.LockHolder;
  } else if (answer.InUse() || deviceInUse) {
    view.Cause = HostCause::InUse;
  } else if (use == FileUse::Read && !findings.MayRead) {
    view.Cause = HostCause::NoReadPermission;
  } else if (changes && status.ReadOnly) {
    view.Cause = HostCause::ReadOnly;
  } else if (use == FileUse::Write && (!status.OwnedByUser || status.Links != 1)) {
    view.Cause = HostCause::OtherUsersFile;
  } else if (use == FileUse::Replace && !findings.MayWrite) {
    view.Cause = HostCause::NoWritePermission;
  } else if (changes && !findings.FolderWritable) {
    view.Cause = HostCause::FolderNotWritable;
    view.HostPath = HostPathOf(*located.Parent, "");
  } else if (answer.Code == DosCode::AccessDenied) {
    view.Cause = use == FileUse::Replace ? HostCause::ReplacementRefused : HostCause::Refused;
  } else if (answer.Code == DosCode::FileNotFound) {
    view.Cause = HostCause::NotFound;
  }
  // Only an owner may give back a write permission.
  Finish(view, view.Cause == HostCause::FolderNotWritable ? findings.FolderOwnedByUser : status.OwnedByUser);
}

// Walks the path's folders from its drive's root to the first one that does not lead on.
HostView HostDos::WhereThePathStops(const std::string& path) {
  HostView view;
  std::size_t end = path.size();
  while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
  std::string at = path.substr(0, 3);
  for (const std::string_view component : PathComponents(std::string_view(path).substr(3, end > 3 ? end - 3 : 0))) {
    LocatedName step = Directories.Locate(at + std::string(component));
    if (!step.Status.Ok()) break;
    const NameTable::Entry* entry = step.Entry();
    view.HostPath = HostPathOf(*step.Parent, entry ? entry->HostName : Cp850ToUtf8(UpperAtoZ(component)));
    if (!entry) {
      view.Cause = HostCause::FolderNotFound;
      return view;
    }
    const std::string name = entry->HostName;
    at += std::string(component) + "\\";
    if (Directories.Locate(at).Status.Ok()) continue;
    EntryStatus status;
    const bool looked = Host->StatusAt(step.Directory, name, status).Ok();
    if (Host->LookCloser(step.Directory, name).SymbolicLink) {
      view.Cause = HostCause::SymbolicLink;
    } else if (looked && status.Kind == EntryKind::Directory) {
      view.Cause = HostCause::FolderNotEntered;
    } else {
      view.Cause = looked ? HostCause::NotAFolder : HostCause::FolderNotFound;
    }
    return view;
  }
  view.Cause = HostCause::FolderNotFound;
  return view;
}

// Relative to the working directory for what lies inside it, so that the path reads as the user
// would type it there; the working directory itself and everything else from the root.
std::string HostDos::HostPathOf(const DosDirectory& folder, const std::string& name) {
  std::vector<std::string> inside;
  if (!name.empty()) inside.push_back(name);
  const DosDirectory* working = Directories.WorkingDirectoryOf(folder.Drive);
  for (const DosDirectory* at = &folder; at; at = at->Parent) {
    if (at == working && !inside.empty()) {
      std::reverse(inside.begin(), inside.end());
      return Host->PathText(folder.Drive, inside, true);
    }
    if (at->Parent) inside.push_back(at->HostName);
  }
  std::vector<std::string> fromRoot = folder.HostComponents();
  if (!name.empty()) fromRoot.push_back(name);
  return Host->PathText(folder.Drive, fromRoot, false);
}

void HostDos::Finish(HostView& view, bool usersOwn) {
  if (view.HostPath.empty()) return;
  view.ShellPath = Host->ShellWord(view.HostPath);
  if (usersOwn) view.Remedy = Host->Remedy(view.Cause, view.ShellPath);
}

DosStatus HostDos::ListNames(const std::string& path, std::vector<NameView>& names) {
  Directories.BeginService();
  names.clear();
  LocatedName located = Directories.Locate(path);
  if (!located.Status.Ok()) return located.Status;
  const NameTable& table = located.Parent->Names;
  struct Listed {
    bool Alias;
    NameView View;
  };
  std::vector<Listed> listed;
  for (std::size_t index = 0; index < table.Size(); ++index) {
    const NameTable::Entry& entry = table.At(index);
    if (!entry.Present) continue;
    EntryKind kind = entry.Kind;
    if (kind == EntryKind::Unknown) {
      EntryStatus status;
      kind = Host->StatusAt(located.Directory, entry.HostName, status).Ok() ? status.Kind : EntryKind::Other;
    }
    const auto plain = PlainDosName(entry.HostName);
    NameView view{std::string(entry.DosName.View()), entry.HostName, kind == EntryKind::Directory,
                  entry.Hidden() || (kind != EntryKind::File && kind != EntryKind::Directory)};
    listed.push_back({!plain || *plain != entry.DosName, std::move(view)});
  }
  std::sort(listed.begin(), listed.end(), [](const Listed& left, const Listed& right) {
    if (left.Alias != right.Alias) return !left.Alias;
    return left.View.HostName < right.View.HostName;
  });
  for (Listed& entry : listed) names.push_back(std::move(entry.View));
  return DosAnswer::Ok;
}

}  // namespace orvandl
