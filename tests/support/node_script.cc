/*
 * Starts node with a pipe on its standard input and another on its output, and ties the process to
 * the life of a NodeScript. start() returns an object only once the child has printed its first
 * line; when that fails, the destructor of the unfinished object cleans up. The destructor closes
 * the child's input, waits, and kills the child if it outstays the limit. callControlPort() stands
 * apart from this: one blocking HTTP call on a new connection, which gives parsed JSON or an Error
 * that names the request.
 */
#include "node_script.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

extern char** environ;

namespace tw::test {
namespace {

constexpr auto kStartTimeLimit = std::chrono::seconds(30);
constexpr auto kStopTimeLimit = std::chrono::seconds(5);
// Request logs carry whole bodies (twice: text and base64).
constexpr std::uint64_t kControlAnswerLimitBytes = 256ull << 20;

namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The -1 makes a second call do nothing, so a number the system has since reused is not closed by
// mistake.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The fixture's first line on its standard output, within the time limit.
Result<std::string> readFirstLine(int fd) {
  // One deadline covers the whole line: each poll gets only the time left, so a child that
  // trickles bytes cannot stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeLimit;
  std::string line;
  char buffer[4096];
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error("the fixture did not report its ports in time");
    pollfd poller{fd, POLLIN, 0};
    const int ready = ::poll(&poller, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Error(errnoText("poll"));
    // The check at the top of the loop reports the timeout.
    if (ready == 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error(errnoText("read"));
    // End of file shows up only when no write end is open, which is why start() closes its own
    // copy of the child's end.
    if (got == 0) return Error("the fixture stopped before it was ready (see its standard error)");
    line.append(buffer, static_cast<std::size_t>(got));
  }
  // Text that arrived in the same read after the newline is dropped: "{}\nmore" gives "{}".
  return line.substr(0, line.find('\n'));
}

}  // namespace

Result<std::unique_ptr<NodeScript>> NodeScript::start(std::vector<std::string> arguments) {
  // argv[0] is the program's name by convention, so the script's path becomes argv[1]. The insert
  // must precede the loop below, which stores pointers into these strings.
  arguments.insert(arguments.begin(), "node");
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int toChild[2];
  int fromChild[2];
  // With O_CLOEXEC no other child inherits a copy of the write end, which would keep this child's
  // input open after the destructor closes ours. The dup2 copies made below do not carry the flag
  // and survive the exec.
  if (::pipe2(toChild, O_CLOEXEC) != 0) return Error(errnoText("pipe"));
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return Error(errnoText("pipe"));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);

  // The object takes both descriptors before the spawn result is checked, so the error return
  // closes them; pid_ is still -1 then and nothing is waited for.
  std::unique_ptr<NodeScript> child(new NodeScript());
  child->stdinFd_ = toChild[1];
  child->stdoutFd_ = fromChild[0];
  // posix_spawnp returns the error number instead of setting errno.
  if (spawned != 0) return Error(std::string("cannot start node: ") + std::strerror(spawned));
  child->pid_ = pid;

  auto line = readFirstLine(child->stdoutFd_);
  if (!line.ok()) return line.error();
  child->firstLine_ = std::move(*line);
  return child;
}

NodeScript::~NodeScript() {
  // This must come before the wait: the child takes the end of its input as the sign to stop, and
  // would otherwise run into the kill.
  closeFd(stdinFd_);
  if (pid_ > 0) {
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeLimit;
    int status = 0;
    // With WNOHANG, 0 means still running. The child's pid or -1 ends the loop, and a finished
    // child is reaped so that no zombie stays.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Kept open until the child is gone, so its last writes do not hit a broken pipe.
  closeFd(stdoutFd_);
}

Result<nlohmann::json> callControlPort(int port, std::string_view fixture, std::string_view method,
                                       std::string_view target, const std::string& body) {
  const std::string where = std::string(fixture) + " control " + std::string(method) + " " + std::string(target);
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"),
                               static_cast<unsigned short>(port)),
                 error);
  if (error) return Error(where + ": " + error.message());

  http::request<http::string_body> request{
      http::string_to_verb(boost::beast::string_view(method.data(), method.size())),
      boost::beast::string_view(target.data(), target.size()), 11};
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  request.body() = body;
  // Derives Content-Length from the body, so it has to follow the assignment.
  request.prepare_payload();
  http::write(socket, request, error);
  if (error) return Error(where + ": " + error.message());

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Beast's default limit for a response body is 8 MiB, which long request logs could exceed.
  parser.body_limit(kControlAnswerLimitBytes);
  http::read(socket, buffer, parser, error);
  if (error) return Error(where + ": " + error.message());
  // The whole reply is already in, so an error here is ignored.
  socket.shutdown(tcp::socket::shutdown_both, error);

  const auto& response = parser.get();
  auto json = nlohmann::json::parse(response.body(), nullptr, false);
  if (json.is_discarded()) return Error(where + ": answer is not JSON");
  if (response.result_int() != 200) {
    // {"error":"bad"} gives "bad" with its quotes, as dump() writes JSON; a reply without that key
    // is quoted whole.
    const std::string reason = json.is_object() && json.contains("error") ? json["error"].dump() : response.body();
    return Error(where + ": HTTP " + std::to_string(response.result_int()) + " " + reason);
  }
  return json;
}

}  // namespace tw::test
