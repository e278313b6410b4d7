#include "host/http/http_server.h"

#include <array>
#include <chrono>
#include <list>
#include <mutex>
#include <utility>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "host/http/body_budget.h"
#include "host/http/prepared_response.h"
#include "host/http/request_target.h"
#include "host/http/server_limits.h"

namespace tw {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

class Session;

// What every open connection is doing, so that a new one at the cap can take
// the place of one with nothing in flight. Sessions run on strands of their
// own; the table is the only state they share, and it is touched only under
// its lock.
enum class Phase {
  // Answered with "Connection: close" and only draining what the client
  // still sends: such a connection serves nobody any more.
  draining,
  // Answered, kept alive, and waiting for the next request.
  idle,
  // A request begun (or a new connection) whose header block is not complete.
  header,
  // A body arriving, or waiting for room to arrive: closing it would lose
  // an upload the client has already sent in part.
  body,
  // A request being answered, or a connection being closed.
  busy,
};

// The order in which connections give their places up; `busy` and `body`
// never do.
constexpr bool mayBeEvicted(Phase phase) { return phase == Phase::draining || phase == Phase::idle || phase == Phase::header; }

struct ConnectionEntry {
  std::weak_ptr<Session> session;
  Phase phase = Phase::header;
  // When the connection entered its phase.
  Clock::time_point since;
  // Given up for a newer connection: no longer counted, and erased only by
  // its own session, so that the session never holds a dangling entry.
  bool evicted = false;
};

}  // namespace

class ConnectionTable {
 public:
  using Entry = std::list<ConnectionEntry>::iterator;

  explicit ConnectionTable(const ServerLimits& limits)
      : maxConnections_(limits.maxConnections), pressureConnections_(limits.pressureConnections) {}

  // Makes room for one more connection: at the cap, the first to give its
  // place up (by phase, then the longest in it) is marked evicted and
  // returned to be closed. Returns false when every place is taken by an
  // upload or a request being answered.
  bool makeRoom(std::shared_ptr<Session>& evicted) {
    std::lock_guard lock(mutex_);
    if (counted_ < maxConnections_) return true;
    // Whether a should give its place up before b.
    auto sooner = [](const ConnectionEntry& a, const ConnectionEntry& b) {
      if (a.phase != b.phase) return a.phase < b.phase;
      return a.since < b.since;
    };
    auto first = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->evicted || !mayBeEvicted(it->phase)) continue;
      if (first == entries_.end() || sooner(*it, *first)) first = it;
    }
    if (first == entries_.end()) return false;
    first->evicted = true;
    first->phase = Phase::busy;
    --counted_;
    evicted = first->session.lock();
    return true;
  }

  Entry add(std::weak_ptr<Session> session) {
    std::lock_guard lock(mutex_);
    ++counted_;
    return entries_.insert(entries_.end(), ConnectionEntry{std::move(session), Phase::header, Clock::now()});
  }

  // True when the table was under pressure as this connection went.
  bool remove(Entry entry) {
    std::lock_guard lock(mutex_);
    const bool pressed = counted_ >= pressureConnections_;
    if (!entry->evicted) --counted_;
    entries_.erase(entry);
    return pressed;
  }

  void setPhase(Entry entry, Phase phase) {
    std::lock_guard lock(mutex_);
    if (entry->evicted || entry->phase == phase) return;
    entry->phase = phase;
    entry->since = Clock::now();
  }

  bool underPressure() {
    std::lock_guard lock(mutex_);
    return counted_ >= pressureConnections_;
  }

 private:
  const std::size_t maxConnections_;
  const std::size_t pressureConnections_;
  std::mutex mutex_;
  std::list<ConnectionEntry> entries_;
  std::size_t counted_ = 0;
};

// Calls the release hook once large buffers were freed and no other large
// request came for the quiet time. Every call runs on one strand.
class MemoryReturn : public std::enable_shared_from_this<MemoryReturn> {
 public:
  MemoryReturn(asio::io_context& io, std::function<void()> release, std::chrono::milliseconds quiet)
      : strand_(asio::make_strand(io)), timer_(strand_), release_(std::move(release)), quiet_(quiet) {}

