/*
 * Lets the tests use one set of socket functions on both systems: each platform branch defines the
 * same basic names, and the functions after the branches are written once on top of them. A server
 * goes through BoundSocket, Listen and Accept, a client through NewTestSocket and ConnectTo. The
 * caller owns the sockets it gets and closes them with CloseTestSocket.
 */
#pragma once
// Loopback peers for the network tests, on BSD sockets or Winsock. A socket is held in an int,
// -1 for none, as the port does.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstddef>
#include <cstdint>
#include <string>

namespace varrow::test {

#ifdef _WIN32
constexpr int kTimedOutError = WSAETIMEDOUT;
constexpr int kRefusedError = WSAECONNREFUSED;
// Going through intptr_t sign-extends -1 to INVALID_SOCKET where SOCKET is wider than int.
inline SOCKET Native(int s) { return static_cast<SOCKET>(static_cast<std::intptr_t>(s)); }
inline int FromNative(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }
inline void CloseTestSocket(int s) { closesocket(Native(s)); }
inline bool Readable(int s, int timeoutMs) {
  WSAPOLLFD p{Native(s), POLLRDNORM, 0};
  return WSAPoll(&p, 1, timeoutMs) == 1;
}
// Wine binds a UDP socket given one loopback address to the whole loopback interface (so that it
// hears broadcasts) and sends from 127.0.0.1: peers in the test process cannot stand for printers
// at addresses of their own there.
inline bool LoopbackPeersShareOneAddress() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}
inline void StartTestSockets() {
  // A function-local static is initialized once, even with several threads, so later calls cost
  // nothing.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
constexpr int kTimedOutError = ETIMEDOUT;
constexpr int kRefusedError = ECONNREFUSED;
inline int Native(int s) { return s; }
inline int FromNative(int s) { return s; }
inline void CloseTestSocket(int s) { close(s); }
inline bool Readable(int s, int timeoutMs) {
  pollfd p{s, POLLIN, 0};
  // One socket is polled, so 1 means ready; 0 (time-out) and -1 (error) both give false. A closed
  // connection also counts as ready, and the next receive then returns 0.
  return poll(&p, 1, timeoutMs) == 1;
}
inline bool LoopbackPeersShareOneAddress() { return false; }
inline void StartTestSockets() {}
#endif

inline int NewTestSocket(int type) {
  // Winsock refuses socket() before WSAStartup, so this comes first.
  StartTestSockets();
  return FromNative(socket(AF_INET, type, 0));
}

inline sockaddr_in Loopback(const char* host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host, &a.sin_addr);
  return a;
}

inline bool BindTo(int s, const char* host, int port) {
  const sockaddr_in a = Loopback(host, port);
  return bind(Native(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

inline int BoundSocket(int type, const char* host, int port) {
  const int s = NewTestSocket(type);
  const int on = 1;
  // Has to be set before bind to count for it.
  setsockopt(Native(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  if (!BindTo(s, host, port)) {
    CloseTestSocket(s);
    return -1;
  }
  return s;
}

inline int LocalPort(int s) {
  sockaddr_in a{};
  // Goes in as the room available and comes back as the length written.
  socklen_t size = sizeof a;
  getsockname(Native(s), reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

// A port number on 127.0.0.1 that nobody holds at the moment.
inline int FreeUdpPort() {
  // Port 0 lets the system choose. The number must be read before the close, after which another
  // process may take it.
  const int s = BoundSocket(SOCK_DGRAM, "127.0.0.1", 0);
  const int port = LocalPort(s);
  CloseTestSocket(s);
  return port;
}

inline bool Listen(int s, int backlog) { return listen(Native(s), backlog) == 0; }
// Blocks until a peer connects, unless the listener is non-blocking; the result is a new socket
// beside the listener.
inline int Accept(int listener) { return FromNative(accept(Native(listener), nullptr, nullptr)); }
inline bool ConnectTo(int s, const char* host, int port) {
  const sockaddr_in a = Loopback(host, port);
  return connect(Native(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

inline long long SendBytes(int s, const void* bytes, std::size_t size) {
  // Returns the number of bytes taken, which can be less than size, or -1 on error.
  return send(Native(s), static_cast<const char*>(bytes), static_cast<int>(size), 0);
}
inline long long ReceiveBytes(int s, void* buffer, std::size_t size) {
  return recv(Native(s), static_cast<char*>(buffer), static_cast<int>(size), 0);
}
inline long long SendBytesTo(int s, const void* bytes, std::size_t size, const sockaddr_in& to) {
  return sendto(Native(s), static_cast<const char*>(bytes), static_cast<int>(size), 0,
                reinterpret_cast<const sockaddr*>(&to), sizeof to);
}
inline long long ReceiveBytesFrom(int s, void* buffer, std::size_t size, sockaddr_in& from) {
  socklen_t length = sizeof from;
  return recvfrom(Native(s), static_cast<char*>(buffer), static_cast<int>(size), 0, reinterpret_cast<sockaddr*>(&from),
                  &length);
}

}  // namespace varrow::test
