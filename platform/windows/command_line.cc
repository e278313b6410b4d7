#include "platform/windows/command_line.h"

namespace tw::platform::detail {

std::string quoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() &&
      argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  // Backslashes are literal except before a quote: there each one must be
  // doubled, and the quote itself escaped. The closing quote counts too.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    quoted.push_back(c);
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string windowsCommandLine(std::string_view program,
                               const std::vector<std::string>& arguments) {
  // The program name is read by different rules: up to the next quote, with
  // no escapes at all.
  std::string line;
  if (program.empty() || program.find_first_of(" \t") != std::string_view::npos) {
    line.push_back('"');
    line.append(program);
    line.push_back('"');
  } else {
    line = std::string(program);
  }
  for (const std::string& argument : arguments) {
    line.push_back(' ');
    line += quoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace tw::platform::detail
