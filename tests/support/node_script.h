#pragma once
// A node fixture run as a child: its first line on standard output says
// where it listens, and the end of its standard input tells it to stop.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tw::test {

class NodeScript {
 public:
  // `arguments` are the script's path and its own arguments.
  static Result<std::unique_ptr<NodeScript>> start(std::vector<std::string> arguments);
  NodeScript(const NodeScript&) = delete;
  NodeScript& operator=(const NodeScript&) = delete;
  // Closes its input and waits for it to tidy up; kills it after 5 s.
  ~NodeScript();

  const std::string& firstLine() const { return firstLine_; }

 private:
  NodeScript() = default;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  std::string firstLine_;
};

// One JSON request to a fixture's loopback control port; a reply other
// than 200 is an error naming `fixture` and the request.
Result<nlohmann::json> callControlPort(int port, std::string_view fixture, std::string_view method,
                                       std::string_view target, const std::string& body);

}  // namespace tw::test
