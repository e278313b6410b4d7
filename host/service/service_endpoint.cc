#include "host/service/service_endpoint.h"

#include <algorithm>

#include "common/ascii_text.h"
#include "host/text/unicode_text.h"

namespace tw {
namespace {

constexpr std::size_t kMinServiceHostBytes = 12;

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isHostNameCharacter(char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.'; }

// Dot-separated labels of letters, digits and hyphens: the only names a
// service address can carry. Anything else (escapes, spaces, empty labels,
// non-ASCII) would reach the HTTP client as something we never checked.
bool isDnsName(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.') return false;
  if (host.find("..") != std::string_view::npos) return false;
  return std::all_of(host.begin(), host.end(), isHostNameCharacter);
}

struct Authority {
  std::string_view host;
  bool bracketed = false;  // an IPv6 literal
  bool hasUserInfo = false;
  bool hasPort = false;  // ":" followed by digits
  bool valid = true;
};

Authority splitAuthority(std::string_view authority) {
  Authority result;
  if (authority.find('@') != std::string_view::npos) {
    result.hasUserInfo = true;
    return result;
  }
  std::string_view host = authority;
  std::string_view afterHost;
  if (host.starts_with('[')) {
    // An IPv6 literal: the brackets are not part of the host name.
    const auto close = host.find(']');
    if (close == std::string_view::npos) {
      result.valid = false;
      return result;
    }
    afterHost = host.substr(close + 1);
    host = host.substr(1, close - 1);
    result.bracketed = true;
  } else {
    const auto colon = host.find(':');
    if (colon != std::string_view::npos) {
      afterHost = host.substr(colon);
      host = host.substr(0, colon);
    }
  }
  if (!afterHost.empty()) {
    if (afterHost.front() != ':') {
      result.valid = false;
      return result;
    }
    const std::string_view port = afterHost.substr(1);
    if (!std::all_of(port.begin(), port.end(), isAsciiDigit)) {
      result.valid = false;
      return result;
    }
    result.hasPort = !port.empty();
  }
  result.host = host;
  return result;
}

}  // namespace

Result<std::string> parseEndpoint(std::string_view typed) {
  const Error notSecureUrl{std::string(kEndpointNotSecureUrl)};
  const std::string_view text = trimUnicodeSpace(typed);

  const auto colon = text.find(':');
  if (colon == std::string_view::npos || asciiLowered(text.substr(0, colon)) != "https") return notSecureUrl;
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return notSecureUrl;
  rest.remove_prefix(2);

  const auto authorityEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authorityEnd);
  const std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  // A bare "?" or "#" carries no query or fragment; any path, even "/", does.
  if (!(tail.empty() || tail == "?" || tail == "#" || tail == "?#")) return notSecureUrl;

  const Authority parts = splitAuthority(authority);
  if (!parts.valid || parts.hasUserInfo || parts.hasPort || parts.host.empty()) return notSecureUrl;
  // Characters no host name can hold mean the text is no address at all.
  if (!parts.bracketed && !std::all_of(parts.host.begin(), parts.host.end(), isHostNameCharacter)) {
    return notSecureUrl;
  }

  const std::string host = asciiLowered(parts.host);
  const bool workersHost = host.size() >= kMinServiceHostBytes && host.ends_with(kServiceHostSuffix) &&
                           std::count(host.begin(), host.end(), '.') >= 2;
  if (!workersHost) return Error(std::string(kEndpointNotWorkersHost));
  if (!isDnsName(host)) return notSecureUrl;
  return "https://" + host;
}

}  // namespace tw
