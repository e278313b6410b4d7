#pragma once
// The real file system with one chosen step made to fail, to show what a
// save leaves behind when the disk refuses it at that moment.

#include <memory>
#include <string>

#include "platform/file_ops.h"

namespace tw::testing {

enum class FailingStep { none, makeFolders, createFile, write, flush, close, rename, flushFolder };

class FailingFileOps : public platform::FileOps {
 public:
  explicit FailingFileOps(FailingStep step) : step_(step) {}

  Result<platform::ReadOutcome> readWhole(const std::filesystem::path& path,
                                          std::string& contents) override;
  Status makeFolders(const std::filesystem::path& folder) override;
  Result<std::unique_ptr<platform::WritableFile>> createFile(
      const std::filesystem::path& path) override;
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  Status remove(const std::filesystem::path& path) override;
  Status flushFolder(const std::filesystem::path& folder) override;

 private:
  FailingStep step_;
};

const char* stepName(FailingStep step);

}  // namespace tw::testing
