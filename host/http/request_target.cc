/*
 * Turns a request-target into a decoded path and, for the absolute form, an authority.
 * parseRequestTarget first cuts scheme and authority off an absolute target, so that both forms
 * then share the same steps: cut the path at "?" or "#", then decode it with percentDecode.
 */
#include "host/http/request_target.h"

#include "common/ascii_text.h"
#include "host/http/query_string.h"

namespace tw {
namespace {

Result<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "+" is kept as it is; only in a query does it mean a space.
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return Error("invalid URL escape");
    int high = hexDigitValue(text[i + 1]);
    int low = hexDigitValue(text[i + 2]);
    if (high < 0 || low < 0) return Error("invalid URL escape");
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

}  // namespace

Result<RequestTarget> parseRequestTarget(std::string_view target) {
  RequestTarget result;
  std::string_view rest = target;
  if (!rest.starts_with("/")) {
    std::size_t scheme_end = rest.find("://");
    if (scheme_end == std::string_view::npos) return Error("invalid request target");
    std::string_view scheme = rest.substr(0, scheme_end);
    if (!equalsIgnoringAsciiCase(scheme, "http") && !equalsIgnoringAsciiCase(scheme, "https")) {
      return Error("invalid request target");
    }
    rest.remove_prefix(scheme_end + 3);
    std::size_t authority_end = rest.find_first_of("/?#");
    result.authority = std::string(rest.substr(0, authority_end));
    rest = authority_end == std::string_view::npos ? std::string_view("/")
                                                   : rest.substr(authority_end);
    if (!rest.starts_with("/")) rest = "/";
  }
  // Cut before decoding, so an escaped "%3F" stays in the path as "?" instead of starting a query.
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  TW_TRY_ASSIGN(auto decoded, percentDecode(path));
  result.path = std::move(decoded);
  return result;
}

}  // namespace tw