  void noteLargeBuffersFreed() {
    if (!release_) return;
    asio::dispatch(strand_, [self = shared_from_this()] {
      // Re-arming cancels the wait before it: only the last one releases.
      self->timer_.expires_after(self->quiet_);
      self->timer_.async_wait([self](beast::error_code ec) {
        if (!ec) self->release_();
      });
    });
  }

 private:
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  std::function<void()> release_;
  const std::chrono::milliseconds quiet_;
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, const RequestHandlers& handlers, const ServerLimits& limits,
          asio::thread_pool& lockedWorker, asio::thread_pool& asideWorker,
          std::shared_ptr<ConnectionTable> connections, std::shared_ptr<MemoryReturn> memoryReturn,
          std::shared_ptr<BodyBudget> budget)
      : stream_(std::move(socket)),
        // Chunk lines and trailers are parsed from this buffer, so its cap
        // is what keeps them to the header block's size.
        buffer_(limits.maxHeaderBytes),
        handlers_(handlers),
        limits_(limits),
        lockedWorker_(lockedWorker),
        asideWorker_(asideWorker),
        connections_(std::move(connections)),
        memoryReturn_(std::move(memoryReturn)),
        budget_(std::move(budget)) {}

  ~Session() {
    releaseBudget();
    // After a storm of connections their buffers, a few megabytes together,
    // go back to the system like a large request's once it is over.
    if (entry_ && connections_->remove(*entry_)) memoryReturn_->noteLargeBuffersFreed();
  }

  void start() {
    entry_ = connections_->add(weak_from_this());
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      // The first request's header time counts from the connection's start.
      self->requestStart_ = Clock::now();
      self->readHeader();
    });
  }

  // Closes a connection that gave its place to a newer one.
  void evict() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

 private:
  // Waits up to the idle limit for the first byte of the next request.
  void waitForNextRequest() {
    if (buffer_.size() > 0) {
      connections_->setPhase(*entry_, Phase::header);
      requestStart_ = Clock::now();
      readHeader();
      return;
    }
    connections_->setPhase(*entry_, Phase::idle);
    stream_.expires_after(limits_.idleTime);
    stream_.async_read_some(
        buffer_.prepare(std::min<std::size_t>(4096, buffer_.max_size())),
        [self = shared_from_this()](beast::error_code ec, std::size_t n) {
          if (ec) return self->close();
          self->buffer_.commit(n);
          self->connections_->setPhase(*self->entry_, Phase::header);
          self->requestStart_ = Clock::now();
          self->readHeader();
        });
  }

  // The header block (request line to blank line) is measured here rather
  // than by the parser, so the limit means exactly that many bytes.
  void readHeader() {
    auto headerTime = limits_.headerReadTime;
    if (connections_->underPressure()) {
      headerTime = std::min(headerTime, limits_.pressuredHeaderReadTime);
    }
    stream_.expires_at(requestStart_ + headerTime);
    if (headerBlockComplete()) return parseHeader();
    if (buffer_.size() >= limits_.maxHeaderBytes) {
      return refuse(431, "431 Request Header Fields Too Large");
    }
    stream_.async_read_some(
        buffer_.prepare(limits_.maxHeaderBytes - buffer_.size()),
        [self = shared_from_this()](beast::error_code ec, std::size_t n) {
          if (ec) return self->close();
          self->buffer_.commit(n);
          self->readHeader();
        });
  }

  bool headerBlockComplete() {
    auto data = buffer_.cdata();
    std::string_view bytes(static_cast<const char*>(data.data()),
                           std::min(data.size(), limits_.maxHeaderBytes));
    std::size_t from = scanned_ > 3 ? scanned_ - 3 : 0;
    scanned_ = bytes.size();
    if (bytes.find("\r\n\r\n", from) == std::string_view::npos) return false;
    scanned_ = 0;
    return true;
  }

  void parseHeader() {
    // A fresh parser for every message, with its limits set right here. The
    // body's own limit is set once the headers have been checked.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(2 * limits_.maxHeaderBytes));
    parser_->body_limit(limits_.maxRequestBodyBytes);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) {
          self->onHeader(ec);
        });
  }

  void onHeader(beast::error_code ec) {
    if (ec == http::error::end_of_stream) return close();
    // A declared length over the server's limit: the header is complete,
    // and the request is checked like any other before it is answered.
    const bool declaredTooLarge = ec == http::error::body_limit;
    if (ec == beast::error::timeout || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted) {
      return close();
    }
    if (ec && !declaredTooLarge) return refuse(400, "400 Bad Request");

    writeDeadline_ = Clock::now() + limits_.responseWriteTime;
    if (!readRequestHead()) return refuse(400, "400 Bad Request");

    // Every check that needs only the headers runs before a single body
    // byte is read, so a refused client can make the server hold nothing.
    Admission admission{std::nullopt, limits_.maxRequestBodyBytes};
    try {
      if (handlers_.admit) admission = handlers_.admit(request_);
    } catch (const std::exception&) {
      return close();
    }
    if (admission.refusal) {
      // An unread body leaves the connection unusable for another request.
      if (request_.declaresBody()) keepAlive_ = false;
      return write(std::move(*admission.refusal));
    }

    const std::size_t maxBody = std::min(admission.maxBodyBytes, limits_.maxRequestBodyBytes);
    if (declaredTooLarge ||
        (request_.declaredBodyBytes && *request_.declaredBodyBytes > maxBody)) {
      // The handler answers its own message; the body is never read.
      bodyTooLarge_ = true;
      return dispatch();
    }
    if (parser_->is_done()) return dispatch();
    // From here on the connection keeps its place: an upload is under way.
    connections_->setPhase(*entry_, Phase::body);
    // A chunked body may grow to the route's limit, so that much is set
    // aside for it.
    bodyBudgetBytes_ = request_.declaredBodyBytes ? static_cast<std::size_t>(*request_.declaredBodyBytes) : maxBody;
    if (!budget_->fitsAtAll(bodyBudgetBytes_)) return refuseBusy();
    auto ticket = budget_->takeOrWait(bodyBudgetBytes_, [weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        asio::post(self->stream_.get_executor(), [self] { self->onBudgetGranted(); });
      }
    });
    if (!ticket) {
      budgetHeld_ = bodyBudgetBytes_;
      return readBody();
    }
    // The body stays in the client's socket until others have finished.
    budgetTicket_ = *ticket;
    waitingForBudget_ = true;
    budgetTimer_.expires_after(limits_.bodyBudgetWaitTime);
    budgetTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || !self->waitingForBudget_) return;
      // Granted at this very moment: its callback is on the way.
      if (!self->budget_->cancel(self->budgetTicket_)) return;
      self->waitingForBudget_ = false;
      self->refuseBusy();
    });
  }

  void onBudgetGranted() {
    if (!waitingForBudget_) return;
    waitingForBudget_ = false;
    budgetHeld_ = bodyBudgetBytes_;
    budgetTimer_.cancel();
    // The wait is not the client's: its time limits count from now.
    requestStart_ = Clock::now();
    writeDeadline_ = requestStart_ + limits_.responseWriteTime;
    readBody();
  }

  void readBody() {
    stream_.expires_at(requestStart_ + limits_.requestReadTime);
    if (request_.declaredBodyBytes) return readDeclaredBody(*request_.declaredBodyBytes);
    // A chunked body is held to the same limit as it arrives.
    parser_->body_limit(std::min(bodyBudgetBytes_, limits_.maxRequestBodyBytes));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       self->onBody(ec);
                     });
  }

  // Answers a body that found no room in time; the page sends it again.
  void refuseBusy() {
    keepAlive_ = false;
    if (handlers_.busy) return write(handlers_.busy(request_));
    write(plainTextResponse(503, "503 Service Unavailable"));
  }

  // Gives the bytes set aside for a body back, once it is complete or will
  // never be; also leaves the line when it still waits.
  void releaseBudget() {
    if (waitingForBudget_) {
      waitingForBudget_ = false;
      // Too late to leave: the bytes were taken for this body.
      if (!budget_->cancel(budgetTicket_)) budgetHeld_ = bodyBudgetBytes_;
    }
    if (budgetHeld_ > 0) {
      budget_->give(budgetHeld_);
      budgetHeld_ = 0;
    }
  }

  void onBody(beast::error_code ec) {
    // A chunk line or trailer block that outgrew the buffer is refused at
    // once rather than read on until the request time runs out.
    if (ec == http::error::buffer_overflow) return refuse(400, "400 Bad Request");
    if (ec == http::error::body_limit) {
      // The handler answers its own message for an oversized body; the rest
      // of the body is never read, so the connection cannot be reused.
      bodyTooLarge_ = true;
      return dispatch();
    }
    if (ec) return close();
    body_ = std::move(parser_->get().body());
    dispatch();
  }

  // A body of declared length goes straight into its final place, in reads
  // as large as the socket has ready: through the parser it would arrive in
  // pieces no larger than the header buffer, each copied once more. The
  // place is reserved whole, so it never moves, but its pages are written
  // (and so taken from the system) only a step ahead of the bytes that came.
  void readDeclaredBody(std::size_t length) {
    bodyLength_ = length;
    body_.reserve(length);
    body_.resize(std::min(length, std::max(buffer_.size(), kBodyGrowthStepBytes)));
    // Whatever came in with the header block is the body's beginning.
    bodyRead_ = asio::buffer_copy(asio::buffer(body_), buffer_.data());
    buffer_.consume(bodyRead_);
    if (handlers_.watchBody) {
      try {
        watcher_ = handlers_.watchBody(request_);
      } catch (const std::exception&) {
        return close();
      }
      if (watcher_ && bodyRead_ > 0) watcher_->arrived(std::string_view(body_.data(), bodyRead_));
    }
    readMoreBody();
  }

  void readMoreBody() {
    if (bodyRead_ == bodyLength_) return dispatch();
    if (bodyRead_ == body_.size()) body_.resize(std::min(bodyLength_, bodyRead_ + kBodyGrowthStepBytes));
    stream_.async_read_some(
        asio::buffer(body_.data() + bodyRead_, body_.size() - bodyRead_),
        [self = shared_from_this()](beast::error_code ec, std::size_t n) {
          if (ec) return self->close();
          self->bodyRead_ += n;
          if (self->watcher_) self->watcher_->arrived(std::string_view(self->body_.data(), self->bodyRead_));
          self->readMoreBody();
        });
  }

  // The request line and headers as the handlers see them; false for a
  // request that does not name exactly one host or has an unusable target.
  bool readRequestHead() {
    auto& message = parser_->get();
    request_ = HttpRequest{};
    request_.method = std::string(message.method_string());
    request_.target = std::string(message.target());
    keepAlive_ = message.keep_alive();
    http10_ = message.version() < 11;
    isHead_ = request_.method == "HEAD";

    auto target = parseRequestTarget(request_.target);
    // A request must name exactly one host: without that, which host the
    // checks should look at is ambiguous.
    std::size_t host_count = message.count(http::field::host);
    if (!target || host_count > 1 || (host_count == 0 && message.version() >= 11)) return false;
    request_.path = std::move(target->path);
    request_.host = target->authority ? *target->authority
                                      : std::string(message[http::field::host]);
    request_.headers.reserve(16);
    for (const auto& field : message) {
      request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    if (parser_->chunked()) {
      request_.declaredBodyBytes.reset();
    } else {
      request_.declaredBodyBytes = parser_->content_length().value_or(0);
    }
    return true;
  }

  void dispatch() {
    releaseBudget();
    HttpRequest request = std::move(request_);
    request.bodyTooLarge = bodyTooLarge_;
    request.bodyWatcher = std::move(watcher_);
    if (bodyTooLarge_) {
      keepAlive_ = false;
    } else {
      request.body = std::move(body_);
    }
    body_ = {};
    if (request.body.size() >= kLargeBufferBytes) largeBuffers_ = true;
    parser_.reset();
    connections_->setPhase(*entry_, Phase::busy);

    // A handler that throws costs only its own connection.
    std::optional<HttpResponse> answer;
    try {
      answer = handlers_.answerNow(request);
    } catch (const std::exception&) {
      return close();
    }
    if (answer) return write(std::move(*answer));

    const bool aside = handlers_.waitsOutside && handlers_.waitsOutside(request);
    asio::post(aside ? asideWorker_ : lockedWorker_, [self = shared_from_this(), request = std::move(request)] {
      std::optional<HttpResponse> answer;
      try {
        answer = self->handlers_.answerLocked(request);
      } catch (const std::exception&) {
      }
      asio::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable {
        if (!answer) return self->close();
        self->write(std::move(*answer));
      });
    });
  }

  void refuse(unsigned status, std::string_view message) {
    keepAlive_ = false;
    isHead_ = false;
    writeDeadline_ = Clock::now() + limits_.responseWriteTime;
    write(plainTextResponse(status, message));
  }

  void write(HttpResponse answer) {
    answer_ = std::move(answer);
    if (answer_.closeConnection) keepAlive_ = false;
    // A reply that comes after the write limit is lost with its connection.
    if (Clock::now() >= writeDeadline_) {
      runAfterSend();
      return close();
    }

    // HTTP/1.0 clients close after every reply unless told otherwise.
    const ConnectionForm form = !keepAlive_ ? ConnectionForm::close
                                : http10_   ? ConnectionForm::keepAliveHttp10
                                            : ConnectionForm::keepAlive;
    // A large prepared reply goes out from the system's own copy of it.
    if (answer_.prepared && !isHead_) {
      if (auto reply = answer_.prepared->sendable(form); reply && socketNonBlocking()) {
        sending_ = *reply;
        return sendFromCopy();
      }
    }

    // Head and body go out together in a single gathered write. A prepared
    // reply's bytes already exist; any other's head is written into one
    // reused buffer. The body is never copied.
    std::string_view head;
    std::string_view body;
    if (answer_.prepared) {
      head = answer_.prepared->head(form);
      body = answer_.prepared->body();
    } else {
      body = answer_.bodyBytes();
      head_.clear();
      appendResponseHead(head_, answer_, body.size(), form);
      head = head_;
    }
    std::array<asio::const_buffer, 2> buffers = {
        asio::buffer(head.data(), head.size()),
        isHead_ ? asio::const_buffer() : asio::buffer(body.data(), body.size())};

    stream_.expires_at(writeDeadline_);
    asio::async_write(stream_, buffers,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) {
                        self->onWrite(ec);
                      });
  }

  // The system's copy is sent straight from the socket's own calls, so
  // those must never block the thread.
  bool socketNonBlocking() {
    if (nonBlocking_) return true;
    beast::error_code ec;
    stream_.socket().non_blocking(true, ec);
    nonBlocking_ = !ec;
    return nonBlocking_;
  }

  // Sends what is left of the reply from the system's copy. When the socket
  // is full, waits until it takes more; the write limit holds all the same,
  // through a timer of its own, as the wait is not the stream's.
  void sendFromCopy() {
    auto progress = sending_.bytes->send(stream_.socket().native_handle(), sending_.prefix,
                                         sending_.offset, sending_.length);
    if (!progress) return finishSendFromCopy(asio::error::broken_pipe);
    const std::size_t fromPrefix = std::min(progress->bytes, sending_.prefix.size());
    sending_.prefix.remove_prefix(fromPrefix);
    sending_.offset += progress->bytes - fromPrefix;
    sending_.length -= progress->bytes - fromPrefix;
    if (!progress->wouldBlock) return finishSendFromCopy({});
    // The timer may have gone off while no wait was there to cancel.
    if (Clock::now() >= writeDeadline_) return finishSendFromCopy(beast::error::timeout);
    if (!writeTimerArmed_) {
      writeTimerArmed_ = true;
      writeTimer_.expires_at(writeDeadline_);
      writeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        // A timer that went off just as its reply was finished must not
        // cut the next request short.
        if (ec || !self->writeTimerArmed_ || Clock::now() < self->writeDeadline_) return;
        beast::error_code ignored;
        self->stream_.socket().cancel(ignored);
      });
    }
    stream_.socket().async_wait(tcp::socket::wait_write,
                                [self = shared_from_this()](beast::error_code ec) {
                                  if (ec) return self->finishSendFromCopy(ec);
                                  self->sendFromCopy();
                                });
  }

  void finishSendFromCopy(beast::error_code ec) {
    sending_ = {};
    if (writeTimerArmed_) {
      writeTimerArmed_ = false;
      writeTimer_.cancel();
    }
    onWrite(ec);
  }

  void onWrite(beast::error_code ec) {
    runAfterSend();
    if (answer_.body.size() >= kLargeBufferBytes) largeBuffers_ = true;
    answer_ = {};
    if (largeBuffers_) {
      largeBuffers_ = false;
      memoryReturn_->noteLargeBuffersFreed();
    }
    if (ec) return close();
    if (!keepAlive_) return lingerAndClose();
    bodyTooLarge_ = false;
    waitForNextRequest();
  }

  void runAfterSend() {
    if (answer_.afterSend) {
      auto hook = std::move(answer_.afterSend);
      answer_.afterSend = nullptr;
      hook();
    }
  }

  // Closing with unread input in the socket makes the system reset the
  // connection, which can destroy the reply before the client reads it; so
  // stop sending, drain briefly, then close.
  void lingerAndClose() {
    connections_->setPhase(*entry_, Phase::draining);
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    lingerDeadline_ = Clock::now() + limits_.lingerTime;
    drain();
  }

  void drain() {
    stream_.expires_at(lingerDeadline_);
    stream_.async_read_some(
        asio::buffer(drainBuffer_),
        [self = shared_from_this()](beast::error_code ec, std::size_t n) {
          self->drained_ += n;
          if (ec || self->drained_ > self->limits_.maxLingerBytes) return self->close();
          self->drain();
        });
  }

  void close() {
    connections_->setPhase(*entry_, Phase::busy);
    // Whatever it was doing with the body stops before the body goes.
    watcher_.reset();
    releaseBudget();
    budgetTimer_.cancel();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  asio::steady_timer writeTimer_{stream_.get_executor()};
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::string body_;
  // After the body, so it goes first.
  std::shared_ptr<BodyWatcher> watcher_;
  std::size_t bodyRead_ = 0;
  std::size_t bodyLength_ = 0;
  asio::steady_timer budgetTimer_{stream_.get_executor()};
  BodyBudget::Ticket budgetTicket_ = 0;
  std::size_t bodyBudgetBytes_ = 0;
  std::size_t budgetHeld_ = 0;
  bool waitingForBudget_ = false;
  std::string head_;
  HttpResponse answer_;
  SendableReply sending_;
  const RequestHandlers& handlers_;
  const ServerLimits& limits_;
  asio::thread_pool& lockedWorker_;
  asio::thread_pool& asideWorker_;
  std::shared_ptr<ConnectionTable> connections_;
  std::shared_ptr<MemoryReturn> memoryReturn_;
  std::shared_ptr<BodyBudget> budget_;
  std::optional<ConnectionTable::Entry> entry_;
  HttpRequest request_;
  Clock::time_point requestStart_;
  Clock::time_point writeDeadline_;
  Clock::time_point lingerDeadline_;
  std::array<char, 16384> drainBuffer_{};
  std::size_t drained_ = 0;
  std::size_t scanned_ = 0;
  bool keepAlive_ = true;
  bool bodyTooLarge_ = false;
  bool isHead_ = false;
  bool http10_ = false;
  bool largeBuffers_ = false;
  bool nonBlocking_ = false;
  bool writeTimerArmed_ = false;
};

}  // namespace

