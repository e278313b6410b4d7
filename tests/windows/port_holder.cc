// Stands in for an old Trackwell.exe that is slow to end: it holds
// 127.0.0.1:18765 for the given number of milliseconds (default 4000),
// answering nothing, then ends. It writes "holding" once the port is bound.
//
//   port_holder.exe [MILLISECONDS]

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const unsigned long hold = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4000;
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return 1;
  // As the program binds it: no other socket may share the port.
  BOOL exclusive = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(18765);
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 16) != 0) {
    std::printf("cannot bind: %d\n", WSAGetLastError());
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  Sleep(hold);
  closesocket(listener);
  WSACleanup();
  return 0;
}
