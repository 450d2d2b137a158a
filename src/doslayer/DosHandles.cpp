// The program moves 512 bytes at a time; the host, a block of 64 KiB, so that a file costs few
// host calls whatever the program's transfers.
#include "DosHandles.h"

#include <algorithm>
#include <cstring>

namespace orvandl {
namespace {

constexpr DosHandle FirstHandle = 5;
constexpr std::size_t BlockSize = 64 * 1024;
static_assert(BlockSize > 0xFFFF, "one transfer of the program always fits in a block");
// Transfers this large gain nothing from a pass through the block, only a copy.
constexpr std::size_t DirectTransfer = 16 * 1024;
// A file being written has its bytes started towards the disk in runs this long, so that the
// writeback a replacement waits for before the exchange is only the last run's.
constexpr std::uint64_t WritebackRun = 4 * 1024 * 1024;

}  // namespace

struct HandleTable::OpenFile {
  OwnedHandle File;
  OpenAccess Access = OpenAccess::Read;
  FileIdentity Identity{};
  std::unique_ptr<std::uint8_t[]> Buffer;
  // Reading: the bytes read ahead still to deliver. Writing: Pending bytes held back.
  std::size_t Start = 0;
  std::size_t End = 0;
  std::size_t Pending = 0;
  // A write fell short: nothing more is taken, and the file may not replace an original.
  bool WriteFailed = false;
  // Reading: the file has come to its end.
  bool AtEnd = false;
  // Where the host's position is, and how large the file is as far as this handle knows: its
  // size when opened, then what its writes made of it.
  std::uint64_t Offset = 0;
  std::uint64_t Size = 0;
  // Writing: the bytes before this have been started towards the disk.
  std::uint64_t WritebackStarted = 0;
  Origin Where;
};

HandleTable::HandleTable(HostPrimitives& host) : Host(host) {}

HandleTable::~HandleTable() { CloseAll(); }

DosStatus HandleTable::Add(HostHandle file, OpenAccess access, const EntryStatus& opened, DosHandle& handle) {
  return Add(file, access, opened, handle, Origin{});
}

DosStatus HandleTable::Add(HostHandle file, OpenAccess access, const EntryStatus& opened, DosHandle& handle,
                           Origin origin) {
  auto free = std::find(Files.begin(), Files.end(), nullptr);
  if (free == Files.end()) {
    if (Files.size() >= 0xFFFFu - FirstHandle) return DosAnswer::TooManyOpenFiles;
    free = Files.insert(Files.end(), nullptr);
  }
  *free = std::unique_ptr<OpenFile>(new OpenFile{OwnedHandle(Host, file), access, opened.Identity, nullptr, 0, 0, 0,
                                                 false, false, 0, opened.Size, 0, std::move(origin)});
  handle = static_cast<DosHandle>(FirstHandle + (free - Files.begin()));
  return DosAnswer::Ok;
}

void HandleTable::ForEachUnread(const std::function<void(DosHandle, FileIdentity, const Origin&)>& visit) const {
  for (std::size_t index = 0; index < Files.size(); ++index) {
    const OpenFile* file = Files[index].get();
    if (file && file->Access == OpenAccess::Read && file->Where.Directory && file->Offset == 0 && !file->AtEnd)
      visit(static_cast<DosHandle>(FirstHandle + index), file->Identity, file->Where);
  }
}

void HandleTable::ReadInstead(DosHandle handle, HostHandle file, const EntryStatus& opened) {
  OpenFile* open = Find(handle);
  if (!open) {
    Host.Close(file);
    return;
  }
  open->File.Reset(file);
  open->Identity = opened.Identity;
  open->Size = opened.Size;
  open->Start = open->End = 0;
}

HandleTable::OpenFile* HandleTable::Find(DosHandle handle) {
  if (handle < FirstHandle || handle - FirstHandle >= static_cast<int>(Files.size())) return nullptr;
  return Files[handle - FirstHandle].get();
}

bool HandleTable::OpenOn(FileIdentity identity) const {
  return std::any_of(Files.begin(), Files.end(), [&](const auto& file) { return file && file->Identity == identity; });
}

bool HandleTable::ReadsFile(DosHandle handle, FileIdentity& identity) {
  const OpenFile* file = Find(handle);
  if (!file || file->Access != OpenAccess::Read) return false;
  identity = file->Identity;
  return true;
}

DosStatus HandleTable::Rewind(DosHandle handle, const EntryStatus& now) {
  OpenFile* file = Find(handle);
  if (!file || file->Access != OpenAccess::Read) return DosAnswer::InvalidHandle;
  if (const DosStatus rewound = Host.Rewind(file->File.Get()); !rewound.Ok()) return rewound;
  file->Start = file->End = 0;
  file->AtEnd = false;
  file->Offset = 0;
  file->Size = now.Size;
  return DosAnswer::Ok;
}

DosStatus HandleTable::Read(DosHandle handle, std::uint8_t* buffer, std::uint16_t count, std::uint16_t& transferred) {
  transferred = 0;
  OpenFile* file = Find(handle);
  if (!file) return DosAnswer::InvalidHandle;
  if (file->Access != OpenAccess::Read) return DosAnswer::AccessDenied;
  while (transferred < count) {
    if (file->Start == file->End) {
      if (file->AtEnd) break;
      const std::size_t left = count - transferred;
      const bool direct = left >= DirectTransfer;
      if (!direct && !file->Buffer) file->Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize);
      std::uint8_t* into = direct ? buffer + transferred : file->Buffer.get();
      const std::size_t asked = direct ? left : BlockSize;
      std::size_t got = 0;
      if (const DosStatus read = Host.Read(file->File.Get(), into, asked, got); !read.Ok()) return read;
      file->Offset += got;
      // A plain file answers short only at its end.
      if (got == 0 || (got < asked && file->Offset >= file->Size)) file->AtEnd = true;
      if (direct) {
        transferred = static_cast<std::uint16_t>(transferred + got);
        if (got == 0) break;
        continue;
      }
      if (got == 0) break;
      file->Start = 0;
      file->End = got;
    }
    const std::size_t part = std::min<std::size_t>(count - transferred, file->End - file->Start);
    std::memcpy(buffer + transferred, file->Buffer.get() + file->Start, part);
    file->Start += part;
    transferred = static_cast<std::uint16_t>(transferred + part);
  }
  return DosAnswer::Ok;
}

