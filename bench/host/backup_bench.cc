// What an automatic backup costs at the largest workspace of ordinary use
// (about 26 MiB): sealing it, writing and flushing the file, renaming it
// into place, then reading it back and opening it whole, as every backup
// is before it counts; and the key derivation a passphrase costs. Aims:
// each under a second.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "bench/host/workspace_document.h"
#include "host/backup/backup_file.h"
#include "host/backup/backup_folder.h"
#include "host/backup/backup_keeper.h"
#include "platform/file_ops.h"

namespace tw::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRepetitions = 10;

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("trackwell-backup-bench-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~TemporaryFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_DeriveBackupKey(benchmark::State& state) {
  for (auto _ : state) {
    auto key = newBackupKey("a passphrase an artist would pick");
    if (!key) state.SkipWithError(key.error().message().c_str());
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveBackupKey)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

void BM_WriteAndVerifyLargestBackup(benchmark::State& state) {
  static const std::string workspace = largestWorkspaceDocument();
  static const auto key = newBackupKey("a passphrase an artist would pick");
  TemporaryFolder folder;
  const std::optional<std::vector<std::string>> acked = std::vector<std::string>(3000, "event-id-of-ordinary-length");
  BackupTime now = backupClockNow();
  for (auto _ : state) {
    auto written = writeVerifiedBackup(platform::systemFileOps(), folder.path(), *key, {workspace, &acked, 1}, now);
    if (!written) {
      state.SkipWithError(written.error().message().c_str());
      break;
    }
    state.PauseTiming();
    fs::remove(folder.path() / written->file.name);
    now += std::chrono::seconds(1);
    state.ResumeTiming();
  }
  state.counters["workspace_MiB"] = static_cast<double>(workspace.size()) / 1'048'576;
}
BENCHMARK(BM_WriteAndVerifyLargestBackup)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tw::bench

BENCHMARK_MAIN();
