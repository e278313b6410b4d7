#pragma once
// The bytes the server may hold, all connections together, for request
// bodies that are still arriving. Each body takes its declared size (or its
// route's largest, when sent in chunks) before its first byte is read, so
// every body admitted can finish; one that does not fit waits in line and
// is admitted as others complete.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace tw {

class BodyBudget {
 public:
  using Ticket = std::uint64_t;

  explicit BodyBudget(std::size_t limitBytes) : limit_(limitBytes) {}

  std::size_t limitBytes() const { return limit_; }
  std::size_t heldBytes();

  // Takes `bytes` at once and returns no ticket when they fit and nobody
  // waits before them. Otherwise the request joins the line and `granted`
  // is called, from whichever thread gives bytes back, once they have been
  // taken for it; the ticket then names its place. A request larger than
  // the whole budget is never admitted: check `fitsAtAll` first.
  std::optional<Ticket> takeOrWait(std::size_t bytes, std::function<void()> granted);
  bool fitsAtAll(std::size_t bytes) const { return bytes <= limit_; }

  // Leaves the line. False when the bytes were taken for the ticket
  // already: its `granted` has been called or is being called, and the
  // bytes must be given back.
  bool cancel(Ticket ticket);

  // Gives bytes back and admits whoever waits first, as long as they fit.
  void give(std::size_t bytes);

 private:
  struct Waiter {
    Ticket ticket;
    std::size_t bytes;
    std::function<void()> granted;
  };

  const std::size_t limit_;
  std::mutex mutex_;
  std::size_t held_ = 0;
  std::deque<Waiter> waiting_;
  Ticket next_ = 1;
};

}  // namespace tw
