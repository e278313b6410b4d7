// protect_probe protect|unprotect INPUT OUTPUT
// Seals or opens one file in a process of its own, so that a test sees what
// a fresh start of the program would see (no key kept from earlier calls).
// Exit status 0 on success; otherwise the error text on standard error and 1.

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: protect_probe protect|unprotect INPUT OUTPUT\n";
    return 2;
  }
  const std::string mode = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream input;
  input << in.rdbuf();
  auto result = tw::platform::protectBytes(
      input.str(), mode == "protect" ? tw::platform::Direction::protect
                                     : tw::platform::Direction::unprotect);
  if (!result) {
    std::cerr << result.error().message();
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << *result;
  return out ? 0 : 2;
}
