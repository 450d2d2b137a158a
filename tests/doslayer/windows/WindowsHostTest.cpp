// The Win32 primitives on real folders, each checked against what the API itself says.
#include "WindowsHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "ScratchDir.h"
#include "WindowsScratch.h"

namespace orvandl {
namespace {

TEST(WindowsHost, DrivesAreThoseWhoseFreeSpaceCanBeTold) {
  WindowsHost host;
  for (std::uint8_t drive = 0; drive < 26; ++drive) {
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + drive), L':', L'\\', 0};
    ULARGE_INTEGER free{};
    SCOPED_TRACE(static_cast<char>('A' + drive));
    // The API is asked in the same pass as the host, so the test needs no knowledge of the
    // machine's drives. A drive letter without a medium fails the API call and must not exist for
    // the host either.
    EXPECT_EQ(GetDiskFreeSpaceExW(root, &free, nullptr, nullptr) != 0, host.DriveExists(drive));
  }
  EXPECT_TRUE(host.DriveExists(host.CurrentDrive()));
}

// Each drive's working directory is the one cmd.exe keeps for it in its =X: variable.
TEST(WindowsHost, AnotherDrivesWorkingDirectoryComesFromItsEnvironmentVariable) {
  WindowsHost host;
  const std::uint8_t current = host.CurrentDrive();
  // 26 is one past Z and stands for no drive found; the loop stops at the first drive that exists
  // and is not the current one.
  std::uint8_t other = 26;
  for (std::uint8_t drive = 0; drive < 26 && other == 26; ++drive)
    if (drive != current && host.DriveExists(drive)) other = drive;
  if (other == 26) GTEST_SKIP() << "no second drive";
  const wchar_t variable[] = {L'=', static_cast<wchar_t>(L'A' + other), L':', 0};
  // The test makes no such folder on the other drive, so the answer has to come from the
  // variable's text. For drive 3 the value is D:\Some Folder\deeper: the drive and root are
  // dropped, and the blank stays inside the first component.
  const std::wstring value = std::wstring{static_cast<wchar_t>(L'A' + other)} + L":\\Some Folder\\deeper";
  ASSERT_TRUE(SetEnvironmentVariableW(variable, value.c_str()));
  std::vector<std::string> components;
  ASSERT_TRUE(host.WorkingDirectory(other, components).Ok());
  EXPECT_EQ((std::vector<std::string>{"Some Folder", "deeper"}), components);
  // A null value deletes the variable, which would otherwise stay set for later tests in the same
  // process.
  SetEnvironmentVariableW(variable, nullptr);
}

// Hidden is the hidden or the system attribute; a leading dot is a name like any other.
TEST(WindowsHost, TheListingMarksHiddenAndSystemFilesAndTellsDirectories) {
  ScratchDir dir;
  const struct { const char* name; DWORD attributes; bool hidden; } rows[] = {
      {"plain.txt", FILE_ATTRIBUTE_NORMAL, false},
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, true},
      {"system.txt", FILE_ATTRIBUTE_SYSTEM, true},
  };
  for (const auto& row : rows) SetFileAttributesW(dir.Write(row.name, "x").c_str(), row.attributes);
  CreateDirectoryW((dir / "folder").c_str(), nullptr);
  WindowsHost host;
  const HostHandle directory = OpenScratch(host, dir);
  std::vector<HostEntry> listing;
  ASSERT_TRUE(host.ListDirectory(directory, true, listing).Ok());
  // Three files and one folder: the entries . and .. are not listed, and the hidden and system
  // files are.
  ASSERT_EQ(4u, listing.size());
  for (const HostEntry& entry : listing) {
    SCOPED_TRACE(entry.HostName);
    // The expectation is read back from the disk by the name that the listing gave, so this also
    // proves that HostName opens the entry it describes.
    const DWORD attributes = GetFileAttributesW((dir / entry.HostName).c_str());
    EXPECT_EQ((attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0, entry.Hidden);
    EXPECT_EQ(entry.HostName == "folder" ? EntryKind::Directory : EntryKind::File, entry.Kind);
  }
  host.Close(directory);
}

