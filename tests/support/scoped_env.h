#pragma once
// Environment changes for one test: the product reads its settings only from
// the environment, so tests steer it there and put everything back after.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::test {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);

  // Old values, first change first; restored in reverse.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points HOME, LOCALAPPDATA and the XDG folders into home, and drops the
// session bus and every proxy variable, so a test never reaches a real
// user's data or an outside proxy.
void isolateUserEnvironment(ScopedEnv& env, const std::filesystem::path& home);

}  // namespace tw::test
