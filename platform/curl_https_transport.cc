// The HTTPS transport on libcurl with OpenSSL. Each send uses its own easy
// handle, so callers on different threads never share curl state and nothing
// (connections, cookies, proxy answers) carries over from one exchange to the
// next.

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/ascii_text.h"
#include "platform/https_message.h"
#include "platform/https_transport.h"

namespace tw::platform {
namespace {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// libcurl must be set up once per process, before the first handle.
Status startCurlOnce() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    return Error(std::string("cannot start libcurl: ") + curl_easy_strerror(code));
  }
  return {};
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

struct Exchange {
  std::size_t byteLimit = 0;
  HttpsResponse response;
  CURL* curl = nullptr;
  // Set when the body goes to a sink instead of into the response.
  BodySink* sink = nullptr;
  bool begun = false;
  std::size_t streamed = 0;
  std::optional<Error> sinkError;
};

// Hands the status and the declared length to the sink, once.
Status beginSink(Exchange& exchange) {
  if (exchange.begun) return {};
  exchange.begun = true;
  long status = 0;
  curl_easy_getinfo(exchange.curl, CURLINFO_RESPONSE_CODE, &status);
  curl_off_t length = -1;
  curl_easy_getinfo(exchange.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> declared;
  if (length >= 0) declared = static_cast<std::uint64_t>(length);
  return exchange.sink->begin(static_cast<int>(status), declared);
}

size_t streamBody(char* data, size_t size, size_t count, void* context) {
  auto& exchange = *static_cast<Exchange*>(context);
  const size_t length = size * count;
  if (Status begun = beginSink(exchange); !begun) {
    exchange.sinkError = begun.error();
    return CURL_WRITEFUNC_ERROR;
  }
  const size_t room = exchange.byteLimit - exchange.streamed;
  const size_t taken = std::min(length, room);
  if (taken > 0) {
    if (Status written = exchange.sink->write(std::string_view(data, taken)); !written) {
      exchange.sinkError = written.error();
      return CURL_WRITEFUNC_ERROR;
    }
    exchange.streamed += taken;
  }
  if (taken < length) {
    // The rest is never read.
    exchange.response.truncated = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

size_t receiveBody(char* data, size_t size, size_t count, void* context) {
  auto& exchange = *static_cast<Exchange*>(context);
  const size_t length = size * count;
  const size_t room = exchange.byteLimit - exchange.response.body.size();
  if (length <= room) {
    exchange.response.body.append(data, length);
    return length;
  }
  // Keep what fits and stop the transfer: the rest is never read.
  exchange.response.body.append(data, room);
  exchange.response.truncated = true;
  return 0;
}

size_t receiveHeader(char* data, size_t size, size_t count, void* context) {
  auto& headers = static_cast<Exchange*>(context)->response.headers;
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // Every status line starts a new response (a proxy's CONNECT answer, a
  // 100 Continue): only the last one's headers are the response's.
  if (line.starts_with("HTTP/")) {
    headers.clear();
    return length;
  }
  addResponseHeaderLine(headers, line);
  return length;
}

// Builds the header list exactly as given. curl's own additions are switched
// off with an empty "Name:" entry unless the caller set that header.
Result<HeaderList> buildHeaderList(const HttpsRequest& request) {
  HeaderList list;
  auto append = [&](const std::string& line) -> Status {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return Error("out of memory building request headers");
    list.release();
    list.reset(grown);
    return {};
  };

  bool hasAccept = false;
  bool hasContentType = false;
  bool hasExpect = false;
  for (const auto& [name, value] : request.headers) {
    const std::string lower = asciiLowered(name);
    hasAccept = hasAccept || lower == "accept";
    hasContentType = hasContentType || lower == "content-type";
    hasExpect = hasExpect || lower == "expect";
    // curl drops "Name:" entirely; "Name;" is its spelling of an empty value.
    TW_TRY(append(value.empty() ? name + ";" : name + ": " + value));
  }
  if (!hasAccept) TW_TRY(append("Accept:"));
  if (!hasContentType) TW_TRY(append("Content-Type:"));
  if (!hasExpect) TW_TRY(append("Expect:"));
  return list;
}

Error curlError(CURLcode code, const char* detail) {
  std::string message = curl_easy_strerror(code);
  std::string_view extra = trimSpace(detail);
  if (!extra.empty() && extra != message) {
    message += ": ";
    message += extra;
  }
  return Error(std::move(message));
}

class CurlHttpsTransport final : public HttpsTransport {
 public:
  Result<HttpsResponse> send(const HttpsRequest& request) override { return exchange(request, nullptr); }

  Result<HttpsResponse> stream(const HttpsRequest& request, BodySink& sink) override {
    return exchange(request, &sink);
  }

 private:
  Result<HttpsResponse> exchange(const HttpsRequest& request, BodySink* sink) {
    TW_TRY(startCurlOnce());
    TW_TRY(checkRequest(request));

    EasyHandle handle(curl_easy_init());
    if (!handle) return Error("cannot create a libcurl handle");
    CURL* curl = handle.get();

    auto headerList = buildHeaderList(request);
    if (!headerList.ok()) return headerList.error();

    Exchange exchange;
    exchange.byteLimit = request.byteLimit;
    exchange.curl = curl;
    exchange.sink = sink;
    char errorDetail[CURL_ERROR_SIZE] = {};

    const std::string caFile = environmentValue("SSL_CERT_FILE");
    const std::string caDir = environmentValue("SSL_CERT_DIR");
    const long timeLimitMs = static_cast<long>(
        std::min<std::chrono::milliseconds::rep>(request.timeLimit.count(), std::numeric_limits<long>::max()));

    // The first option that fails ends the setup; a security option that
    // silently did not apply would be worse than no request.
    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
      if (setup == CURLE_OK) setup = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errorDetail);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_MAXREDIRS, 0L);
    set(CURLOPT_TIMEOUT_MS, timeLimitMs);
    set(CURLOPT_CONNECTTIMEOUT_MS, timeLimitMs);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!caFile.empty()) {
      set(CURLOPT_CAINFO, caFile.c_str());
      set(CURLOPT_PROXY_CAINFO, caFile.c_str());
    }
    if (!caDir.empty()) {
      set(CURLOPT_CAPATH, caDir.c_str());
      set(CURLOPT_PROXY_CAPATH, caDir.c_str());
    }
    // Caller headers (the bearer token among them) go to the server only,
    // never to a proxy; the proxy's own answer stays out of the response.
    set(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HTTPHEADER, headerList->get());
    set(CURLOPT_WRITEFUNCTION, sink == nullptr ? receiveBody : streamBody);
    set(CURLOPT_WRITEDATA, &exchange);
    set(CURLOPT_HEADERFUNCTION, receiveHeader);
    set(CURLOPT_HEADERDATA, &exchange);

    if (request.method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (request.method == "GET" && request.body.empty()) {
      set(CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST" || !request.body.empty()) {
      // POSTFIELDS sends the bytes as they are, an empty body as Content-Length 0.
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(CURLOPT_POSTFIELDS, request.body.data());
      if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else {
      set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (setup != CURLE_OK) return curlError(setup, errorDetail);

    const CURLcode outcome = curl_easy_perform(curl);
    if (exchange.sinkError) return *exchange.sinkError;
    // Stopping at the byte limit is how a long body ends, not a failure.
    const bool stoppedAtLimit = outcome == CURLE_WRITE_ERROR && exchange.response.truncated;
    if (outcome != CURLE_OK && !stoppedAtLimit) return curlError(outcome, errorDetail);
    // An answer without a body still shows the sink its status.
    if (sink != nullptr) TW_TRY(beginSink(exchange));

    long status = 0;
    const CURLcode info = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (info != CURLE_OK) return curlError(info, errorDetail);
    if (status <= 0) return Error("the server sent no HTTP response");
    exchange.response.status = static_cast<int>(status);
    return std::move(exchange.response);
  }
};

}  // namespace

std::unique_ptr<HttpsTransport> newHttpsTransport() { return std::make_unique<CurlHttpsTransport>(); }

}  // namespace tw::platform