HttpServer::HttpServer(RequestHandlers handlers, ServerLimits limits)
    : acceptor_(io_),
      handlers_(std::move(handlers)),
      limits_(limits),
      connections_(std::make_shared<ConnectionTable>(limits_)),
      budget_(std::make_shared<BodyBudget>(limits_.maxPendingBodyBytes)),
      memoryReturn_(std::make_shared<MemoryReturn>(io_, handlers_.releaseMemory,
                                                   limits_.memoryReturnQuietTime)) {}

HttpServer::~HttpServer() {
  stop();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  lockedWorker_.join();
  asideWorker_.join();
}

Result<std::unique_ptr<HttpServer>> HttpServer::listen(const std::string& address,
                                                       unsigned short port,
                                                       RequestHandlers handlers,
                                                       ServerLimits limits) {
  std::unique_ptr<HttpServer> server(new HttpServer(std::move(handlers), limits));
  const std::string where = "listen tcp " + address + ":" + std::to_string(port) + ": ";
  beast::error_code ec;
  auto ip = asio::ip::make_address(address, ec);
  if (ec) return Error(where + ec.message());
  tcp::endpoint endpoint(ip, port);
  server->acceptor_.open(endpoint.protocol(), ec);
  if (ec) return Error(where + "socket: " + ec.message());
#ifdef _WIN32
  // On Windows, reuse_address would let a second program bind a port that
  // is still listening, and the single-instance rule would fail; exclusive
  // use refuses that, and old connections never block a new bind there.
  server->acceptor_.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), ec);
