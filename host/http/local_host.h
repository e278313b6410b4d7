#pragma once
// The two local names of this server, compared without building strings on
// every request.

#include <string_view>

namespace tw {

// "127.0.0.1:<port>" or "localhost:<port>", byte for byte.
inline bool isLocalHostHeader(std::string_view host, std::string_view port) {
  for (std::string_view name : {std::string_view("127.0.0.1:"), std::string_view("localhost:")}) {
    if (host.size() == name.size() + port.size() && host.starts_with(name) &&
        host.substr(name.size()) == port) {
      return true;
    }
  }
  return false;
}

// "http://" followed by one of the two local host forms.
inline bool isLocalOrigin(std::string_view origin, std::string_view port) {
  return origin.starts_with("http://") && isLocalHostHeader(origin.substr(7), port);
}

}  // namespace tw
