#include <fstream>
#include <string>

#include "common/path_text.h"
#include "platform/linux/environment.h"
#include "platform/platform.h"

namespace tw::platform {
namespace {

// The XDG_DOCUMENTS_DIR line of user-dirs.dirs, as xdg-user-dirs writes it:
// XDG_DOCUMENTS_DIR="$HOME/Documents". Only "$HOME/…" and absolute paths
// count; anything else is left to the ~/Documents fallback.
std::optional<std::filesystem::path> userDirsDocuments(const std::filesystem::path& config,
                                                       const std::string& home) {
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
  while (std::getline(in, line)) {
    if (!line.starts_with(kKey) || line.size() < kKey.size() + 1 || line.back() != '"') continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    if (!value.starts_with("/")) return std::nullopt;
    // A documents folder set to the home folder itself means "none".
    const auto withoutTrailingSlash = [](std::string path) {
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      return std::filesystem::path(path).lexically_normal();
    };
    if (withoutTrailingSlash(value) == withoutTrailingSlash(home)) return std::nullopt;
    return pathFromUtf8(value);
  }
  return std::nullopt;
}

}  // namespace

Result<std::filesystem::path> documentsFolder() {
  using detail::nonEmptyEnvironment;
  if (auto documents = nonEmptyEnvironment("XDG_DOCUMENTS_DIR")) {
    if (documents->starts_with("/")) return pathFromUtf8(*documents);
  }
  auto home = nonEmptyEnvironment("HOME");
  if (!home) return Error("neither $XDG_DOCUMENTS_DIR nor $HOME are defined");
  std::filesystem::path config = std::filesystem::path(*home) / ".config";
  if (auto xdg = nonEmptyEnvironment("XDG_CONFIG_HOME")) config = *xdg;
  if (auto named = userDirsDocuments(config, *home)) return *named;
  return pathFromUtf8(*home) / "Documents";
}

}  // namespace tw::platform