// The work file's sharing mode stays with its holder after the file's own handle is closed: no
// one else may write it until the holder lets go.
TEST(WindowsHost, AHeldWorkFileRefusesEveryOtherWriterUntilLetGo) {
  ScratchDir dir;
  WindowsHost host;
  const HostHandle directory = OpenScratch(host, dir);
  HostHandle file, holder;
  EntryStatus made;
  ASSERT_TRUE(host.CreateFile(directory, "ORVANDL.TMP", file, made).Ok());
  ASSERT_TRUE(host.LockWorkFile(file, holder).Ok());
  ASSERT_TRUE(host.Close(file).Ok());
  const std::wstring path = (dir / "ORVANDL.TMP").wstring();
  // This opener offers every kind of sharing, so a refusal can only come from what the holder
  // itself allows.
  HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(INVALID_HANDLE_VALUE, other);
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  // Windows checks sharing for each open handle and not for each process, so one process can play
  // both the run that holds the file and the run that finds it held.
  EXPECT_TRUE(host.LockedByAnotherRun(directory, "ORVANDL.TMP"));
  HostHandle again;
  EntryStatus opened;
  // The same sharing violation must arrive as InUse through the host, not as a plain access
  // denial, so that a caller can tell a busy work file from a forbidden one.
  EXPECT_TRUE(host.OpenFile(directory, "ORVANDL.TMP", OpenAccess::Write, again, opened).InUse());
  host.Close(holder);
  EXPECT_FALSE(host.LockedByAnotherRun(directory, "ORVANDL.TMP"));
  host.Close(directory);
}

