/*
 * Saves a variable's old value before changing it and walks the saved values backwards on
 * destruction; isolateUserEnvironment goes through the same path, so its redirections are undone
 * too.
 */
#include "scoped_env.h"

#include <cstdlib>

namespace tw::test {

ScopedEnv::~ScopedEnv() {
  // A name changed twice has two records: going from A to B to C saves A, then B. Restoring B
  // first and A last ends on A.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

void ScopedEnv::remember(const std::string& name) {
  const char* old = std::getenv(name.c_str());
  // Copied at once, since a later setenv may invalidate getenv's pointer; nullopt keeps an unset
  // variable apart from an empty one.
  saved_.emplace_back(name, old == nullptr ? std::nullopt : std::optional<std::string>(old));
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

void isolateUserEnvironment(ScopedEnv& env, const std::filesystem::path& home) {
  const struct {
    const char* name;
    const char* folder;
  } kFolders[] = {
      {"HOME", "home"},
      {"LOCALAPPDATA", "localappdata"},
      {"XDG_CONFIG_HOME", "home/.config"},
      {"XDG_DATA_HOME", "home/.local/share"},
      {"XDG_CACHE_HOME", "home/.cache"},
      {"XDG_STATE_HOME", "home/.local/state"},
      {"XDG_RUNTIME_DIR", "runtime"},
  };
  for (const auto& entry : kFolders) {
    const auto folder = home / entry.folder;
    std::filesystem::create_directories(folder);
    env.set(entry.name, folder.string());
  }
  // The XDG rules demand mode 0700 for the runtime folder.
  std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
  // The Documents folder, where backups go by default, follows HOME.
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_DOCUMENTS_DIR", "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                           "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    env.unset(name);
  }
}

}  // namespace tw::test
