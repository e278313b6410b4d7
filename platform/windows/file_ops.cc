#include "platform/file_ops.h"

#include <algorithm>
#include <vector>

#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"
#include "platform/windows/win32_writable_file.h"

namespace tw::platform {
namespace {

namespace fs = std::filesystem;
using detail::fileError;
using detail::systemMessage;
using detail::utf8Path;

// What a SECURITY_ATTRIBUTES for a new file points at, kept together for the
// call that uses it: an access list with one entry, full access for the user
// this process runs as, protected so that nothing of the folder's list (its
// administrators, a shared folder's everyone) is inherited.
struct OwnerOnlyAccess {
  std::vector<unsigned char> user;
  std::vector<unsigned char> list;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};
};

Status describeOwnerOnlyAccess(OwnerOnlyAccess& access, const fs::path& path) {
  const auto failed = [&path](DWORD code) {
    return Error("open " + utf8Path(path) + ": the owner-only access list: " + systemMessage(code));
  };
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return failed(GetLastError());
  DWORD size = 0;
  (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  access.user.resize(size);
  const bool haveUser = size != 0 && GetTokenInformation(token, TokenUser, access.user.data(), size, &size);
  const DWORD userCode = GetLastError();
  CloseHandle(token);
  if (!haveUser) return failed(userCode);
  PSID sid = reinterpret_cast<TOKEN_USER*>(access.user.data())->User.Sid;

  // The ACE's SidStart field is the first DWORD of the SID it holds.
  const DWORD listSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
  access.list.resize((listSize + sizeof(DWORD) - 1) & ~(sizeof(DWORD) - 1));
  PACL list = reinterpret_cast<PACL>(access.list.data());
  if (!InitializeAcl(list, static_cast<DWORD>(access.list.size()), ACL_REVISION) ||
      !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !InitializeSecurityDescriptor(&access.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&access.descriptor, TRUE, list, FALSE) ||
      !SetSecurityDescriptorControl(&access.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return failed(GetLastError());
  }
  access.attributes.nLength = sizeof access.attributes;
  access.attributes.lpSecurityDescriptor = &access.descriptor;
  access.attributes.bInheritHandle = FALSE;
  return {};
}

class Win32FileOps final : public FileOps {
 public:
  Result<ReadOutcome> readWhole(const fs::path& path, std::string& contents) override {
    contents.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
        return ReadOutcome::missing;
      }
      return fileError("open", path, code);
    }
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
      contents.reserve(static_cast<std::size_t>(size.QuadPart));
    }
    char buffer[65536];
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        contents.clear();
        return fileError("read", path, code);
      }
      if (got == 0) break;
      contents.append(buffer, got);
    }
    CloseHandle(file);
    return ReadOutcome::found;
  }

  // New folders inherit the access list of the user's profile folder, which
  // already admits only the user (and the system and administrators).
  Status makeFolders(const fs::path& folder) override {
    fs::path prefix;
    for (const fs::path& part : folder) {
      prefix /= part;
      if (prefix.relative_path().empty() || part.empty()) continue;
      const DWORD attributes = GetFileAttributesW(prefix.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        continue;
      }
      if (CreateDirectoryW(prefix.c_str(), nullptr)) continue;
      const DWORD code = GetLastError();
      if (code == ERROR_ALREADY_EXISTS) {
        return fileError("mkdir", prefix, ERROR_DIRECTORY);
      }
      return fileError("mkdir", prefix, code);
    }
    return {};
  }

  Result<std::unique_ptr<WritableFile>> createFile(const fs::path& path) override {
    // DeleteFileW removes a symbolic link itself, never its target.
    if (!DeleteFileW(path.c_str())) {
      // A missing folder is the open's failure to report, as on Linux.
      const DWORD code = GetLastError();
      if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return fileError("remove", path, code);
    }
    OwnerOnlyAccess access;
    TW_TRY(describeOwnerOnlyAccess(access, path));
    // CREATE_NEW fails on anything that appears at the path in the meantime,
    // a link included, so the file is always made fresh, with the access list
    // given here (a rename keeps it).
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &access.attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fileError("open", path, GetLastError());
    return std::unique_ptr<WritableFile>(std::make_unique<detail::Win32WritableFile>(file, path));
  }

  // holdOpen stays the default, holding nothing: MoveFileEx cannot replace
  // a file that is open.
  Status rename(const fs::path& from, const fs::path& to) override {
    // Write-through: the call returns only once the move is on the disk, so
    // the folder needs no flush of its own afterwards.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD code = GetLastError();
      return Error("rename " + utf8Path(from) + " " + utf8Path(to) + ": " +
                   systemMessage(code));
    }
    return {};
  }

  Status remove(const fs::path& path) override {
    if (!DeleteFileW(path.c_str())) return fileError("remove", path, GetLastError());
    return {};
  }

  Status flushFolder(const fs::path&) override { return {}; }

  Result<ReadOutcome> listFolder(const fs::path& folder, std::vector<FolderEntry>& entries) override {
    entries.clear();
    WIN32_FIND_DATAW found{};
    const fs::path pattern = folder / L"*";
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND) return ReadOutcome::found;  // an empty folder
      if (code == ERROR_PATH_NOT_FOUND || code == ERROR_DIRECTORY || code == ERROR_NOT_READY ||
          code == ERROR_INVALID_DRIVE) {
        return ReadOutcome::missing;
      }
      return fileError("open", folder, code);
    }
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      FolderEntry entry;
      entry.name = detail::toUtf8(name);
      entry.isFile = (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
      entry.sizeBytes = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      entries.push_back(std::move(entry));
    } while (FindNextFileW(search, &found));
    const DWORD code = GetLastError();
    FindClose(search);
    if (code != ERROR_NO_MORE_FILES) return fileError("read", folder, code);
    return ReadOutcome::found;
  }

  Result<ReadOutcome> readStart(const fs::path& path, std::size_t maxBytes, std::string& contents) override {
    contents.clear();
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return ReadOutcome::missing;
      return fileError("open", path, code);
    }
    contents.resize(maxBytes);
    std::size_t got = 0;
    while (got < maxBytes) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(maxBytes - got, 1u << 20));
      if (!ReadFile(file, contents.data() + got, want, &n, nullptr)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        contents.clear();
        return fileError("read", path, code);
      }
      if (n == 0) break;
      got += n;
    }
    CloseHandle(file);
    contents.resize(got);
    return ReadOutcome::found;
  }
};

}  // namespace

FileOps& systemFileOps() {
  static Win32FileOps ops;
  return ops;
}

}  // namespace tw::platform
