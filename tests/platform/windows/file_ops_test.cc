// The file steps of the state file's save and of the update's staged files,
// on the real Windows file system: each succeeds where it should, each
// failure leaves the file that was there before, and a file the program
// creates admits only the user it runs as.

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/update_files.h"
#include "windows_fixtures.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;

class WindowsFileOps : public ::testing::Test {
 protected:
  FileOps& files_ = systemFileOps();
  test::TempFolder root_;
};

void writeThrough(WritableFile& file, const std::string& bytes) {
  ASSERT_TRUE(file.write(bytes).ok());
  ASSERT_TRUE(file.flush().ok());
  ASSERT_TRUE(file.close().ok());
}

TEST_F(WindowsFileOps, WriteFlushAndReplaceInOneStep) {
  const fs::path target = root_.path() / "secure-state.bin";
  const fs::path temporary = root_.path() / "secure-state.bin.tmp";
  test::writeFile(target, "old");
  // A stray temporary file from an earlier failed save is simply replaced.
  test::writeFile(temporary, "stray and longer than the new content");

  auto file = files_.createFile(temporary);
  ASSERT_TRUE(file.ok()) << file.error().message();
  writeThrough(**file, std::string("new\0bytes", 9));
  Status renamed = files_.rename(temporary, target);
  ASSERT_TRUE(renamed.ok()) << renamed.error().message();
  EXPECT_TRUE(files_.flushFolder(root_.path()).ok());

  std::string contents;
  auto read = files_.readWhole(target, contents);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, ReadOutcome::found);
  EXPECT_EQ(contents, std::string("new\0bytes", 9));
  EXPECT_FALSE(fs::exists(temporary));
}

// The user this process runs as, in the SID's string form.
std::string currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "no token";
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  const bool got = size != 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  if (!got) return "no token user";
  char* text = nullptr;
  if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) return "no SID text";
  std::string sid = text;
  LocalFree(text);
  return sid;
}

// The file's access list as the system reports it, in the security
// descriptor language: "D:P(A;;FA;;;<SID>)" is a protected list with one
// entry, full file access allowed to that SID.
std::string accessList(const fs::path& path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                           nullptr, &list, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return "GetNamedSecurityInfoW failed: " + std::to_string(code);
  char* text = nullptr;
  std::string result = "no text";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

// Wine keeps no access list of its own for a file: it turns the one given
// at creation into the Unix mode bits and reports one made from those bits,
// never protected, always with full access for SYSTEM beside the owner's
// entry, and with an entry for everyone when the "other" bits allow
// anything. Under Wine the test sees the list the bits of an owner-only
// file make; on Windows, the list itself.
bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string ownerOnlyList(const std::string& user) {
  return underWine() ? "D:(A;;FA;;;SY)(A;;FA;;;" + user + ")" : "D:P(A;;FA;;;" + user + ")";
}

// Gives the folder an access list whose entries every new file inherits:
// one for the user and one that lets everyone read.
void shareWithEveryone(const fs::path& folder, const std::string& user) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::string text = "D:(A;OICI;FA;;;" + user + ")(A;OICI;FR;;;WD)";
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &descriptor,
                                                                    nullptr));
  const BOOL set = SetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, descriptor);
  LocalFree(descriptor);
  ASSERT_TRUE(set) << GetLastError();
}

TEST_F(WindowsFileOps, CreatedFilesAdmitOnlyTheUserWhateverTheFolderHandsOn) {
  const std::string user = currentUserSid();
  ASSERT_EQ(user.rfind("S-1-", 0), 0u) << user;
  const std::string ownerOnly = ownerOnlyList(user);
  shareWithEveryone(root_.path(), user);

  // What any other file made here gets lets everyone read: the folder's
  // entries on Windows, the usual umask's bits under Wine.
  const fs::path plain = root_.path() / "plain.txt";
  test::writeFile(plain, "plain");
  EXPECT_NE(accessList(plain).find(";;;WD)"), std::string::npos) << accessList(plain);

  const fs::path created = root_.path() / "created.tmp";
  auto file = files_.createFile(created);
  ASSERT_TRUE(file.ok()) << file.error().message();
  writeThrough(**file, "secret");
  EXPECT_EQ(accessList(created), ownerOnly);

  // A file replaced whole (the state file, the launch secret) carries the
  // new file's list across the rename, whatever the old one had.
  const fs::path replaced = root_.path() / "launch-secret";
  test::writeFile(replaced, "old and shared");
  ASSERT_NE(accessList(replaced), ownerOnly);
  Status written = replaceFileWhole(files_, replaced, "new");
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(accessList(replaced), ownerOnly);
  EXPECT_FALSE(fs::exists(root_.path() / "launch-secret.tmp"));

  // The user still reads and replaces it.
  std::string contents;
  auto read = files_.readWhole(replaced, contents);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(contents, "new");
  written = replaceFileWhole(files_, replaced, "newer");
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(test::readFile(replaced), "newer");
  EXPECT_EQ(accessList(replaced), ownerOnly);
}

