// The DOS layer's decisions on answers that a host gives only where no test can go (a working
// folder on no drive, a file stored encrypted), through this host's own primitives on real folders
// with those answers changed: the decisions are checked on every host, only the host calls that
// give such answers wait for a machine that has them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "HostDos.h"
#include "HostServices.h"
#include "HostWrapper.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<HostPrimitives> RealHost() {
  char* argv[] = {const_cast<char*>("orvandl"), nullptr};
  return MakeHostPrimitives(1, argv);
}

// A host on which the host names in Encrypted are stored encrypted, and which can make a work file
// so when CanEncrypt is set.
class EncryptingHost : public HostWrapper {
 public:
  EncryptingHost(bool canEncrypt, std::set<std::string>& encrypted)
      : HostWrapper(RealHost()), CanEncrypt(canEncrypt), Encrypted(encrypted) {}

  DosStatus StatusAt(HostHandle directory, const std::string& name, EntryStatus& status) override {
    const DosStatus looked = Inner->StatusAt(directory, name, status);
    status.Encrypted = Encrypted.count(name) != 0;
    return looked;
  }
  DosStatus OpenFile(HostHandle directory, const std::string& name, OpenAccess access, HostHandle& file,
                     EntryStatus& opened) override {
    const DosStatus status = Inner->OpenFile(directory, name, access, file, opened);
    opened.Encrypted = Encrypted.count(name) != 0;
    return status;
  }
  DosStatus CreateEncryptedFile(HostHandle directory, const std::string& name, HostHandle& file,
                                EntryStatus& made) override {
    if (!CanEncrypt) return HostWrapper::CreateEncryptedFile(directory, name, file, made);
    const DosStatus status = Inner->CreateFile(directory, name, file, made);
    if (status.Ok()) Encrypted.insert(name);
    made.Encrypted = status.Ok();
    return status;
  }
  DosStatus CreateFile(HostHandle directory, const std::string& name, HostHandle& file, EntryStatus& made) override {
    Encrypted.erase(name);
    return Inner->CreateFile(directory, name, file, made);
  }
  // A replacement moves the work file's host name to the original's, by exchange or by rename.
  DosStatus Exchange(HostHandle directory, const std::string& name, HostHandle otherDirectory,
                     const std::string& otherName, bool& supported) override {
    const DosStatus status = Inner->Exchange(directory, name, otherDirectory, otherName, supported);
    if (status.Ok() && Encrypted.count(name) != Encrypted.count(otherName)) {
      const bool first = Encrypted.erase(name) != 0;
      if (first) Encrypted.insert(otherName);
      else Encrypted.erase(otherName), Encrypted.insert(name);
    }
    return status;
  }
  DosStatus RenameOver(HostHandle fromDirectory, const std::string& from, HostHandle toDirectory,
                       const std::string& to) override {
    const DosStatus status = Inner->RenameOver(fromDirectory, from, toDirectory, to);
    if (status.Ok()) {
      if (Encrypted.erase(from)) Encrypted.insert(to);
      else Encrypted.erase(to);
    }
    return status;
  }
  DosStatus Remove(HostHandle directory, const std::string& name) override {
    const DosStatus status = Inner->Remove(directory, name);
    if (status.Ok()) Encrypted.erase(name);
    return status;
  }

 private:
  bool CanEncrypt;
  std::set<std::string>& Encrypted;
};

// Runs inside a fresh scratch folder, the working directory for the test, through services over
// the host that the test makes.
class HostDecisionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = fs::current_path();
    fs::current_path(Dir.Path());
  }
  void TearDown() override { fs::current_path(Previous); }

  // The DOS path of a name in the scratch folder, as these services see it: another run's aliases
  // may differ, with other tests' folders beside this one.
  static std::string Dos(DosServices& files, std::string_view name) { return Dos(files, files.CurrentDrive(), name); }
  static std::string Dos(DosServices& files, std::uint8_t drive, std::string_view name) {
    std::string here;
    EXPECT_TRUE(files.CurrentDirectory(drive, here).Ok());
    return std::string{static_cast<char>('A' + drive), ':', '\\'} + here + (here.empty() ? "" : "\\") +
           std::string(name);
  }
  static std::string ReadAll(DosServices& files, const std::string& path) {
    DosHandle handle = 0;
    if (!files.Open(path, OpenAccess::Read, handle).Ok()) return "(open failed)";
    std::string bytes;
    std::uint8_t block[512];
    std::uint16_t moved = 0;
    while (files.Read(handle, block, sizeof block, moved).Ok() && moved > 0)
      bytes.append(reinterpret_cast<const char*>(block), moved);
    EXPECT_TRUE(files.Close(handle).Ok());
    return bytes;
  }
  static DosStatus WriteWorkFile(DosServices& files, const std::string& path, std::string_view bytes) {
    DosHandle handle = 0;
    if (const DosStatus created = files.Create(path, handle); !created.Ok()) return created;
    std::uint16_t moved = 0;
    files.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint16_t>(bytes.size()),
                moved);
    return files.Close(handle);
  }

  ScratchDir Dir;
  fs::path Previous;
};

