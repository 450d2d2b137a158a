// The open files of a run, by DOS handle, with the host's larger blocks beneath the program's
// transfers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DosServices.h"
#include "HostPrimitives.h"

namespace orvandl {

struct DosDirectory;

class HandleTable {
 public:
  explicit HandleTable(HostPrimitives& host);
  // Bytes still held back reach their files; nobody is left to hear of a failure.
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Where a file opened for reading was found, for a look at that name again.
  struct Origin {
    DosDirectory* Directory = nullptr;
    std::string HostName;
  };
  // Gives an open host file a DOS handle; takes the host handle over only when it answers Ok.
  // opened: the file as it was looked at just after its opening, at its start.
  DosStatus Add(HostHandle file, OpenAccess access, const EntryStatus& opened, DosHandle& handle);
  DosStatus Add(HostHandle file, OpenAccess access, const EntryStatus& opened, DosHandle& handle, Origin origin);
  // True when a handle is open on the file.
  bool OpenOn(FileIdentity identity) const;
  // The file a handle open for reading reads; false for any other handle.
  bool ReadsFile(DosHandle handle, FileIdentity& identity);
  // Makes a handle open for reading read its file again from the start, as it stands now.
  DosStatus Rewind(DosHandle handle, const EntryStatus& now);
  // The handles open for reading, with an origin, through which nothing has been read yet.
  void ForEachUnread(const std::function<void(DosHandle, FileIdentity, const Origin&)>& visit) const;
  // Such a handle reads file instead from now on, a file just opened (opened: its look then).
  void ReadInstead(DosHandle handle, HostHandle file, const EntryStatus& opened);

  // A large transfer goes straight between the host and the caller's buffer; a read that comes
  // back short at or past the size the file had when opened is its end, so the end costs no
  // second read.
  DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& transferred);
  // Bytes are held back up to a block and written when the block is full; a write that falls
  // short shows as fewer bytes transferred in the call that met it, or as DiskFull from Close.
  // A large write finding nothing held back goes to the host at once, and answers as if it had
  // been held back: what the host refused is met by the next write or the close.
  DosStatus Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count, std::uint16_t& transferred);

  // What a close tells beyond its answer: which file it was and, written, whether every byte
  // reached it.
  struct Closed {
    DosStatus Status;
    bool Written = false;
    bool Complete = true;
    FileIdentity Identity;
  };
  Closed Close(DosHandle handle);
  // Writes what is held back, answers unheard, and closes every handle.
  void CloseAll();

 private:
  struct OpenFile;
  OpenFile* Find(DosHandle handle);
  DosStatus Flush(OpenFile& file);
  // The host took written bytes of the file; a file written starts them towards the disk in runs.
  void Advance(OpenFile& file, std::size_t written);

  HostPrimitives& Host;
  std::vector<std::unique_ptr<OpenFile>> Files;
};

}  // namespace orvandl
