/*
 * Makes a uniquely named folder with mkdtemp and deletes the whole tree on destruction.
 */
#include "temp_dir.h"

#include <stdlib.h>

#include <cerrno>

#include <string>
#include <system_error>

namespace tw::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trackwell-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  // mkdtemp has overwritten the X's in place, so pattern now holds the real path.
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tw::test
