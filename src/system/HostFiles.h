// Drives, directories, searches and open files of the host, seen through their 8.3 view.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <sys/stat.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DosServices.h"
#include "NameTable.h"

namespace orvandl {

// What the program was doing when the host refused: a lack of space means something else when a
// directory entry is made than when bytes are written.
enum class HostOperation : std::uint8_t { Look, MakeEntry, Change, Transfer };

// The DOS answer for a host error number. A lack of space while transferring bytes is not a
// failure of its own (the caller reports fewer bytes moved); it comes back as AccessDenied here.
DosStatus HostFailure(int error, HostOperation operation);

class HostFiles {
 public:
  HostFiles();
  ~HostFiles();
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  std::uint8_t CurrentDrive();
  DosStatus DriveFreeSpace(std::uint8_t drive);
  DosStatus CurrentDirectory(std::uint8_t drive, std::string& path);

  void SetTransferArea(SearchBlock& block);
  DosStatus FindFirst(const std::string& pattern, std::uint8_t attributes);
  DosStatus FindNext();

  DosStatus Open(const std::string& path, OpenAccess access, DosHandle& handle);
  DosStatus Create(const std::string& path, DosHandle& handle);
  DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved);
  DosStatus Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& moved);
  DosStatus Close(DosHandle handle);
  DosStatus Delete(const std::string& path);
  DosStatus Replace(const std::string& workPath, const std::string& originalPath);

  struct Directory;
  struct Place;
  struct OpenFile;

 private:
  // Identity of a file on the host: device and inode.
  using FileId = std::pair<std::uint64_t, std::uint64_t>;

  // One search: the names it may still give, as its directory listed them at its first call.
  struct Search {
    Directory* Folder = nullptr;
    struct Candidate {
      std::string DosName;
      std::string HostName;
    };
    std::vector<Candidate> Names;
    std::size_t Cursor = 0;
    std::uint64_t LastUse = 0;
  };

  Place Locate(const std::string& dosPath);
  DosStatus ResolveDirectory(const std::vector<std::string>& components, Directory*& directory);
  DosStatus KnownWorkingDirectory(std::string& path);
  DosStatus LearnWorkingDirectory(FileId here);
  DosStatus ReachRoot(int& fd);
  // The descriptor to work relative to: the one held for the directory, the working directory's
  // own, or the directory opened again by its host path, which must still be the one resolved.
  DosStatus DirectoryFd(Directory& directory, int& fd);
  void Hold(Directory& directory, int fd, bool listable);
  void LetGo(Directory& directory);
  // True when fd is the directory's own held descriptor and may be read for its listing.
  static bool Readable(const Directory& directory, int fd);
  // Lets go of held directories that the current service does not use; true when any was let go.
  bool ReleaseHeld();
  // Runs an open again after letting go of held directories when descriptors ran out.
  template <typename Opening>
  int OpenWithRoom(Opening open);
  DosStatus CurrentNames(Directory& directory, int fd, bool readable);
  void NoteOwnChange(Directory& directory, int fd);
  DosStatus NextFound(Search& search);
  // Whether opening for writing keeps the file's bytes (an open) or empties it (a create).
  enum class WriteStart : std::uint8_t { Existing, Empty };
  DosStatus OpenForWriting(Place& place, WriteStart start, DosHandle& handle);
  DosStatus PrepareWorkFile(int fd, DosHandle& handle);
  DosStatus Bind(int fd, OpenAccess access, FileId id, DosHandle& handle);
  OpenFile* Handle(DosHandle handle);
  DosStatus Flush(OpenFile& file);
  bool OpenOn(FileId id) const;

  // Every DOS directory resolved in the run, from the root down, kept for the run.
  std::unique_ptr<Directory> Root;
  Directory* WorkingDirectory = nullptr;
  bool WorkingDirectoryKnown = false;
  FileId WorkingDirectoryId{};
  std::string WorkingDirectoryDos;
  // Directories whose descriptors are held, at most HeldLimit of them beyond those in use.
  std::vector<Directory*> Held;
  // Counts the services called, so that a directory in use by the current one is never let go.
  std::uint64_t Service = 0;

  SearchBlock DefaultArea;
  SearchBlock* Area = &DefaultArea;
  std::unordered_map<std::uint32_t, Search> Searches;
  std::uint32_t NextSearchId = 1;
  std::uint32_t InstanceTag;
  std::uint64_t SearchClock = 0;

  // A work file's lock, held from its opening until it takes an original's place, so that no
  // other run writes into it meanwhile: the descriptor that holds it, or -1 where the file system
  // has no locks.
  DosStatus HoldWorkFile(int fd, FileId id);
  void ReleaseWorkFile(FileId id);
  std::map<FileId, int> WorkFiles;
  // Each file as it was when last opened for reading: an original that another program has
  // changed or put another file in place of since must not be overwritten.
  struct ReadState {
    struct timespec Modified;
    struct timespec Changed;
    off_t Size;
  };
  std::map<FileId, ReadState> FilesRead;

  std::vector<std::unique_ptr<OpenFile>> Handles;
  // Files whose buffered bytes could not all be written: they must not take an original's place.
  std::set<FileId> FailedWrites;
};

}  // namespace orvandl
