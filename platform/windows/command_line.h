#pragma once
// Windows hands a new process one command line, which the C runtime of the
// child splits back into arguments. These build that line so every argument
// arrives exactly as given. Plain C++, so the rules are tested on any system.

#include <string>
#include <string_view>
#include <vector>

namespace tw::platform::detail {

// One argument quoted for the C runtime's parser (CommandLineToArgvW rules).
std::string quoteWindowsArgument(std::string_view argument);

// The program name (quoted when it holds a blank; it never holds a quote)
// followed by the quoted arguments, separated by single blanks.
std::string windowsCommandLine(std::string_view program,
                               const std::vector<std::string>& arguments);

}  // namespace tw::platform::detail
