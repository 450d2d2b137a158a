// What a work file takes over from its original, decided from what each carries; and what the
// host does with a work file made for an encrypted original or given back after a refusal.
#include "WindowsAccess.h"

#include <aclapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "WindowsScratch.h"
#include "WindowsHost.h"

namespace orvandl {
namespace {

// PlanTakeOver is called with plain values and touches no file, so states that a test volume may
// not offer, such as compression, can still be checked. In a row the first CarriedState is the
// original's and the second the work file's; swapping them turns the compression and stream rows
// round.
TEST(PlanTakeOver, GivesTheWorkFileWhatTheOriginalCarriesWithTheArchiveBitSet) {
  const std::wstring zone = L":Zone.Identifier:$DATA";
  const struct {
    const char* name;
    CarriedState original;
    CarriedState work;
    // The compressed and temporary bits are not expected here even where the original has them,
    // and the archive bit is expected in every row. Compression has its own field because
    // SetFileAttributes cannot change it.
    DWORD attributes;
    // Empty means that both files already agree and nothing is to be set. A compressed original
    // with a plain work file gives COMPRESSION_FORMAT_DEFAULT, the reverse gives
    // COMPRESSION_FORMAT_NONE, and two compressed files give no value.
    std::optional<USHORT> compression;
    std::vector<std::wstring> copied;
    // Stream names match without regard to case: in the leftover row the work file's
    // :zone.identifier:$DATA counts as the original's :Zone.Identifier:$DATA, so it is copied
    // again and not removed, while :Thumbnail:$DATA has no match and goes.
    std::vector<std::wstring> removed;
  } rows[] = {
      {"a plain file", {FILE_ATTRIBUTE_ARCHIVE, 1, {}}, {FILE_ATTRIBUTE_ARCHIVE, 2, {}}, FILE_ATTRIBUTE_ARCHIVE, {}, {}, {}},
      {"its archive bit cleared by a backup", {FILE_ATTRIBUTE_NORMAL, 1, {}}, {FILE_ATTRIBUTE_ARCHIVE, 2, {}},
       FILE_ATTRIBUTE_ARCHIVE, {}, {}, {}},
      {"hidden, system and not indexed; a temporary file's mark is the host's own",
       {FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY, 1,
        {}},
       {FILE_ATTRIBUTE_ARCHIVE, 2, {}},
       FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE, {}, {},
       {}},
      {"compressed, its work file not", {FILE_ATTRIBUTE_COMPRESSED, 1, {}}, {FILE_ATTRIBUTE_ARCHIVE, 2, {}},
       FILE_ATTRIBUTE_ARCHIVE, COMPRESSION_FORMAT_DEFAULT, {}, {}},
      {"not compressed in a compressed folder", {FILE_ATTRIBUTE_ARCHIVE, 1, {}}, {FILE_ATTRIBUTE_COMPRESSED, 2, {}},
       FILE_ATTRIBUTE_ARCHIVE, COMPRESSION_FORMAT_NONE, {}, {}},
      {"both compressed", {FILE_ATTRIBUTE_COMPRESSED, 1, {}}, {FILE_ATTRIBUTE_COMPRESSED, 2, {}}, FILE_ATTRIBUTE_ARCHIVE,
       {}, {}, {}},
      {"downloaded from the internet", {FILE_ATTRIBUTE_ARCHIVE, 1, {zone}}, {FILE_ATTRIBUTE_ARCHIVE, 2, {}},
       FILE_ATTRIBUTE_ARCHIVE, {}, {zone}, {}},
      {"a leftover work file with streams of an earlier original",
       {FILE_ATTRIBUTE_ARCHIVE, 1, {zone}},
       {FILE_ATTRIBUTE_ARCHIVE, 2, {L":zone.identifier:$DATA", L":Thumbnail:$DATA"}},
       FILE_ATTRIBUTE_ARCHIVE, {}, {zone}, {L":Thumbnail:$DATA"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TakeOverPlan plan = PlanTakeOver(row.original, row.work);
    EXPECT_EQ(row.attributes, plan.Attributes);
    // The rows give the original the time 1 and the work file 2, so a plan that kept the work
    // file's own creation time would fail here.
    EXPECT_EQ(row.original.Created, plan.Created);
    EXPECT_EQ(row.compression, plan.Compression);
    EXPECT_EQ(row.copied, plan.StreamsToCopy);
    EXPECT_EQ(row.removed, plan.StreamsToRemove);
  }
}

// A work file for an encrypted original is encrypted from its creation, or is not made: never a
// plain file that the new content would then be written into.
TEST(WindowsHost, AnEncryptedWorkFileIsEncryptedFromItsCreationOrNotMade) {
  ScratchDir dir;
  WindowsHost host;
  const HostHandle directory = OpenScratch(host, dir);
  HostHandle file;
  EntryStatus made;
  // Whether a file can be encrypted depends on the volume and the machine, so both outcomes are
  // accepted, and the branches below check what each must leave on disk.
  const DosStatus status = host.CreateEncryptedFile(directory, "ORVANDL.TMP", file, made);
  const DWORD attributes = GetFileAttributesW((dir / "ORVANDL.TMP").c_str());
  if (status.Ok()) {
    EXPECT_TRUE(made.Encrypted);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_ENCRYPTED);
    host.Close(file);
  } else {
    EXPECT_EQ(DosCode::AccessDenied, status.Code);
    // INVALID_FILE_ATTRIBUTES is what the API gives for a name it cannot find: after a refusal no
    // file may be left under the work name.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, attributes);
  }
  host.Close(directory);
}

// A refused replacement leaves a work file whose DACL was the original's: given back, it holds
// what its folder gives a new file, so that the next run may open it again.
TEST(WindowsHost, AWorkFileGivenBackHasItsFoldersInheritedAccess) {
  if (UnderWine()) GTEST_SKIP() << "Wine builds security descriptors from Unix modes and keeps no DACL set";
  ScratchDir dir;
  // This file is never touched again. Its access list is the measure of what the folder gives a
  // new file, and the work file is compared with it at the end.
  dir.Write("fresh.txt", "");
  const std::wstring locked = dir.Write("locked.txt", "old").wstring();
  // Everyone may read it, and no one else may do anything.
  EXPLICIT_ACCESSW readers{};
  BuildExplicitAccessWithNameW(&readers, const_cast<wchar_t*>(L"EVERYONE"), GENERIC_READ, SET_ACCESS, NO_INHERITANCE);
  PACL readOnly = nullptr;
  // With no old list to merge into, the new one holds the single entry for EVERYONE. The protected
  // flag in the next call then keeps the folder's inheritable entries from being added to it.
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS), SetEntriesInAclW(1, &readers, nullptr, &readOnly));
  ASSERT_EQ(static_cast<DWORD>(ERROR_SUCCESS),
            SetNamedSecurityInfoW(const_cast<wchar_t*>(locked.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  readOnly, nullptr));
  // SetEntriesInAclW allocates the list and leaves it to the caller to free; the file has its own
  // copy by now.
  LocalFree(readOnly);

  WindowsHost host;
  const HostHandle directory = OpenScratch(host, dir);
  HostHandle work, holder, original, workRead;
  EntryStatus status;
  ASSERT_TRUE(host.CreateFile(directory, "ORVANDL.TMP", work, status).Ok());
  // The holder is taken while the creating handle is still open, so there is no moment at which
  // another run could open the work file for writing.
  ASSERT_TRUE(host.LockWorkFile(work, holder).Ok());
  host.Close(work);
  ASSERT_TRUE(host.OpenFile(directory, "locked.txt", OpenAccess::Read, original, status).Ok());
  ASSERT_TRUE(host.OpenFile(directory, "ORVANDL.TMP", OpenAccess::Read, workRead, status).Ok());
  HostAccess access;
  ASSERT_TRUE(host.ReadAccess(original, access).Ok());
  ASSERT_TRUE(host.TakeOverAccess(workRead, access).Ok());
  // The three opens above share one status. The work file was opened last, so the status handed
  // over here is its own; opening the original after it would pass the wrong file's.
  host.GiveBackWorkFile(workRead, status);
  host.Close(original);
  host.Close(workRead);
  // All three handles must be gone before the CreateFileW below, which shares nothing and would
  // otherwise meet a sharing violation instead of testing the access list.
  host.Close(holder);

  // Gives the access mask and the inherited mark of the entries, in list order. Accounts are not
  // compared. A failed read or an absent list gives an empty result.
  const auto aces = [](const std::filesystem::path& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<std::pair<DWORD, bool>> found;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) == ERROR_SUCCESS && dacl)
      for (DWORD index = 0; index < dacl->AceCount; ++index) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (GetAce(dacl, index, reinterpret_cast<void**>(&ace)))
          found.emplace_back(ace->Mask, (ace->Header.AceFlags & INHERITED_ACE) != 0);
      }
    // The list lies inside the descriptor's memory, so this waits until the masks have been copied
    // out. LocalFree accepts the null left by a failed read.
    LocalFree(descriptor);
    return found;
  };
  // Two failed reads would compare as equal, so an empty result is ruled out first.
  EXPECT_FALSE(aces(dir / "ORVANDL.TMP").empty());
  EXPECT_EQ(aces(dir / "fresh.txt"), aces(dir / "ORVANDL.TMP"));
  // Write access is the telling part: the list taken from locked.txt grants reading alone, and an
  // open that asks for GENERIC_WRITE would be refused under it.
  HANDLE again = CreateFileW((dir / "ORVANDL.TMP").c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, again);
  CloseHandle(again);
  host.Close(directory);
}

}  // namespace
}  // namespace orvandl