DosStatus HandleTable::Write(DosHandle handle, const std::uint8_t* buffer, std::uint16_t count,
                             std::uint16_t& transferred) {
  transferred = 0;
  OpenFile* file = Find(handle);
  if (!file) return DosAnswer::InvalidHandle;
  if (file->Access != OpenAccess::Write) return DosAnswer::AccessDenied;
  if (file->WriteFailed) return DosAnswer::Ok;
  if (count == 0) {
    if (const DosStatus flushed = Flush(*file); !flushed.Ok()) return flushed;
    if (file->WriteFailed) return DosAnswer::DiskFull;
    // Nothing lies past the position of a file that this handle made no larger than that.
    if (file->Offset >= file->Size) return DosAnswer::Ok;
    const DosStatus truncated = Host.Truncate(file->File.Get(), HostPrimitives::TruncateAt::Position);
    if (truncated.Ok()) file->Size = file->Offset;
    return truncated;
  }
  if (file->Pending == 0 && count >= DirectTransfer) {
    transferred = count;
    std::size_t written = 0;
    const DosStatus status = Host.Write(file->File.Get(), buffer, count, written);
    Advance(*file, written);
    if (status.Ok()) return DosAnswer::Ok;
    if (!status.Device && status.Code == DosCode::DiskFull) {
      file->WriteFailed = true;
      return DosAnswer::Ok;
    }
    // As if held back: the bytes not written wait for the next attempt.
    if (!file->Buffer) file->Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize);
    std::memcpy(file->Buffer.get(), buffer + written, count - written);
    file->Pending = count - written;
    return DosAnswer::Ok;
  }
  if (!file->Buffer) file->Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize);
  if (file->Pending + count <= BlockSize) {
    std::memcpy(file->Buffer.get() + file->Pending, buffer, count);
    file->Pending += count;
    transferred = count;
    return DosAnswer::Ok;
  }
  // A count never reaches a whole block, so after the flush it fits.
  if (const DosStatus flushed = Flush(*file); !flushed.Ok() || file->WriteFailed) return flushed;
  std::memcpy(file->Buffer.get(), buffer, count);
  file->Pending = count;
  transferred = count;
  return DosAnswer::Ok;
}

// Writes the bytes held back. A lack of space marks the file failed and is no failure here: the
// caller tells it as a short write. Any other refusal keeps the bytes not yet written waiting, as
// the caller keeps its own block, so that a later attempt writes them in their order.
DosStatus HandleTable::Flush(OpenFile& file) {
  if (file.Pending == 0) return DosAnswer::Ok;
  std::size_t written = 0;
  const DosStatus status = Host.Write(file.File.Get(), file.Buffer.get(), file.Pending, written);
  Advance(file, written);
  if (status.Ok()) {
    file.Pending = 0;
    return DosAnswer::Ok;
  }
  if (!status.Device && status.Code == DosCode::DiskFull) {
    file.Pending = 0;
    file.WriteFailed = true;
    return DosAnswer::Ok;
  }
  std::memmove(file.Buffer.get(), file.Buffer.get() + written, file.Pending - written);
  file.Pending -= written;
  return status;
}

void HandleTable::Advance(OpenFile& file, std::size_t written) {
  file.Offset += written;
  file.Size = std::max(file.Size, file.Offset);
  if (file.Access != OpenAccess::Write || file.Offset < file.WritebackStarted + WritebackRun) return;
  Host.StartWritebackOf(file.File.Get(), file.WritebackStarted, file.Offset - file.WritebackStarted);
  file.WritebackStarted = file.Offset;
}

HandleTable::Closed HandleTable::Close(DosHandle handle) {
  Closed closed;
  if (!Find(handle)) {
    closed.Status = DosAnswer::InvalidHandle;
    return closed;
  }
  std::unique_ptr<OpenFile> file = std::move(Files[handle - FirstHandle]);
  const bool written = file->Access == OpenAccess::Write;
  DosStatus status = DosAnswer::Ok;
  if (written && !file->WriteFailed) {
    status = Flush(*file);
    if (status.Ok() && file->WriteFailed) status = DosAnswer::DiskFull;
  }
  if (const DosStatus closed = Host.Close(file->File.Release()); !closed.Ok() && status.Ok()) {
    status = closed;
    if (written) file->WriteFailed = true;
  }
  closed.Status = status;
  closed.Written = written;
  closed.Complete = !written || (!file->WriteFailed && status.Ok());
  closed.Identity = file->Identity;
  return closed;
}

void HandleTable::CloseAll() {
  for (auto& file : Files) {
    if (!file) continue;
    if (file->Access == OpenAccess::Write && file->Pending > 0 && !file->WriteFailed) {
      std::size_t written = 0;
      Host.Write(file->File.Get(), file->Buffer.get(), file->Pending, written);
    }
    file.reset();
  }
}

}  // namespace orvandl
