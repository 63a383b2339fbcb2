#pragma once
// The system's socket headers for the socket files, and our address in the system's form.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#endif

#include "ports/socket.h"

namespace varrow {

inline sockaddr_in AsSockaddr(const SocketAddress& address) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_addr.s_addr = htonl(address.host);
  out.sin_port = htons(address.port);
  return out;
}

inline SocketAddress FromSockaddr(const sockaddr_in& address) {
  return SocketAddress{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

}  // namespace varrow
