// The request target, query string and host parsing on arbitrary bytes,
// with the properties a fault would break: an escaped value reads back as
// itself, and a host that passes the local test is one of the two names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/http/local_host.h"
#include "host/http/query_string.h"
#include "host/http/request_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto target = tw::parseRequestTarget(input);
  if (target.ok() && !target->authority && !input.starts_with("/")) std::abort();

  const std::string_view query = tw::queryOf(input);
  (void)tw::firstQueryValue(query, "q");
  (void)tw::firstQueryValue(query, "");

  // Whatever the bytes, escaping and reading back gives them unchanged.
  auto read_back = tw::firstQueryValue("x=1&q=" + tw::queryEscape(input), "q");
  if (!read_back || *read_back != input) std::abort();

  if (tw::isLocalHostHeader(input, "18765") && input != "127.0.0.1:18765" &&
      input != "localhost:18765") {
    std::abort();
  }
  if (tw::isLocalOrigin(input, "18765") && input != "http://127.0.0.1:18765" &&
      input != "http://localhost:18765") {
    std::abort();
  }
  return 0;
}
