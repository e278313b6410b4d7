// The HTTPS transport on WinHTTP: the system's certificate store and the
// user's proxy settings, as every Windows program is expected to use them.
// Each send opens its own session, so nothing (connections, cookies,
// credentials) carries over from one exchange to the next.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/https_message.h"
#include "platform/https_transport.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32.h"

#include <winhttp.h>

namespace tw::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct HandleCloser {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, HandleCloser>;

// WinHTTP's own errors (12001 and up) have their texts in winhttp.dll, not
// in the system's table.
Error winHttpError(const char* step, DWORD code) {
  std::string text;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length > 0 && buffer != nullptr) {
      std::wstring message(buffer, length);
      while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
      }
      text = detail::toUtf8(message);
    }
    if (buffer != nullptr) LocalFree(buffer);
  }
  if (text.empty()) text = detail::systemMessage(code);
  return Error(std::string(step) + ": " + text);
}

// The response's header block as WinHTTP gives it: the status line, then
// one header a line. Only the final response's block is given.
std::vector<std::pair<std::string, std::string>> parseHeaders(std::string_view block) {
  std::vector<std::pair<std::string, std::string>> headers;
  bool statusLine = true;
  while (!block.empty()) {
    const auto end = block.find("\r\n");
    std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
    if (statusLine) {
      statusLine = false;
      continue;
    }
    addResponseHeaderLine(headers, line);
  }
  return headers;
}

// What is left of the exchange's time, for the next blocking step. Never
// zero, which WinHTTP would read as "no limit".
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : end_(Clock::now() + limit) {}
  bool passed() const { return Clock::now() >= end_; }
  int remainingMs() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 1, INT32_MAX));
  }

 private:
  Clock::time_point end_;
};

// The socket's own "timed out" (WSAETIMEDOUT), which some WinHTTP
// implementations pass on for a receive timeout instead of their own code.
constexpr DWORD kSocketTimedOut = 10060;

// A blocking step that failed once the time was up failed for that reason,
// whatever code the system gives for it. Every timeout set on the request is
// what was left of the exchange's time, rounded down to the millisecond, so
// a step can time out a fraction of a millisecond before the deadline.
Error stepError(const char* step, const Deadline& deadline) {
  const DWORD code = GetLastError();
  Error error = winHttpError(step, code);
  if (code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut || deadline.passed()) {
    return Error("the request's time limit was reached (" + error.message() + ")");
  }
  return error;
}

Status limitNextStep(HINTERNET request, const Deadline& deadline) {
  if (deadline.passed()) return Error("the request's time limit was reached");
  const int left = deadline.remainingMs();
  if (!WinHttpSetTimeouts(request, left, left, left, left)) return winHttpError("WinHttpSetTimeouts", GetLastError());
  DWORD responseLimit = static_cast<DWORD>(left);
  if (!WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseLimit, sizeof responseLimit)) {
    return winHttpError("WinHttpSetOption", GetLastError());
  }
  return {};
}

Status setFlag(HINTERNET handle, DWORD option, DWORD value) {
  if (!WinHttpSetOption(handle, option, &value, sizeof value)) return winHttpError("WinHttpSetOption", GetLastError());
  return {};
}

// The user's proxy settings as Windows 8.1 and later resolve them (manual,
// script or detection); older systems give the machine-wide WinHTTP setting.
Result<InternetHandle> openSession() {
  HINTERNET session = WinHttpOpen(L"Trackwell", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) {
    session = WinHttpOpen(L"Trackwell", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (session == nullptr) return winHttpError("WinHttpOpen", GetLastError());
  InternetHandle handle(session);
  // TLS 1.2 or newer; a system that does not know 1.3 gets 1.2 alone.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    TW_TRY(setFlag(session, WINHTTP_OPTION_SECURE_PROTOCOLS, WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2));
  }
  return handle;
}

struct Exchange {
  HINTERNET request = nullptr;
  std::size_t byteLimit = 0;
  BodySink* sink = nullptr;
  HttpsResponse response;
};

Result<std::optional<std::uint64_t>> declaredLength(const HttpsResponse& response) {
  for (const auto& [name, value] : response.headers) {
    if (name == "content-length" && !value.empty() && value.find_first_not_of("0123456789") == std::string::npos &&
        value.size() < 19) {
      return std::optional<std::uint64_t>(std::stoull(value));
    }
  }
  return std::optional<std::uint64_t>();
}

// Reads the body up to the byte limit: into the response, or into the sink.
// Each read takes only what has arrived, so a slow body never holds a read
// past the time limit, and nothing past the limit is read at all.
Status readBody(Exchange& exchange, const Deadline& deadline) {
  std::size_t kept = 0;
  char buffer[1 << 16];
  for (;;) {
    TW_TRY(limitNextStep(exchange.request, deadline));
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(exchange.request, &available)) {
      return stepError("WinHttpQueryDataAvailable", deadline);
    }
    if (available == 0) return {};
    if (kept == exchange.byteLimit) {
      // The rest is never read.
      exchange.response.truncated = true;
      return {};
    }
    const DWORD want = static_cast<DWORD>(
        std::min<std::size_t>({available, sizeof buffer, exchange.byteLimit - kept}));
    DWORD got = 0;
    if (!WinHttpReadData(exchange.request, buffer, want, &got)) {
      return stepError("WinHttpReadData", deadline);
    }
    if (got == 0) return {};
    const std::string_view bytes(buffer, got);
    if (exchange.sink != nullptr) {
      TW_TRY(exchange.sink->write(bytes));
    } else {
      exchange.response.body.append(bytes);
    }
    kept += got;
  }
}

