// What saving a full workspace costs, at 4 MiB and at the largest workspace
// of ordinary use: the floor is sealing the record and replacing the file
// the way the state store does it, and nothing else; the POST sends the
// same workspace over loopback to the real server, which adds reading,
// checking and encoding the request. The ratio of the two medians says how
// much the server adds on top of the unavoidable work. The same POST beside
// an online service that never answers, with an inbox fetch waiting on it
// all the while, shows that nothing of the save waits for the service.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bench/host/workspace_document.h"
#include "host/backup/backup_folder.h"
#include "host/backup/backup_keeper.h"
#include "host/api/app.h"
#include "host/http/http_server.h"
#include "host/store/app_state.h"
#include "host/store/persistent_record.h"
#include "host/store/sealed_file.h"
#include "host/api/router.h"
#include "platform/file_ops.h"
#include "platform/platform.h"
#include "wire/json_wire.h"

namespace tw::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

// A workspace of 4 MiB less room for the request's envelope, and the
// largest of ordinary use.
constexpr std::size_t kFourMiBStateBytes = 4'194'304 - 64;
constexpr int kRepetitions = 15;

// Every per-user location points into one temporary folder, so the key and
// the state file are the benchmark's own and no user's data is touched.
class PrivateHome {
 public:
  PrivateHome() {
    std::random_device random;
    root_ = fs::temp_directory_path() /
            ("trackwell-bench-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(root_ / "home");
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("LOCALAPPDATA", (root_ / "localappdata").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ~PrivateHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

// The application and server as the executable runs them, on a free port.
class InProcessServer {
 public:
  bool start() {
    // As run() does before anything else.
    platform::keepLargeBuffersForReuse();
    auto app = newApp();
    if (!app) return fail("newApp: " + app.error().message());
    app_ = std::move(*app);
    app_->endProcess = [] {};
    auto server = HttpServer::listen("127.0.0.1", 0, makeRequestHandlers(*app_));
    if (!server) return fail(server.error().message());
    server_ = std::move(*server);
    app_->port = std::to_string(server_->port());
    serving_ = std::thread([this] { (void)server_->serve(1); });
    return true;
  }
  ~InProcessServer() {
    if (server_) server_->stop();
    if (serving_.joinable()) serving_.join();
  }
  unsigned short port() const { return server_->port(); }
  const std::string& csrf() const { return app_->csrf; }
  // The session the page's window holds: "trackwell_session=…".
  std::string session() const {
    const std::string cookie = app_->access.sessionCookie();
    return cookie.substr(0, cookie.find(';'));
  }
  std::int64_t rev() const { return app_->data.rev; }
  // Connects the account to a service at `endpoint`, in memory only; an
  // empty one disconnects.
  void connectAccount(const std::string& endpoint) {
    std::lock_guard lock(app_->mu);
    app_->data.account = endpoint.empty() ? AccountInfo{}
                                          : AccountInfo{endpoint, "tw_" + std::string(64, 'a'),
                                                        "t-" + std::string(24, 'a') + "@mail.test"};
  }

 private:
  static bool fail(const std::string& why) {
    std::fprintf(stderr, "state_save_bench: %s\n", why.c_str());
    return false;
  }
  std::unique_ptr<App> app_;
  std::unique_ptr<HttpServer> server_;
  std::thread serving_;
};

struct Workspace {
  std::string name;
  std::string state;
  tw::PersistentRecord record;  // what a save of `state` seals and writes
};

struct Setup {
  std::vector<Workspace> workspaces;
  fs::path floorFile;
  std::int64_t rev = 0;  // the revision the next POST sends
  InProcessServer server;
};

Setup* setup = nullptr;

// A service that takes connections and never answers, not even the TLS
// handshake: the client waits its whole time limit.
class SilentService {
 public:
  SilentService() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    accepting_ = std::thread([this] {
      for (;;) {
        tcp::socket socket(io_);
        beast::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec) return;
        std::lock_guard lock(mu_);
        held_.push_back(std::move(socket));
      }
    });
  }
  // Closing what it holds fails the waiting call at once.
  ~SilentService() {
    ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    beast::error_code ignored;
    acceptor_.close(ignored);
    accepting_.join();
    std::lock_guard lock(mu_);
    for (auto& socket : held_) socket.close(ignored);
  }
  std::string endpoint() const { return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::mutex mu_;
  std::vector<tcp::socket> held_;
  std::thread accepting_;
};

// Keeps one GET /api/events waiting on the service, asking again whenever
// an answer comes, until it goes.
class WaitingInboxFetch {
 public:
  WaitingInboxFetch() : socket_(io_) {
    beast::error_code ec;
    socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), setup->server.port()), ec);
    if (ec) return;
    fetching_ = std::thread([this] {
      const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" +
                                  std::to_string(setup->server.port()) + "\r\nCookie: " + setup->server.session() +
                                  "\r\n\r\n";
      beast::flat_buffer buffer;
      while (!stopping_) {
        beast::error_code ec;
        asio::write(socket_, asio::buffer(request), ec);
        if (ec) return;
        sent_ = true;
        http::response<http::string_body> response;
        http::read(socket_, buffer, response, ec);
        if (ec) return;
      }
    });
    while (!sent_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The fetch has reached the service before the first save goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~WaitingInboxFetch() {
    stopping_ = true;
    ::shutdown(socket_.native_handle(), SHUT_RDWR);
    if (fetching_.joinable()) fetching_.join();
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> sent_{false};
  std::thread fetching_;
};

void BM_SaveFloor(benchmark::State& state) {
  platform::FileOps& files = platform::systemFileOps();

  const Workspace& workspace = setup->workspaces[static_cast<std::size_t>(state.range(0))];
  const tw::RecordPieces pieces = tw::recordPieces(workspace.record);
  const auto views = pieces.views();
  for (auto _ : state) {
    // Seal chunk by chunk into the temporary file, flush it to the device,
    // close, rename over the state file, flush the folder.
    Status written = tw::writeSealedFile(files, setup->floorFile, views);
    if (!written) return state.SkipWithError(written.error().message().c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pieces.size()));
}

// The check POST /api/state runs on the workspace, alone: validating and
// compacting it in the pass that reads the server's view of it. The server
// runs it beside the sealing; this shows what it costs by itself.
void BM_SaveCheck(benchmark::State& state) {
  const Workspace& workspace = setup->workspaces[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    std::string compacted;
    AppState view;
    Status viewRead;
    wire::JsonCursor cursor(workspace.state);
    Status checked = cursor.compactValueWhileReading(
        compacted, nullptr,
        [&](wire::JsonCursor& value) -> Status {
          TW_TRY_ASSIGN(view, readAppState(value));
          return {};
        },
        viewRead);
    if (!checked || !viewRead) return state.SkipWithError("the workspace did not pass the check");
    benchmark::DoNotOptimize(view);
    benchmark::DoNotOptimize(compacted);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(workspace.state.size()));
}

// POST /api/state of the workspace, again and again, as the page sends it.
void postStateRepeatedly(benchmark::State& state) {
  asio::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), setup->server.port()), ec);
  if (ec) return state.SkipWithError(("connect: " + ec.message()).c_str());
  // As a browser sends: with the small last piece of a request held back
  // for an acknowledgement, the server's delayed one would add 40 ms to a
  // quarter of the saves, a cost of this client and not of the server.
  socket.set_option(tcp::no_delay(true), ec);
  if (ec) return state.SkipWithError(("no delay: " + ec.message()).c_str());
  beast::flat_buffer buffer;
  const std::string host = "127.0.0.1:" + std::to_string(setup->server.port());
  std::int64_t& rev = setup->rev;
  const Workspace& workspace = setup->workspaces[static_cast<std::size_t>(state.range(0))];