// Windows refuses to write a read-only file, an administrator's run included.
TEST(WindowsHost, AReadOnlyFileCannotBeOpenedForWriting) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not enforce the read-only attribute for root";
  ScratchDir dir;
  SetFileAttributesW(dir.Write("locked.txt", "x").c_str(), FILE_ATTRIBUTE_READONLY);
  WindowsHost host;
  const HostHandle directory = OpenScratch(host, dir);
  HostHandle file;
  EntryStatus opened;
  EXPECT_EQ(DosCode::AccessDenied, host.OpenFile(directory, "locked.txt", OpenAccess::Write, file, opened).Code);
  host.Close(directory);
  // Windows refuses to delete a read-only file as well, so the attribute is cleared for whatever
  // empties the folder afterwards.
  SetFileAttributesW((dir / "locked.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A symbolic link is removed as a link: what it points to stays.
TEST(WindowsHost, RemovingASymbolicLinkLeavesItsTarget) {
  if (UnderWine()) GTEST_SKIP() << "Wine deletes through symbolic links";
  ScratchDir dir;
  dir.Write("target.txt", "kept");
  // The flag lets an ordinary user make the link where the system is set to allow it. Elsewhere
  // the call fails, and the test is skipped, since there is no link to remove.
  if (!CreateSymbolicLinkW((dir / "link.txt").c_str(), (dir / "target.txt").c_str(),
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    GTEST_SKIP() << "no right to make symbolic links";
  WindowsHost host;
  const HostHandle directory = OpenScratch(host, dir);
  EXPECT_TRUE(host.Remove(directory, "link.txt").Ok());
  // Had the removal followed the link, the target's content would be gone.
  EXPECT_EQ("kept", dir.Read("target.txt"));
  host.Close(directory);
}

// The replacement's rename keeps the original's name and takes over its attributes.
TEST(WindowsHost, TheWorkFileTakesTheOriginalsAttributesAndPlace) {
  ScratchDir dir;
  SetFileAttributesW(dir.Write("Notes.Txt", "old").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  WindowsHost host;
  const HostHandle directory = OpenScratch(host, dir);
  HostHandle work, holder, original, workRead;
  EntryStatus status;
  ASSERT_TRUE(host.CreateFile(directory, "ORVANDL.TMP", work, status).Ok());
  ASSERT_TRUE(host.LockWorkFile(work, holder).Ok());
  std::size_t written = 0;
  // Three bytes are written, without the literal's closing zero, which the comparison with "new"
  // below would otherwise meet.
  ASSERT_TRUE(host.Write(work, reinterpret_cast<const std::uint8_t*>("new"), 3, written).Ok());
  host.Close(work);
  ASSERT_TRUE(host.OpenFile(directory, "Notes.Txt", OpenAccess::Read, original, status).Ok());
  ASSERT_TRUE(host.OpenFile(directory, "ORVANDL.TMP", OpenAccess::Read, workRead, status).Ok());
  HostAccess access;
  ASSERT_TRUE(host.ReadAccess(original, access).Ok());
  // The original's access is read and applied while both files still exist under their own names.
  // After the rename the original is gone and there would be nothing left to read it from.
  ASSERT_TRUE(host.TakeOverAccess(workRead, access).Ok());
  host.Close(original);
  host.Close(workRead);
  // Both read handles are closed by now but the holder is still open, so no other run can write
  // the work file up to the moment it takes the original's name. The holder must therefore not
  // stand in the way of the rename.
  ASSERT_TRUE(host.RenameOver(directory, "ORVANDL.TMP", directory, "Notes.Txt").Ok());
  host.Close(holder);
  EXPECT_EQ("new", dir.Read("Notes.Txt"));
  EXPECT_TRUE(GetFileAttributesW((dir / "Notes.Txt").c_str()) & FILE_ATTRIBUTE_HIDDEN);
  // Together with the two checks above, this shows a move and not a copy: new content, the
  // original's hidden mark, and no work file left behind.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((dir / "ORVANDL.TMP").c_str()));
  host.Close(directory);
}


// The working folder's full path tells its drive; a network folder has none, and C: never stands
// for it.
TEST(WindowsHost, TheCurrentDriveIsTheWorkingFoldersOwnOrNone) {
  const struct { const wchar_t* path; std::uint8_t drive; } rows[] = {
      {L"C:\\Users\\ana", 2},
      {L"d:\\", 3},
      {L"\\\\?\\E:\\deep\\folder", 4},
      {L"\\\\server\\share", HostPrimitives::NoDrive},
      {L"\\\\server\\share\\docs", HostPrimitives::NoDrive},
      {L"\\\\?\\UNC\\server\\share\\docs", HostPrimitives::NoDrive},
      {L"\\\\.\\pipe\\x", HostPrimitives::NoDrive},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::filesystem::path(row.path).string());
    EXPECT_EQ(row.drive, DriveOfFullPath(row.path));
  }
  WindowsHost host;
  wchar_t here[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, here);
  // Run from a lettered drive or from a share, both sides follow the same working folder, so the
  // check holds in either place.
  EXPECT_EQ(DriveOfFullPath(here), host.CurrentDrive());
}

// Only a name surrogate is never a file: OneDrive's placeholders (Desktop and Documents among
// them when OneDrive backs them up), deduplicated and WOF-compressed files are files.
TEST(WindowsHost, OnlyNameSurrogatesAmongReparsePointsAreNoFiles) {
  constexpr DWORD reparse = FILE_ATTRIBUTE_REPARSE_POINT;
  // Windows marks a name surrogate by bit 0x20000000 of the tag. Symbolic links and junctions have
  // tags starting with A, which includes that bit; tags starting with 8 or 9 do not. A surrogate
  // is Other even with the directory attribute, while the other tags leave that attribute to
  // decide between file and folder.
  const struct { const char* name; DWORD attributes; DWORD tag; EntryKind kind; } rows[] = {
      {"a plain file", FILE_ATTRIBUTE_ARCHIVE, 0, EntryKind::File},
      {"a folder", FILE_ATTRIBUTE_DIRECTORY, 0, EntryKind::Directory},
      {"a symbolic link", reparse, IO_REPARSE_TAG_SYMLINK, EntryKind::Other},
      {"a symbolic link to a folder", reparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_SYMLINK, EntryKind::Other},
      {"a junction", reparse | FILE_ATTRIBUTE_DIRECTORY, IO_REPARSE_TAG_MOUNT_POINT, EntryKind::Other},
      {"a OneDrive placeholder not on this machine",
       reparse | FILE_ATTRIBUTE_OFFLINE | 0x400000, 0x9000601A, EntryKind::File},
      {"a OneDrive placeholder made local", reparse, 0x9000001A, EntryKind::File},
      {"a OneDrive folder", reparse | FILE_ATTRIBUTE_DIRECTORY, 0x9000701A, EntryKind::Directory},
      {"a deduplicated file", reparse, IO_REPARSE_TAG_DEDUP, EntryKind::File},
      {"a WOF-compressed file", reparse, 0x80000017, EntryKind::File},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.kind, KindOf(row.attributes, row.tag));
    // FindFirstFileExW gives a reparse point's tag in its reserved field.
    WIN32_FIND_DATAW found{};
    found.dwFileAttributes = row.attributes;
    found.dwReserved0 = row.tag;
    wcscpy(found.cFileName, L"Bureau");
    // The same attributes and tag must give the same kind through a listing as through KindOf, or
    // a file could be listed as one thing and opened as another.
    const HostEntry entry = ListedEntry(found);
    EXPECT_EQ(row.kind, entry.Kind);
    EXPECT_EQ("Bureau", entry.HostName);
  }
}

// ReFS numbers files in 128 bits: two files whose lower halves agree are still two files.
TEST(WindowsHost, AFileIsKnownByItsWhole128BitNumberWhereItHasOne) {
  BY_HANDLE_FILE_INFORMATION information{};
  information.dwVolumeSerialNumber = 0x1234;
  information.nFileIndexHigh = 0x1;
  information.nFileIndexLow = 0x2;
  FILE_ID_INFO id{};
  id.VolumeSerialNumber = 0xABCDEF0123;
  // The identifier's bytes run from the lowest up: byte 0 holds 2 and byte 4 holds 1, which makes
  // 1 * 2^32 + 2 = 0x100000002, the same number as the high and low index above.
  id.FileId.Identifier[0] = 0x2;
  id.FileId.Identifier[4] = 0x1;
  FILE_ID_INFO twin = id;
  // Byte 15 is the top byte of the upper half, so 0x80 there gives 0x8000000000000000 and leaves
  // the lower half unchanged.
  twin.FileId.Identifier[15] = 0x80;
  // Without the 128-bit number, the identity falls back on the 32-bit volume serial and the 64-bit
  // index, with an upper half of zero. With it, the serial comes from the same structure, as the
  // next line shows.
  EXPECT_EQ((FileIdentity{0x1234, 0x100000002, 0}), IdentityOf(information, nullptr));
  EXPECT_EQ((FileIdentity{0xABCDEF0123, 0x100000002, 0}), IdentityOf(information, &id));
  EXPECT_EQ((FileIdentity{0xABCDEF0123, 0x100000002, 0x8000000000000000}), IdentityOf(information, &twin));
  EXPECT_NE(IdentityOf(information, &id), IdentityOf(information, &twin));

  ScratchDir dir;
  HANDLE file = CreateFileW(dir.Write("f.txt", "x").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  EntryStatus status;
  ASSERT_TRUE(StatusOfHandle(file, status).Ok());
  ASSERT_TRUE(GetFileInformationByHandle(file, &information));
  // A file system may not support this query. The expected identity then uses the fallback, and
  // StatusOfHandle must have made the same choice for the same handle.
  const bool numbered = GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id);
  EXPECT_EQ(IdentityOf(information, numbered ? &id : nullptr), status.Identity);
  CloseHandle(file);
}

// A DOS keyboard read returned no key for Shift, Ctrl, Alt or a lock key alone: pressing the Ctrl
// of Ctrl+C does not answer the closing prompt, the C does.
TEST(WindowsHost, OnlyAKeyOtherThanAModifierAloneAnswersThePrompt) {
  // The down column matters as much as the key: letting go of C gives an event too, and it must
  // not answer, or releasing a key pressed before the prompt would close it.
  const struct { const char* name; WORD key; bool down; bool answers; } rows[] = {
      {"Shift", VK_SHIFT, true, false},     {"Ctrl", VK_CONTROL, true, false},   {"Alt", VK_MENU, true, false},
      {"right Ctrl", VK_RCONTROL, true, false}, {"Caps Lock", VK_CAPITAL, true, false},
      {"Num Lock", VK_NUMLOCK, true, false}, {"Scroll Lock", VK_SCROLL, true, false},
      {"C (of Ctrl+C)", 'C', true, true},   {"Enter", VK_RETURN, true, true},    {"F1", VK_F1, true, true},
      {"Insert", VK_INSERT, true, true},    {"a key let go", 'C', false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    event.Event.KeyEvent.bKeyDown = row.down;
    event.Event.KeyEvent.wVirtualKeyCode = row.key;
    EXPECT_EQ(row.answers, AnswersThePrompt(event));
  }
  // The event's data is a union, so the key fields mean nothing in a mouse event; the event type
  // has to be checked before them.
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  EXPECT_FALSE(AnswersThePrompt(mouse));
}

// Where a file system lists no folder by its handle, the listing by name gives the same entries.
TEST(WindowsHost, TheListingByNameGivesWhatTheListingByHandleGives) {
  ScratchDir dir;
  SetFileAttributesW(dir.Write("hidden.txt", "x").c_str(), FILE_ATTRIBUTE_HIDDEN);
  dir.Write("plain.txt", "x");
  // This name does not fit 8.3, so a volume that makes short names gives it a second one; both
  // listings must report the long name.
  dir.Write("my-long-notes.txt", "x");
  CreateDirectoryW((dir / "folder").c_str(), nullptr);
  WindowsHost host;
  const HostHandle directory = OpenScratch(host, dir);
  std::vector<HostEntry> byHandle, byName;
  ASSERT_TRUE(host.ListDirectory(directory, true, byHandle).Ok());
  ASSERT_TRUE(ListByName(L"\\\\?\\" + dir.Path().wstring(), byName).Ok());
  // The two listings promise no common order, so they are sorted by name before being compared.
  // Name, kind and hidden mark are what must agree.
  const auto sorted = [](std::vector<HostEntry> entries) {
    std::vector<std::tuple<std::string, EntryKind, bool>> rows;
    for (const HostEntry& entry : entries) rows.emplace_back(entry.HostName, entry.Kind, entry.Hidden);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // A count from the test's own files keeps two equally incomplete listings from passing as equal.
  EXPECT_EQ(4u, byName.size());
  EXPECT_EQ(sorted(byHandle), sorted(byName));
  host.Close(directory);
}

}  // namespace
}  // namespace orvandl
