// The directories of a run: DOS paths resolved through the name tables of host directories, the
// working directories' DOS forms, and the handles held between services.
//
// One class over four units, each a job of its own: DosDirectories.cpp resolves paths,
// WorkingDirectories.cpp learns where the process stands, DirectoryListings.cpp keeps the name
// tables current, and HeldDirectories holds the handles. The first three share one state (the
// tree from each root, what is known of each working directory, the count of services), which
// each of them both reads and changes at every step; the handles are a class of their own, since
// they need nothing else of the tree.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "DosWords.h"
#include "HeldDirectories.h"
#include "HostPrimitives.h"
#include "NameTable.h"

namespace orvandl {

// A DOS directory once resolved: the host directory it reached stays its directory for the run,
// and every step inside it is made relative to its handle.
struct DosDirectory {
  std::uint8_t Drive = 0;
  DosDirectory* Parent = nullptr;
  // Its name in the parent; empty for a root.
  std::string HostName;
  FileIdentity Identity{};
  // Held while it is among the directories recently used; invalid once let go.
  HostHandle Handle;
  bool Listable = false;
  std::uint64_t LastUse = 0;
  // The subdirectories resolved through it, by DOS name.
  std::unordered_map<std::string, std::unique_ptr<DosDirectory>> Children;

  NameTable Names;
  bool Listed = false;
  // Listed while the directory's time was as recent as the clock's grain: a change made in the
  // same tick after the listing would leave that time as it is, so the next look lists again.
  bool ListedTooSoon = false;
  HostTime Modified{};
  // The directory's own status as the service LastStatusService looked at it: one look serves
  // every step of a service, a later service looks again.
  std::uint64_t LastStatusService = 0;
  EntryStatus LastStatus;

  // The host path it was reached by, from its drive's root, for opening it again once let go.
  std::vector<std::string> HostComponents() const;
  // True when handle is the one held for it, and may be read for a listing.
  bool ReadableThrough(HostHandle handle) const { return handle.Valid() && handle == Handle && Listable; }
  // A subdirectory resolved for the first time, under its DOS name here.
  DosDirectory& AddChild(const std::string& dosName, const std::string& hostName, FileIdentity identity);
};

// Where a DOS path leads: the directory that holds its last component, and that name.
struct LocatedName {
  DosStatus Status;
  // Not owned: the directory's held handle, or its drive's working-directory handle.
  HostHandle Directory;
  DosDirectory* Parent = nullptr;
  // The DOS name of the last component, a to z raised; empty when the path ends in a separator.
  std::string Name;

  const NameTable::Entry* Entry() const { return Parent->Names.Find(Name); }
};

// Whether a path's directory is brought up to date with the host before its located name is given.
enum class Listing : std::uint8_t { UpToDate, AsKnown };
// Whether the service that asks for a directory's handle looks at the directory itself.
enum class DirectoryLook : std::uint8_t { Anyway, NotNeeded };

class DirectoryTree {
 public:
  explicit DirectoryTree(HostPrimitives& host);
  DirectoryTree(const DirectoryTree&) = delete;
  DirectoryTree& operator=(const DirectoryTree&) = delete;

  // Marks the start of a service: a directory that the service uses is never let go during it.
  void BeginService() { ++Service; }