  for (auto _ : state) {
    // One keep-alive connection, as the page holds; the state is sent from
    // its own buffer so the client copies nothing per request.
    // Laid out as the page sends it.
    const std::string prefix = "{\"state\":";
    const std::string suffix = ",\"rev\":" + std::to_string(rev) + "}";
    // Each save with an identity of its own.
    char saveId[33];
    std::snprintf(saveId, sizeof saveId, "%016llx%016llx", static_cast<unsigned long long>(rev),
                  static_cast<unsigned long long>(state.range(0)) + 0x5a5a5a5a5a5a5a5aull);
    const std::string header =
        "POST /api/state HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + setup->server.session() +
        "\r\nX-Trackwell-CSRF: " + setup->server.csrf() + "\r\nX-Trackwell-Save: " + saveId +
        "\r\nContent-Type: application/json\r\nContent-Length: " +
        std::to_string(prefix.size() + workspace.state.size() + suffix.size()) + "\r\n\r\n";
    const std::vector<asio::const_buffer> request = {
        asio::buffer(header), asio::buffer(prefix), asio::buffer(workspace.state), asio::buffer(suffix)};
    asio::write(socket, request, ec);
    if (ec) return state.SkipWithError(("write: " + ec.message()).c_str());

    http::response<http::string_body> response;
    http::read(socket, buffer, response, ec);
    if (ec) return state.SkipWithError(("read: " + ec.message()).c_str());
    // The answer is the JSON line {"rev":N+1}.
    const std::string expected = "{\"rev\":" + std::to_string(rev + 1) + "}\n";
    if (response.result_int() != 200 || response.body() != expected) {
      return state.SkipWithError(("unexpected answer: " + response.body()).c_str());
    }
    ++rev;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(workspace.state.size()));
}

