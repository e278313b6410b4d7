#include "host/http/body_budget.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tw {

std::size_t BodyBudget::heldBytes() {
  std::lock_guard lock(mutex_);
  return held_;
}

std::optional<BodyBudget::Ticket> BodyBudget::takeOrWait(std::size_t bytes, std::function<void()> granted) {
  std::lock_guard lock(mutex_);
  // Nobody overtakes a request already waiting, or a large save would wait
  // for ever behind a stream of small ones.
  if (waiting_.empty() && bytes <= limit_ - held_) {
    held_ += bytes;
    return std::nullopt;
  }
  const Ticket ticket = next_++;
  waiting_.push_back({ticket, bytes, std::move(granted)});
  return ticket;
}

bool BodyBudget::cancel(Ticket ticket) {
  std::vector<std::function<void()>> admitted;
  bool found = false;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiter& w) { return w.ticket == ticket; });
    if (it != waiting_.end()) {
      found = true;
      const bool first = it == waiting_.begin();
      waiting_.erase(it);
      // The one that left may have held up smaller requests behind it.
      while (first && !waiting_.empty() && waiting_.front().bytes <= limit_ - held_) {
        held_ += waiting_.front().bytes;
        admitted.push_back(std::move(waiting_.front().granted));
        waiting_.pop_front();
      }
    }
  }
  for (auto& granted : admitted) granted();
  return found;
}

void BodyBudget::give(std::size_t bytes) {
  std::vector<std::function<void()>> admitted;
  {
    std::lock_guard lock(mutex_);
    held_ -= std::min(bytes, held_);
    while (!waiting_.empty() && waiting_.front().bytes <= limit_ - held_) {
      held_ += waiting_.front().bytes;
      admitted.push_back(std::move(waiting_.front().granted));
      waiting_.pop_front();
    }
  }
  // Called outside the lock: a callback may take or give bytes itself.
  for (auto& granted : admitted) granted();
}

}  // namespace tw
