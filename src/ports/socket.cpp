/*
 * Turns a dotted address or host name into a SocketAddress, and a SocketAddress back into dotted
 * text. Both fields are held in host byte order, so ntohl and htonl are applied at the system
 * calls.
 */
#include "ports/socket.h"

// What both systems' sockets do alike: the name look-up is the same call, only its headers differ.
#include "ports/socket.h"

#include <cerrno>

#include "ports/port.h"
#include "ports/socket_system.h"

namespace varrow {
namespace {
#ifdef _WIN32
constexpr int kInvalidArgument = WSAEINVAL;
#else
constexpr int kInvalidArgument = EINVAL;
#endif
}  // namespace

int ResolveSocketAddress(const std::string& host, int port, SocketAddress& out) {
  out = {};
  // Checked before narrowing to 16 bits, where 65537 would become 1.
  if (port <= 0 || port > 0xFFFF) return kInvalidArgument;
  out.port = static_cast<std::uint16_t>(port);
  in_addr dotted{};
  // Dotted text needs neither StartSockets nor a look-up.
  if (inet_pton(AF_INET, host.c_str(), &dotted) == 1) {
    out.host = ntohl(dotted.s_addr);
    return 0;
  }
  if (host.empty() || !StartSockets()) return kOsErrorHostUnknown;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return kOsErrorHostUnknown;
  // Only the first result is used; the AF_INET hint makes the cast valid.
  out.host = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return 0;
}

std::string DottedHost(const SocketAddress& address) {
  in_addr host{};
  host.s_addr = htonl(address.host);
  char text[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &host, text, sizeof text)) return "";
  return text;
}

}  // namespace varrow
