/*
 * Gives tests a folder of their own and lets them change environment variables, with both undone
 * by destructors, so an early return from a failed assertion still cleans up. Each environment
 * change first records the current value, and the records are replayed backwards at the end. The
 * file helpers work on exact bytes and throw on failure, while waiting for a file reports a
 * timeout as no value.
 */
#include "windows_fixtures.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tw::test {

TempFolder::TempFolder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, base);
  if (length == 0) throw std::runtime_error("GetTempPathW failed");
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        std::filesystem::path(base) / (L"trackwell-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                       std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt));
    // Creation fails when the name already exists, so success proves the folder is new. The
    // attempt number separates folders made within one clock tick.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::optional<std::wstring> environmentValue(const std::wstring& name) {
  const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
  // The size counts the terminating null: an unset variable gives 0, an empty one 1, so the two
  // stay distinct. For "abc" the size is 4 and the second call returns 3, which trims the null.
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

EnvironmentScope::~EnvironmentScope() {
  // A name changed twice has two records; going backwards applies the oldest last, which is the
  // value from before the scope.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
  }
}

void EnvironmentScope::remember(const std::wstring& name) { saved_.emplace_back(name, environmentValue(name)); }

void EnvironmentScope::set(const std::wstring& name, const std::wstring& value) {
  remember(name);
  SetEnvironmentVariableW(name.c_str(), value.c_str());
}

void EnvironmentScope::unset(const std::wstring& name) {
  remember(name);
  SetEnvironmentVariableW(name.c_str(), nullptr);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path argumentEcho() {
  wchar_t self[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  return std::filesystem::path(std::wstring(self, length)).parent_path() / L"argument_echo.exe";
}

std::optional<std::string> waitForFile(const std::filesystem::path& path) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    std::error_code error;
    // The error code overload makes a failed check count as not there yet, so polling goes on.
    if (std::filesystem::exists(path, error)) return readFile(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace tw::test
