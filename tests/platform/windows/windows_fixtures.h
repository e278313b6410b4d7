#pragma once
// Shared by the Windows platform tests: throwaway folders, environment
// changes undone after each test, whole files, and the argument echo.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::test {

// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
 public:
  TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Changes to the process environment (through the Windows calls the product
// reads it with), put back in reverse order.
class EnvironmentScope {
 public:
  EnvironmentScope() = default;
  EnvironmentScope(const EnvironmentScope&) = delete;
  EnvironmentScope& operator=(const EnvironmentScope&) = delete;
  ~EnvironmentScope();
  void set(const std::wstring& name, const std::wstring& value);
  void unset(const std::wstring& name);

 private:
  void remember(const std::wstring& name);
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

std::optional<std::wstring> environmentValue(const std::wstring& name);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

// The echo program (argument_echo.exe) beside the test program.
std::filesystem::path argumentEcho();

// Waits up to 20 s for a file to appear whole (the echo writes a temporary
// file and renames it); no value when it never does.
std::optional<std::string> waitForFile(const std::filesystem::path& path);

}  // namespace tw::test