#else
  // Lets a restarted instance bind while old connections linger in
  // TIME_WAIT; a port still listening is refused all the same.
  server->acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
#endif
  server->acceptor_.bind(endpoint, ec);
  if (ec) return Error(where + "bind: " + ec.message());
  server->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error(where + ec.message());
  // Lets accept() below take what is queued without ever waiting.
  server->acceptor_.non_blocking(true, ec);
  if (ec) return Error(where + ec.message());
  return server;
}

unsigned short HttpServer::port() const { return acceptor_.local_endpoint().port(); }

void HttpServer::accept() {
  acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or similar: pause instead of spinning.
      auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
      timer->async_wait([this, timer](beast::error_code) { accept(); });
      return;
    }
    // Whatever becomes of this connection, the next one is still accepted.
    try {
      onAccept(std::move(socket));
      // Connections queued behind this one are taken in the same wake-up.
      for (std::size_t more = 1; more < kAcceptsPerWakeup; ++more) {
        tcp::socket next(asio::make_strand(io_));
        beast::error_code queued;
        acceptor_.accept(next, queued);
        if (queued) break;
        onAccept(std::move(next));
      }
    } catch (const std::exception&) {
    }
    accept();
  });
}

void HttpServer::onAccept(tcp::socket socket) {
  std::shared_ptr<Session> evicted;
  if (!connections_->makeRoom(evicted)) {
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  if (evicted) evicted->evict();
  // A reply's last, short segment leaves at once rather than waiting for
  // the peer to acknowledge the ones before it.
  beast::error_code noDelayRefused;
  socket.set_option(tcp::no_delay(true), noDelayRefused);
  std::make_shared<Session>(std::move(socket), handlers_, limits_, lockedWorker_, asideWorker_, connections_,
                            memoryReturn_, budget_)
      ->start();
}

// An exception that escapes a connection's handler (the HTTP library throws
// on some inputs) unwinds only that handler: the session it held is freed and
// its socket closed, and this thread goes back to serving everyone else.
void HttpServer::runGuarded() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception&) {
    }
  }
}

Status HttpServer::serve(std::size_t extraThreads) {
  accept();
  for (std::size_t i = 0; i < extraThreads; ++i) {
    threads_.emplace_back([this] { runGuarded(); });
  }
  runGuarded();
  return {};
}

void HttpServer::stop() {
  asio::post(io_, [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
  });
  io_.stop();
}

}  // namespace tw
