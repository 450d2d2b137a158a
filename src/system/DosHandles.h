// The open files of a run, by DOS handle, with the host's larger blocks beneath the program's
// transfers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DosServices.h"
#include "HostPrimitives.h"

namespace orvandl {

class HandleTable {
 public:
  explicit HandleTable(HostPrimitives& host);
  // Bytes still held back reach their files; nobody is left to hear of a failure.
  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // Gives an open host file a DOS handle; takes the host handle over only when it answers Ok.
  DosStatus Add(HostHandle file, OpenAccess access, FileIdentity identity, DosHandle& handle);
  // True when a handle is open on the file.
  bool OpenOn(FileIdentity identity) const;

  DosStatus Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& transferred);
  // Bytes are held back up to a block and written when the block is full; a write that falls
  // short shows as fewer bytes transferred in the call that met it, or as DiskFull from Close.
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

  HostPrimitives& Host;
  std::vector<std::unique_ptr<OpenFile>> Files;
};

}  // namespace orvandl
