// The Data Protection API seals the state file for the current Windows
// user. crypt32.dll is loaded on first use only, so a start that never
// touches the state file never loads it.

#include "common/workspace_limits.h"
#include "platform/platform.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

#include <wincrypt.h>

#include <cstdint>

namespace tw::platform {
namespace {

constexpr DWORD kUiForbidden = 1;  // CRYPTPROTECT_UI_FORBIDDEN: never a dialog
// A sealed record is the most this step is ever given or gives back.
constexpr std::size_t kOutputLimitBytes = kMaxProtectedBytes;

using ProtectFunction = BOOL(WINAPI*)(DATA_BLOB*, LPCWSTR, DATA_BLOB*, PVOID,
                                      CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
using UnprotectFunction = BOOL(WINAPI*)(DATA_BLOB*, LPWSTR*, DATA_BLOB*, PVOID,
                                        CRYPTPROTECT_PROMPTSTRUCT*, DWORD, DATA_BLOB*);
using LocalFreeFunction = HLOCAL(WINAPI*)(HLOCAL);

struct DataProtection {
  ProtectFunction protect = nullptr;
  UnprotectFunction unprotect = nullptr;
  LocalFreeFunction localFree = nullptr;
  DWORD bindError = 0;
};

template <class Function>
Function bind(HMODULE library, const char* name) {
  // Through void(*)() so that the cast from FARPROC is not a warning.
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

DataProtection bindDataProtection() {
  DataProtection functions;
  // Only from the system folder: a crypt32.dll placed beside the program
  // must never be the one that sees the user's data.
  HMODULE crypt32 = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (crypt32 == nullptr || kernel32 == nullptr) {
    functions.bindError = GetLastError();
    return functions;
  }
  functions.protect = bind<ProtectFunction>(crypt32, "CryptProtectData");
  functions.unprotect = bind<UnprotectFunction>(crypt32, "CryptUnprotectData");
  functions.localFree = bind<LocalFreeFunction>(kernel32, "LocalFree");
  if (!functions.protect || !functions.unprotect || !functions.localFree) {
    functions.bindError = GetLastError();
  }
  return functions;
}

const DataProtection& dataProtection() {
  static const DataProtection functions = bindDataProtection();
  return functions;
}

// Releases the system's output buffer on every path.
class OutputBlob {
 public:
  explicit OutputBlob(LocalFreeFunction localFree) : localFree_(localFree) {}
  OutputBlob(const OutputBlob&) = delete;
  OutputBlob& operator=(const OutputBlob&) = delete;
  ~OutputBlob() {
    if (blob.pbData != nullptr) localFree_(blob.pbData);
  }
  DATA_BLOB blob{};

 private:
  LocalFreeFunction localFree_;
};

}  // namespace

Result<std::string> protectBytes(std::string_view bytes, Direction direction) {
  if (bytes.empty()) return Error("empty data");
  // DATA_BLOB counts in 32 bits; anything near that is far past the limit.
  if (bytes.size() > UINT32_MAX) return Error("decrypted blob too large");

  const DataProtection& api = dataProtection();
  if (api.bindError != 0 || !api.protect) {
    return Error(detail::systemMessage(api.bindError));
  }

  DATA_BLOB input{static_cast<DWORD>(bytes.size()),
                  reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
  OutputBlob output(api.localFree);
  BOOL done = direction == Direction::protect
                  ? api.protect(&input, nullptr, nullptr, nullptr, nullptr,
                                kUiForbidden, &output.blob)
                  : api.unprotect(&input, nullptr, nullptr, nullptr, nullptr,
                                  kUiForbidden, &output.blob);
  if (!done) return Error(detail::systemMessage(GetLastError()));

  if (output.blob.cbData > kOutputLimitBytes) {
    return Error("decrypted blob too large");
  }
  return std::string(reinterpret_cast<const char*>(output.blob.pbData),
                     output.blob.cbData);
}

}  // namespace tw::platform
