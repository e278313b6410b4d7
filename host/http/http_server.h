#pragma once
// The loopback HTTP/1.1 server. Sessions only do I/O; what to answer is
// decided by the two handlers, which are plain functions of the request.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "common/result.h"
#include "host/http/http_message.h"
#include "host/http/server_limits.h"

namespace tw {

class BodyBudget;
class ConnectionTable;
class MemoryReturn;

// What may happen to a request once its header block is read.
struct Admission {
  // Answered at once; the body, if any, is never read.
  std::optional<HttpResponse> refusal;
  // The largest body this request may bring (capped by the server's limit).
  // One declared larger is not read: the request goes on marked
  // `bodyTooLarge`, and its handler answers for it.
  std::size_t maxBodyBytes = 0;
};

struct RequestHandlers {
  // Runs on the request line and headers alone, before a single body byte is
  // read. Without it every request may bring the server's largest body.
  std::function<Admission(const HttpRequest&)> admit;
  // Runs once a body of declared length is about to be read, after
  // `admit` let it in and room was found for it: what it returns sees the
  // body as it arrives, and goes with the request to its handler.
  std::function<std::shared_ptr<BodyWatcher>(const HttpRequest&)> watchBody;
  // Answers at once, on the connection's own thread, or returns nothing when
  // the request must wait for the app lock.
  std::function<std::optional<HttpResponse>(const HttpRequest&)> answerNow;
  // Runs on the one worker that serialises lock-holding requests, so a
  // request waiting there never holds up reads on any connection.
  std::function<HttpResponse(const HttpRequest&)> answerLocked;
  // Answers a request whose body found no room among those still
  // arriving (503); without it, a plain-text 503.
  std::function<HttpResponse(const HttpRequest&)> busy;
  // Picks the requests that wait on something slow outside the program.
  // Their answerLocked runs on a second worker, one at a time, and takes
  // the lock itself only for its short steps, so the requests on the first
  // worker never queue behind them.
  std::function<bool(const HttpRequest&)> waitsOutside;
  // Hands freed memory back to the system; called once large requests or
  // replies have been served and none followed for the quiet time.
  std::function<void()> releaseMemory;
};

class HttpServer {
 public:
  // Binds the address; port 0 picks a free port.
  static Result<std::unique_ptr<HttpServer>> listen(const std::string& address,
                                                    unsigned short port,
                                                    RequestHandlers handlers,
                                                    ServerLimits limits = {});
  ~HttpServer();

  unsigned short port() const;

  // Serves on the calling thread and `extraThreads` more until stop().
  Status serve(std::size_t extraThreads);
  void stop();

 private:
  HttpServer(RequestHandlers handlers, ServerLimits limits);
  void accept();
  void onAccept(boost::asio::ip::tcp::socket socket);
  void runGuarded();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::thread_pool lockedWorker_{1};
  boost::asio::thread_pool asideWorker_{1};
  RequestHandlers handlers_;
  const ServerLimits limits_;
  std::shared_ptr<ConnectionTable> connections_;
  std::shared_ptr<BodyBudget> budget_;
  std::shared_ptr<MemoryReturn> memoryReturn_;
  std::vector<std::thread> threads_;
};

}  // namespace tw
