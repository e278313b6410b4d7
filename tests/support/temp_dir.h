#pragma once
// A fresh folder under the system's temporary folder, removed with
// everything in it when the object goes.

#include <filesystem>

namespace tw::test {

class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tw::test