// PowerShell on \\server\share, or a program started there: the host has no drive to give.
TEST_F(HostDecisionsTest, AWorkingFolderOnNoDriveIsNoDriveAndNoneStandsForIt) {
  struct NetworkFolder : HostWrapper {
    NetworkFolder() : HostWrapper(RealHost()) {}
    std::uint8_t CurrentDrive() override { return NoDrive; }
  };
  Dir.Write("t.txt", "foo\r\n");
  const std::uint8_t drive = RealHost()->CurrentDrive();
  HostDos network(std::make_unique<NetworkFolder>());
  EXPECT_EQ(0xFF, network.CurrentDrive());
  EXPECT_EQ(DosCode::InvalidDrive, network.DriveFreeSpace(0xFF).Code);
  std::string here;
  EXPECT_EQ(DosCode::InvalidDrive, network.CurrentDirectory(0xFF, here).Code);
  // A path that names its drive is the user's own choice and leads where it says.
  EXPECT_EQ("foo\r\n", ReadAll(network, Dos(network, drive, "T.TXT")));
}

TEST_F(HostDecisionsTest, AWorkFileForAnEncryptedOriginalIsMadeEncryptedAndTakesItsPlace) {
  Dir.Write("secret.txt", "old\r\n");
  Dir.Write("plain.txt", "old\r\n");
  std::set<std::string> encrypted{"secret.txt"};
  HostDos files(std::make_unique<EncryptingHost>(true, encrypted));
  const std::string work = Dos(files, "ORVANDL.TMP");
  for (const char* name : {"SECRET.TXT", "PLAIN.TXT"}) {
    SCOPED_TRACE(name);
    const bool secret = std::string_view(name) == "SECRET.TXT";
    ReadAll(files, Dos(files, name));
    ASSERT_TRUE(WriteWorkFile(files, work, "new\r\n").Ok());
    EXPECT_EQ(secret, encrypted.count("ORVANDL.TMP") != 0);
    ASSERT_TRUE(files.Replace(work, Dos(files, name)).Ok());
    EXPECT_EQ("new\r\n", Dir.Read(secret ? "secret.txt" : "plain.txt"));
  }
  EXPECT_EQ(std::set<std::string>{"secret.txt"}, encrypted);
}

// Where the host cannot encrypt a new file, the content is never written in plain text: nothing
// is made at all.
TEST_F(HostDecisionsTest, AnEncryptedOriginalGetsNoWorkFileWhereNoneCanBeEncrypted) {
  Dir.Write("secret.txt", "old\r\n");
  std::set<std::string> encrypted{"secret.txt"};
  HostDos files(std::make_unique<EncryptingHost>(false, encrypted));
  ReadAll(files, Dos(files, "SECRET.TXT"));
  EXPECT_EQ(DosCode::AccessDenied, WriteWorkFile(files, Dos(files, "ORVANDL.TMP"), "new\r\n").Code);
  EXPECT_FALSE(fs::exists(Dir / "ORVANDL.TMP"));
  EXPECT_EQ("old\r\n", Dir.Read("secret.txt"));
}

// A plain leftover is made afresh for an encrypted original; and a work file stored otherwise
// than its original never takes its place, either way round.
TEST_F(HostDecisionsTest, AWorkFileStoredOtherwiseThanItsOriginalIsNeitherReusedNorPutInItsPlace) {
  Dir.Write("secret.txt", "old\r\n");
  Dir.Write("plain.txt", "old\r\n");
  Dir.Write("ORVANDL.TMP", "leftover\r\n");
  std::set<std::string> encrypted{"secret.txt"};
  HostDos files(std::make_unique<EncryptingHost>(true, encrypted));
  const std::string work = Dos(files, "ORVANDL.TMP");
  ReadAll(files, Dos(files, "SECRET.TXT"));
  ASSERT_TRUE(WriteWorkFile(files, work, "new\r\n").Ok());
  EXPECT_EQ(1u, encrypted.count("ORVANDL.TMP"));
  ReadAll(files, Dos(files, "PLAIN.TXT"));
  EXPECT_EQ(DosCode::AccessDenied, files.Replace(work, Dos(files, "PLAIN.TXT")).Code);

  ASSERT_TRUE(WriteWorkFile(files, work, "new\r\n").Ok());
  EXPECT_EQ(0u, encrypted.count("ORVANDL.TMP"));
  ReadAll(files, Dos(files, "SECRET.TXT"));
  EXPECT_EQ(DosCode::AccessDenied, files.Replace(work, Dos(files, "SECRET.TXT")).Code);
  EXPECT_EQ("old\r\n", Dir.Read("secret.txt"));
  EXPECT_EQ("old\r\n", Dir.Read("plain.txt"));
  EXPECT_EQ("new\r\n", Dir.Read("ORVANDL.TMP"));
}

}  // namespace
}  // namespace orvandl
