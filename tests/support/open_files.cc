#include "open_files.h"

#include <string>
#include <system_error>

namespace tw::test {

std::size_t openReplacedFiles(const std::filesystem::path& path) {
  // Linux names a descriptor's file that is no longer in any folder by its
  // last path with " (deleted)" after it.
  const std::string replaced = path.string() + " (deleted)";
  std::size_t count = 0;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored).string() == replaced) ++count;
  }
  return count;
}

}  // namespace tw::test
