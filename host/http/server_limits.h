#pragma once
// Every limit of the local server in one place. The product serves with the
// defaults below; a server instance can be given other values, so a test of
// a 20 s limit need not wait 20 s.

#include <chrono>
#include <cstddef>

#include "common/workspace_limits.h"

namespace tw {

using namespace std::chrono_literals;

constexpr auto kHeaderReadTimeLimit = 5s;     // from the request's first byte
constexpr auto kRequestReadTimeLimit = 15s;   // headers and body
constexpr auto kResponseWriteTimeLimit = 20s; // from the end of the headers
constexpr auto kIdleTimeLimit = 30s;          // between keep-alive requests
// Also bounds every other part of a request the server holds before
// handing it on: a chunk's size line with its extensions, and the trailer
// block. Only the body has a limit of its own.
constexpr std::size_t kMaxHeaderBytes = 16'384;
// The largest body any request may bring: a state save, the whole workspace
// with its revision around it. Each route admits its own, often much
// smaller, share of it once its headers have passed every check.
constexpr std::size_t kMaxRequestBodyBytes = kMaxWorkspaceBytes;
// All bodies still arriving together hold at most this much: two saves of
// the largest workspace at once, however many connections declare one.
constexpr std::size_t kMaxPendingBodyBytes = 2 * kMaxRequestBodyBytes;
// How long a body that does not fit waits for others to finish before it
// is answered 503 (the page sends a save again 2 s later).
constexpr auto kBodyBudgetWaitTimeLimit = 5s;
// A body's buffer is filled this much at a time, so memory in use grows
// with the bytes that came rather than with the length a client declared.
constexpr std::size_t kBodyGrowthStepBytes = 1'048'576;
// Loopback serves one person's browser; this only stops runaway clients
// from exhausting descriptors and threads.
// At the cap a new connection does not lose: a connection with nothing in
// flight is closed for it (one only draining first, then an idle keep-alive
// one, then one still sending its headers, the longest waiting first), so
// junk connections cannot lock the artist out of the page. A connection
// whose body is arriving, or whose request is being answered, keeps its
// place until its own time limit.
constexpr std::size_t kMaxConnections = 256;
// From this many open connections on, a request's header block must arrive
// within the shorter limit, so slow senders give their places up quickly.
constexpr std::size_t kPressureConnections = 192;
constexpr auto kPressuredHeaderReadTimeLimit = 1s;
// After a refused oversized body, how long unread input is drained so the
// client can still read the reply before the connection closes.
constexpr auto kLingerTimeLimit = 2s;
// Twice the largest body: a client that sent one whole still reads the reply.
constexpr std::size_t kMaxLingerBytes = 2 * kMaxRequestBodyBytes;
// A storm of reconnecting clients is accepted this many at a time, so a
// page load queued behind them is reached within the same wake-up.
constexpr std::size_t kAcceptsPerWakeup = 16;
// A request or reply this large leaves freed blocks that the process keeps
// for reuse; once no such request came for the quiet time, they go back to
// the system.
constexpr std::size_t kLargeBufferBytes = 1'048'576;
constexpr auto kMemoryReturnQuietTime = 1s;

// The limits one server instance applies.
struct ServerLimits {
  std::chrono::milliseconds headerReadTime = kHeaderReadTimeLimit;
  std::chrono::milliseconds requestReadTime = kRequestReadTimeLimit;
  std::chrono::milliseconds responseWriteTime = kResponseWriteTimeLimit;
  std::chrono::milliseconds idleTime = kIdleTimeLimit;
  std::chrono::milliseconds lingerTime = kLingerTimeLimit;
  std::size_t maxHeaderBytes = kMaxHeaderBytes;
  std::size_t maxRequestBodyBytes = kMaxRequestBodyBytes;
  std::size_t maxConnections = kMaxConnections;
  std::size_t pressureConnections = kPressureConnections;
  std::chrono::milliseconds pressuredHeaderReadTime = kPressuredHeaderReadTimeLimit;
  std::size_t maxLingerBytes = kMaxLingerBytes;
  std::size_t maxPendingBodyBytes = kMaxPendingBodyBytes;
  std::chrono::milliseconds bodyBudgetWaitTime = kBodyBudgetWaitTimeLimit;
  std::chrono::milliseconds memoryReturnQuietTime = kMemoryReturnQuietTime;
};

}  // namespace tw
