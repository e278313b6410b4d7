/*
 * Passes file operations through to the real file system, except for the one step chosen at
 * construction, which reports an injected error. Folder, create and rename failures come from
 * FailingFileOps itself; createFile hands the same step on to a FailingFile, which wraps the real
 * file and fails its write, flush or close. Each error carries the step's name, so a test can tell
 * which step stopped the save.
 */
#include "tests/support/failing_file_ops.h"

namespace tw::testing {
namespace {

Error injected(FailingStep step) { return Error(std::string("injected failure: ") + stepName(step)); }

class FailingFile : public platform::WritableFile {
 public:
  FailingFile(std::unique_ptr<platform::WritableFile> real, FailingStep step)
      : real_(std::move(real)), step_(step) {}
  Status write(std::string_view bytes) override {
    if (step_ == FailingStep::write) {
      // Half the bytes reach the file: a torn temporary file.
      (void)real_->write(bytes.substr(0, bytes.size() / 2));
      return injected(step_);
    }
    return real_->write(bytes);
  }
  Status flush() override {
    if (step_ == FailingStep::flush) return injected(step_);
    return real_->flush();
  }
  Status close() override {
    // The real file is closed before the failure is reported, so it is not left open when its
    // temporary file is removed.
    Status closed = real_->close();
    if (step_ == FailingStep::close) return injected(step_);
    return closed;
  }

 private:
  std::unique_ptr<platform::WritableFile> real_;
  FailingStep step_;
};

}  // namespace

const char* stepName(FailingStep step) {
  switch (step) {
    case FailingStep::none: return "none";
    case FailingStep::makeFolders: return "makeFolders";
    case FailingStep::createFile: return "createFile";
    case FailingStep::write: return "write";
    case FailingStep::flush: return "flush";
    case FailingStep::close: return "close";
    case FailingStep::rename: return "rename";
    case FailingStep::flushFolder: return "flushFolder";
  }
  // Reached only by a value outside the enum, as the switch covers each named step.
  return "?";
}

Result<platform::ReadOutcome> FailingFileOps::readWhole(const std::filesystem::path& path,
                                                        std::string& contents) {
  return platform::systemFileOps().readWhole(path, contents);
}

Status FailingFileOps::makeFolders(const std::filesystem::path& folder) {
  if (step_ == FailingStep::makeFolders) return injected(step_);
  return platform::systemFileOps().makeFolders(folder);
}

Result<std::unique_ptr<platform::WritableFile>> FailingFileOps::createFile(
    const std::filesystem::path& path) {
  if (step_ == FailingStep::createFile) return injected(step_);
  auto file = platform::systemFileOps().createFile(path);
  if (!file) return file.error();
  // The file is wrapped whatever the step is; with a step that is not its own, the wrapper just
  // passes calls on.
  return std::unique_ptr<platform::WritableFile>(new FailingFile(std::move(*file), step_));
}

Status FailingFileOps::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Fails before the real rename, so the target keeps its old bytes.
  if (step_ == FailingStep::rename) return injected(step_);
  return platform::systemFileOps().rename(from, to);
}

Status FailingFileOps::remove(const std::filesystem::path& path) {
  // Removal is never made to fail, so clean-up after an injected failure still works.
  return platform::systemFileOps().remove(path);
}

Status FailingFileOps::flushFolder(const std::filesystem::path& folder) {
  // The folder is really flushed first; only the result is replaced.
  Status real = platform::systemFileOps().flushFolder(folder);
  if (step_ == FailingStep::flushFolder) return injected(step_);
  return real;
}

}  // namespace tw::testing