class WinHttpTransport final : public HttpsTransport {
 public:
  Result<HttpsResponse> send(const HttpsRequest& request) override { return exchange(request, nullptr); }

  Result<HttpsResponse> stream(const HttpsRequest& request, BodySink& sink) override {
    return exchange(request, &sink);
  }

 private:
  Result<HttpsResponse> exchange(const HttpsRequest& request, BodySink* sink) {
    TW_TRY(checkRequest(request));
    const Deadline deadline(request.timeLimit);

    // Only https addresses, taken apart by the system's own parser.
    std::wstring url = detail::toWide(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
      return Error("invalid address");
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) return Error("only https addresses are allowed");
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    TW_TRY_ASSIGN(InternetHandle session, openSession());
    {
      const int left = deadline.remainingMs();
      if (!WinHttpSetTimeouts(session.get(), left, left, left, left)) {
        return winHttpError("WinHttpSetTimeouts", GetLastError());
      }
    }
    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return winHttpError("WinHttpConnect", GetLastError());

    const std::wstring method = detail::toWide(request.method);
    // The path goes out exactly as given; no Accept header is added.
    InternetHandle handle(WinHttpOpenRequest(connection.get(), method.c_str(), target.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             WINHTTP_FLAG_SECURE | WINHTTP_FLAG_ESCAPE_DISABLE |
                                                 WINHTTP_FLAG_ESCAPE_DISABLE_QUERY));
    if (!handle) return winHttpError("WinHttpOpenRequest", GetLastError());
    HINTERNET requestHandle = handle.get();

    // A 3xx answer is the response; no cookie is kept or sent; the user's
    // Windows credentials are never offered to a server or proxy.
    TW_TRY(setFlag(requestHandle, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER));
    // The connection ends with the exchange: a body cut at the byte limit or
    // the time limit is never read on to make the connection reusable.
    TW_TRY(setFlag(requestHandle, WINHTTP_OPTION_DISABLE_FEATURE,
                   WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION |
                       WINHTTP_DISABLE_KEEP_ALIVE));
    TW_TRY(setFlag(requestHandle, WINHTTP_OPTION_AUTOLOGON_POLICY, WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH));

    for (const auto& [name, value] : request.headers) {
      const std::wstring line = detail::toWide(name + ": " + value);
      if (!WinHttpAddRequestHeaders(requestHandle, line.c_str(), static_cast<DWORD>(line.size()),
                                    WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
        return winHttpError("WinHttpAddRequestHeaders", GetLastError());
      }
    }

    TW_TRY(limitNextStep(requestHandle, deadline));
    const DWORD bodySize = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(requestHandle, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                            bodySize == 0 ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
                            bodySize, bodySize, 0)) {
      return stepError("WinHttpSendRequest", deadline);
    }
    TW_TRY(limitNextStep(requestHandle, deadline));
    if (!WinHttpReceiveResponse(requestHandle, nullptr)) {
      return stepError("WinHttpReceiveResponse", deadline);
    }

    Exchange exchange;
    exchange.request = requestHandle;
    exchange.byteLimit = request.byteLimit;
    exchange.sink = sink;

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!WinHttpQueryHeaders(requestHandle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
      return winHttpError("WinHttpQueryHeaders", GetLastError());
    }
    if (status == 0) return Error("the server sent no HTTP response");
    exchange.response.status = static_cast<int>(status);

    DWORD headerBytes = 0;
    WinHttpQueryHeaders(requestHandle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &headerBytes, WINHTTP_NO_HEADER_INDEX);
    if (headerBytes > 0) {
      std::wstring block(headerBytes / sizeof(wchar_t) + 1, L'\0');
      if (!WinHttpQueryHeaders(requestHandle, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                               block.data(), &headerBytes, WINHTTP_NO_HEADER_INDEX)) {
        return winHttpError("WinHttpQueryHeaders", GetLastError());
      }
      block.resize(headerBytes / sizeof(wchar_t));
      exchange.response.headers = parseHeaders(detail::toUtf8(block));
    }

    if (sink != nullptr) {
      TW_TRY_ASSIGN(auto declared, declaredLength(exchange.response));
      TW_TRY(sink->begin(exchange.response.status, declared));
    }
    if (request.method != "HEAD") TW_TRY(readBody(exchange, deadline));
    return std::move(exchange.response);
  }
};

}  // namespace

std::unique_ptr<HttpsTransport> newHttpsTransport() { return std::make_unique<WinHttpTransport>(); }

}  // namespace tw::platform