void BM_PostState(benchmark::State& state) { postStateRepeatedly(state); }

void BM_PostStateBesideSilentService(benchmark::State& state) {
  SilentService service;
  setup->server.connectAccount(service.endpoint());
  {
    WaitingInboxFetch fetch;
    postStateRepeatedly(state);
  }
  setup->server.connectAccount("");
}

// Backups of the largest workspace written one after the other, as the
// backup thread writes one, for as long as it lives.
class BackupsBeside {
 public:
  explicit BackupsBeside(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    thread_ = std::thread([this] {
      // As the backup thread runs.
      platform::lowerThisThreadPriority();
      auto key = deriveBackupKey("a passphrase", std::string(16, 's'), kBackupOpsLimit, kBackupMemLimitBytes);
      if (!key) return;
      const std::string& workspace = setup->workspaces[1].state;
      BackupTime at = backupClockNow();
      while (!stop_.load()) {
        auto written = writeVerifiedBackup(platform::systemFileOps(), folder_, *key, {workspace, nullptr, 1}, at);
        if (!written) return;
        ++written_;
        fs::remove(folder_ / written->file.name);
        at += std::chrono::seconds(1);
      }
    });
  }
  ~BackupsBeside() {
    stop_.store(true);
    thread_.join();
  }
  int written() const { return written_.load(); }

 private:
  fs::path folder_;
  std::atomic<bool> stop_{false};
  std::atomic<int> written_{0};
  std::thread thread_;
};

fs::path backupFolder;

// A save while a backup is being written beside it: the backup never takes
// the app lock while it writes, so only the machine's cores and disk are
// shared.
void BM_PostStateBesideBackup(benchmark::State& state) {
  BackupsBeside beside(backupFolder);
  postStateRepeatedly(state);
  state.counters["backups"] = beside.written();
}

// Disk flushes make single runs noisy; the median of many repetitions is
// what the comparison uses.
void medianOfRepetitions(benchmark::internal::Benchmark* run) {
  run->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->MinTime(1.0)
      ->Repetitions(kRepetitions)
      ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_SaveFloor)->Arg(0)->Arg(1)->Apply(medianOfRepetitions);