TEST_F(WindowsFileOps, MissingFilesAndFoldersAreNoError) {
  std::string contents = "left over";
  for (const fs::path& path : {root_.path() / "none.bin", root_.path() / "no folder" / "none.bin"}) {
    auto read = files_.readWhole(path, contents);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(*read, ReadOutcome::missing);
    EXPECT_EQ(contents, "");
  }
}

TEST_F(WindowsFileOps, MakesNestedFoldersAndRefusesAFileInTheWay) {
  const fs::path nested = root_.path() / "a" / "b c" / "Trackwell";
  ASSERT_TRUE(files_.makeFolders(nested).ok());
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(files_.makeFolders(nested).ok()) << "an existing folder is fine";

  test::writeFile(root_.path() / "file", "x");
  Status blocked = files_.makeFolders(root_.path() / "file" / "Trackwell");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message().rfind("mkdir ", 0), 0u) << blocked.error().message();
}

TEST_F(WindowsFileOps, FailuresNameTheStepAndThePathAndKeepTheOldFile) {
  const fs::path target = root_.path() / "secure-state.bin";
  test::writeFile(target, "old");

  auto intoMissingFolder = files_.createFile(root_.path() / "missing" / "x.tmp");
  ASSERT_FALSE(intoMissingFolder.ok());
  EXPECT_EQ(intoMissingFolder.error().message().rfind("open ", 0), 0u) << intoMissingFolder.error().message();

  Status fromMissing = files_.rename(root_.path() / "gone.tmp", target);
  ASSERT_FALSE(fromMissing.ok());
  EXPECT_EQ(fromMissing.error().message().rfind("rename ", 0), 0u) << fromMissing.error().message();
  EXPECT_EQ(test::readFile(target), "old");

  // A folder standing where the file should go cannot be replaced.
  const fs::path folderTarget = root_.path() / "a folder";
  fs::create_directory(folderTarget);
  test::writeFile(root_.path() / "new.tmp", "new");
  Status ontoFolder = files_.rename(root_.path() / "new.tmp", folderTarget);
  ASSERT_FALSE(ontoFolder.ok());
  EXPECT_TRUE(fs::is_directory(folderTarget));
  EXPECT_EQ(test::readFile(root_.path() / "new.tmp"), "new");

  Status removeMissing = files_.remove(root_.path() / "gone.tmp");
  ASSERT_FALSE(removeMissing.ok());
  EXPECT_EQ(removeMissing.error().message().rfind("remove ", 0), 0u) << removeMissing.error().message();
}

TEST_F(WindowsFileOps, StagedProgramFilesAreWrittenReadAndRemoved) {
  const fs::path staged = root_.path() / "Trackwell.update.exe.downloading";
  test::writeFile(staged, "an older and longer download");
  auto file = createFileWithPermissions(staged, 0600);
  ASSERT_TRUE(file.ok()) << file.error().message();
  writeThrough(**file, "MZ new program");

  auto whole = readWholeFile(staged);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(*whole, "MZ new program");
  auto first = readFirstBytes(staged, 2);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, "MZ");

  const fs::path target = root_.path() / "Trackwell.update.exe";
  test::writeFile(target, "previous update");
  ASSERT_TRUE(renameReplacing(staged, target).ok());
  EXPECT_EQ(test::readFile(target), "MZ new program");

  ASSERT_TRUE(removeFile(target).ok());
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(removeFile(target).ok()) << "a file already gone is no error";

  auto missing = readWholeFile(target);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("open ", 0), 0u) << missing.error().message();
  EXPECT_EQ(executableSystemName(), "Windows");
}

}  // namespace
}  // namespace tw::platform