  // The drive's working directory in DOS form, learned again only when the process is elsewhere.
  DosStatus CurrentDirectory(std::uint8_t drive, std::string& path);
  // Resolves every directory of a qualified DOS path and, unless asked otherwise, brings the name
  // table of the last one up to date.
  LocatedName Locate(const std::string& dosPath, Listing listing = Listing::UpToDate);
  // The present entry of a DOS name in a located name's directory, or null: from the table as it
  // stands when the table holds it, since a DOS name keeps its host entry for the run and what
  // stands there now is told by the access that follows; otherwise from the table brought up to date.
  DosStatus FindEntry(LocatedName& located, std::string_view name, const NameTable::Entry*& entry);
  // Brings the table of a located name's directory up to date.
  DosStatus BringUpToDate(LocatedName& located);
  // True when the table still tells what the directory holds: it has not changed since its
  // listing or the program's last change of its own. Looks at the directory once per service.
  bool ListingCurrent(DosDirectory& directory, HostHandle handle);
  // The drive's working directory as this run last learned it, or null.
  const DosDirectory* WorkingDirectoryOf(std::uint8_t drive) const {
    return drive < WorkingDirectories.size() && WorkingDirectories[drive].Known ? WorkingDirectories[drive].Directory
                                                                                : nullptr;
  }
  // The handle to work relative to: the one held for the directory, the working directory's own,
  // or the directory opened again by its host path, which must still be the one resolved. Where
  // the service looks at the directory anyway, the working directory is reached through the
  // process's own handle: the look tells that the process is still there, and no handle of the
  // run's is tied up that its files may need. Elsewhere its held handle spares the look.
  DosStatus HandleOf(DosDirectory& directory, HostHandle& handle, DirectoryLook look = DirectoryLook::Anyway);
  // After a change of the program's own, made in the table already, the directory's new time is
  // what later looks compare with.
  void NoteOwnChange(DosDirectory& directory, HostHandle handle);

  // Runs a primitive that may take a handle again, when the host had no more to give, after
  // letting go of held directories and waiting for the replaced files' closes still under way.
  template <typename Primitive>
  DosStatus WithRoom(Primitive primitive) {
    DosStatus status = primitive();
    if (status.Code != DosCode::TooManyOpenFiles || status.Device) return status;
    const bool released = Held.ReleaseUnused(Service);
    if (Host.FinishReplacedCloses() || released) status = primitive();
    return status;
  }

 private:
  // What the run knows of one drive's working directory.
  struct KnownWorkingDirectory {
    bool Known = false;
    FileIdentity Identity{};
    std::string DosForm;
    DosDirectory* Directory = nullptr;
  };

  // A directory that cannot be reached or read leads nowhere; only device failures, the lack of
  // handles and of memory are told apart.
  static DosStatus DirectoryFailure(const DosStatus& status);

  // Resolution (DosDirectories.cpp).
  DosStatus ReachRoot(std::uint8_t drive, HostHandle& handle);
  DosStatus ResolveDirectory(std::uint8_t drive, const std::vector<std::string>& components,
                             DosDirectory*& directory);
  DosStatus ResolveChild(DosDirectory& parent, const std::string& component, const std::string& dosName,
                         DosDirectory*& child);

  // The working directories (WorkingDirectories.cpp).
  DosStatus LearnWorkingDirectory(std::uint8_t drive, FileIdentity here);
  DosStatus OpenNextLevel(std::uint8_t drive, const std::vector<std::string>& physical, std::size_t index,
                          const DosDirectory& at, HostHandle atHandle, OwnedHandle& walking, HostHandle& next,
                          bool& listable);

  // The name tables kept current (DirectoryListings.cpp). readable: the handle may be read for the listing.
  DosStatus CurrentNames(DosDirectory& directory, HostHandle handle, bool readable);
  bool ChangedWithinClockGrain(const HostTime& modified);
  // The directory's own status through handle, looked at once per service.
  DosStatus StatusOncePerService(DosDirectory& directory, HostHandle handle, EntryStatus& status);
  // Keeps a status looked at as the current service's, when it is the directory's own.
  void KeepLastStatus(DosDirectory& directory, const EntryStatus& status);

  HostPrimitives& Host;
  // Every DOS directory resolved in the run, from each drive's root down, kept for the run.
  std::array<std::unique_ptr<DosDirectory>, 26> Roots;
  std::array<KnownWorkingDirectory, 26> WorkingDirectories;
  // Declared after the roots, so that it gives the handles back while their directories stand.
  HeldDirectories Held;
  // Counts the services called, so that a directory in use by the current one is never let go;
  // from 1, so that a directory's LastStatusService of 0 is no service's.
  std::uint64_t Service = 1;
};

}  // namespace orvandl
