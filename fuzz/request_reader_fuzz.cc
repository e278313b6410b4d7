// The whole request reader fed as bytes: each input is written to the real
// server over a loopback connection, which is then half-closed, and the
// reply is read until the server closes. Sanitizers in the server's own
// threads report what the reader does wrong with the bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "host/http/http_server.h"
#include "host/http/page_handler.h"

namespace {

using namespace std::chrono_literals;

struct Served {
  std::unique_ptr<tw::HttpServer> server;
  std::thread thread;
  unsigned short port = 0;
};

Served& served() {
  static Served* instance = [] {
    auto* s = new Served;
    tw::RequestHandlers handlers;
    handlers.answerNow = [](const tw::HttpRequest& request) -> std::optional<tw::HttpResponse> {
      if (request.path.starts_with("/api/")) return std::nullopt;
      return tw::pageResponse("18765", request);
    };
    handlers.answerLocked = [](const tw::HttpRequest& request) {
      return tw::plainTextResponse(200, std::to_string(request.body.size()));
    };
    // Short time limits, so an input that stalls costs little.
    tw::ServerLimits limits;
    limits.headerReadTime = 500ms;
    limits.requestReadTime = 1s;
    limits.responseWriteTime = 2s;
    limits.idleTime = 1s;
    limits.lingerTime = 200ms;
    auto listening = tw::HttpServer::listen("127.0.0.1", 0, handlers, limits);
    if (!listening) std::abort();
    s->server = std::move(*listening);
    s->port = s->server->port();
    s->thread = std::thread([s] { (void)s->server->serve(1); });
    s->thread.detach();
    return s;
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const unsigned short port = served().port;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return 0;
  }
  // Sent in two writes split at a point the input chooses, so the reader
  // also meets the bytes across reads.
  const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  std::size_t sent = 0;
  for (std::size_t end : {cut, size}) {
    while (sent < end) {
      ssize_t n = ::send(fd, data + sent, end - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  ::shutdown(fd, SHUT_WR);
  // Read until the server closes; bounded so a stall cannot hang the run.
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
  }
  ::close(fd);
  return 0;
}