BENCHMARK(BM_SaveCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostState)->Arg(0)->Arg(1)->Apply(medianOfRepetitions);
BENCHMARK(BM_PostStateBesideSilentService)->Arg(0)->Apply(medianOfRepetitions);
BENCHMARK(BM_PostStateBesideBackup)->Arg(0)->Arg(1)->Apply(medianOfRepetitions);

// Shows the results as usual and keeps the medians of each size for the
// ratios.
class MedianKeeper : public benchmark::ConsoleReporter {
 public:
  explicit MedianKeeper(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      // "BM_SaveFloor/1/…": the size is the first argument.
      const std::string& args = run.run_name.args;
      const std::size_t size = args.empty() ? 0 : std::stoul(args);
      if (size >= std::size(floor)) continue;
      if (run.run_name.function_name == "BM_SaveFloor") floor[size] = run.GetAdjustedRealTime();
      if (run.run_name.function_name == "BM_PostState") post[size] = run.GetAdjustedRealTime();
      if (run.run_name.function_name == "BM_PostStateBesideSilentService") besideService[size] = run.GetAdjustedRealTime();
      if (run.run_name.function_name == "BM_PostStateBesideBackup") besideBackup[size] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double floor[2] = {0, 0};
  double post[2] = {0, 0};
  double besideService[2] = {0, 0};
  double besideBackup[2] = {0, 0};
};

}  // namespace
}  // namespace tw::bench

int main(int argc, char** argv) {
  using namespace tw::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  PrivateHome home;
  auto owned = std::make_unique<Setup>();
  setup = owned.get();
  setup->workspaces.push_back({"4 MiB", workspaceDocument(kFourMiBStateBytes), {}});
  setup->workspaces.push_back({"largest", largestWorkspaceDocument(), {}});
  setup->floorFile = home.root() / "floor" / "secure-state.bin";
  backupFolder = home.root() / "backups";
  if (!setup->server.start()) return 1;
  setup->rev = setup->server.rev();
  for (Workspace& workspace : setup->workspaces) {
    workspace.record.state = workspace.state;
    std::printf("%s workspace: %zu bytes (%.2f MiB), record %zu bytes\n", workspace.name.c_str(),
                workspace.state.size(), workspace.state.size() / 1048576.0,
                tw::encodeRecord(workspace.record).size());
  }
  std::printf("files under %s\n", home.root().c_str());

  // Colours only on a terminal, so logs stay plain text.
  MedianKeeper reporter(isatty(STDOUT_FILENO) != 0
                            ? benchmark::ConsoleReporter::OO_Defaults
                            : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (std::size_t n = 0; n < setup->workspaces.size(); ++n) {
    if (reporter.floor[n] <= 0 || reporter.post[n] <= 0) continue;
    std::printf("%s: median save floor %.2f ms, median POST /api/state %.2f ms, "
                "ratio POST/floor %.2f (aim: at most 1.20)\n",
                setup->workspaces[n].name.c_str(), reporter.floor[n], reporter.post[n],
                reporter.post[n] / reporter.floor[n]);
    if (reporter.besideService[n] > 0) {
      std::printf("%s: median POST /api/state beside a silent online service %.2f ms, "
                  "ratio to the floor %.2f (aim: as without it)\n",
                  setup->workspaces[n].name.c_str(), reporter.besideService[n],
                  reporter.besideService[n] / reporter.floor[n]);
    }
    if (reporter.besideBackup[n] > 0) {
      std::printf("%s: median POST /api/state while a backup is written beside it %.2f ms, "
                  "ratio POST/floor beside a backup %.2f\n",
                  setup->workspaces[n].name.c_str(), reporter.besideBackup[n],
                  reporter.besideBackup[n] / reporter.floor[n]);
    }
  }
  benchmark::Shutdown();
  return 0;
}
