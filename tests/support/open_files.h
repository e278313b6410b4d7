#pragma once
// What this process still holds open, as Linux shows it in /proc/self/fd.

#include <cstddef>
#include <filesystem>

namespace tw::test {

// Descriptors of this process still open on a file that stood at `path`
// until it was replaced or removed.
std::size_t openReplacedFiles(const std::filesystem::path& path);

}  // namespace tw::test
