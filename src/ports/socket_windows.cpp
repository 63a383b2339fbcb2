// The network port's sockets on Windows: Winsock 2 and WSAPoll.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <mutex>

#include "ports/socket_system.h"

namespace varrow {
namespace {

// INVALID_SOCKET narrows to -1, as a closed descriptor is on Linux.
SOCKET AsSocket(int socket) { return static_cast<SOCKET>(static_cast<std::intptr_t>(socket)); }
int AsInt(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

bool NonBlocking(SOCKET socket, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(socket, FIONBIO, &mode) == 0;
}

// A socket that no child process inherits.
int NewSocket(int type, int protocol, int& socket) {
  if (!StartSockets()) return WSANOTINITIALISED;
  socket = AsInt(::socket(AF_INET, type, protocol));
  if (socket < 0) return WSAGetLastError();
  SetHandleInformation(reinterpret_cast<HANDLE>(AsSocket(socket)), HANDLE_FLAG_INHERIT, 0);
  if (!NonBlocking(AsSocket(socket), true)) return WSAGetLastError();
  return 0;
}

// The system's error number, 0 on success; never waits longer than timeoutMs.
int ConnectWithin(SOCKET socket, const sockaddr_in& peer, long long timeoutMs) {
  if (connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return WSAGetLastError();
  // A refused connection shows as an error or a hang-up, not as writable.
  WSAPOLLFD fd{socket, POLLWRNORM, 0};
  const int rc = WSAPoll(&fd, 1, static_cast<INT>(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs));
  if (rc == 0) return WSAETIMEDOUT;
  if (rc < 0) return WSAGetLastError();
  int error = 0;
  int size = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) return WSAGetLastError();
  if (error == 0 && !(fd.revents & POLLWRNORM)) return WSAECONNREFUSED;
  return error;
}

bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }

}  // namespace

// Winsock is started once for the process and left running until it ends.
bool StartSockets() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    WSADATA data{};
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return started;
}

// Windows lingers at the close instead (DrainAndClose), where the wait can be bounded.
int ConnectStream(const SocketAddress& peer, long long timeoutMs, int, int& socket) {
  if (const int error = NewSocket(SOCK_STREAM, IPPROTO_TCP, socket); error != 0) return error;
  if (const int error = ConnectWithin(AsSocket(socket), AsSockaddr(peer), timeoutMs); error != 0) return error;
  const BOOL noDelay = TRUE;
  setsockopt(AsSocket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  return 0;
}

int ConnectDatagram(const SocketAddress& peer, int& socket) {
  if (const int error = NewSocket(SOCK_DGRAM, IPPROTO_UDP, socket); error != 0) return error;
  const sockaddr_in to = AsSockaddr(peer);
  if (connect(AsSocket(socket), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return WSAGetLastError();
  return 0;
}

int OpenProbeSocket(const SocketAddress& local, int& socket) {
  if (const int error = NewSocket(SOCK_DGRAM, IPPROTO_UDP, socket); error != 0) return error;
  const SOCKET s = AsSocket(socket);
  const BOOL on = TRUE;
  const sockaddr_in at = AsSockaddr(local);
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      bind(s, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
    return WSAGetLastError();
  return 0;
}

SocketIo SendSome(int socket, const std::uint8_t* bytes, int length, int& count) {
  count = 0;
  const int n = send(AsSocket(socket), reinterpret_cast<const char*>(bytes), length, 0);
  if (n >= 0) return count = n, SocketIo::Done;
  const int error = WSAGetLastError();
  return WouldBlock(error) || error == WSAENOBUFS ? SocketIo::Again : SocketIo::Failed;
}

SocketIo SendDatagramTo(int socket, const SocketAddress& to, const std::uint8_t* bytes, int length) {
  const sockaddr_in target = AsSockaddr(to);
  const int n = sendto(AsSocket(socket), reinterpret_cast<const char*>(bytes), length, 0,
                       reinterpret_cast<const sockaddr*>(&target), sizeof target);
  return n == length ? SocketIo::Done : SocketIo::Failed;
}

SocketIo ReceiveSome(int socket, std::uint8_t* buffer, int length, bool datagram, int& count, SocketAddress* from) {
  count = 0;
  sockaddr_in sender{};
  int senderSize = sizeof sender;
  const int n = recvfrom(AsSocket(socket), reinterpret_cast<char*>(buffer), length, 0,
                         reinterpret_cast<sockaddr*>(&sender), &senderSize);
  const int error = n < 0 ? WSAGetLastError() : 0;
  // A datagram too large for the buffer fills it and reports the rest as lost.
  if (n < 0 && datagram && error == WSAEMSGSIZE) {
    if (from) *from = FromSockaddr(sender);
    return count = length, SocketIo::TooLarge;
  }
  if (n < 0) return WouldBlock(error) ? SocketIo::Again : SocketIo::Failed;
  if (from) *from = FromSockaddr(sender);
  // A stream that ends has nothing more to give: a failure, not a byte.
  if (!datagram && n == 0 && length > 0) return SocketIo::Ended;
  count = n;
  return SocketIo::Done;
}

WaitResult WaitForSocket(int socket, bool write, long long timeoutMs) {
  const short events = write ? POLLWRNORM : POLLRDNORM;
  WSAPOLLFD fd{AsSocket(socket), events, 0};
  const int rc = WSAPoll(&fd, 1, static_cast<INT>(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs));
  if (rc < 0) return WaitResult::Failed;
  if (rc == 0) return WaitResult::TimedOut;
  if (fd.revents & events) return WaitResult::Ready;
  return WaitResult::Failed;
}

void CloseSocket(int& socket, bool shutDown) {
  if (socket < 0) return;
  if (shutDown) shutdown(AsSocket(socket), SD_BOTH);
  closesocket(AsSocket(socket));
  socket = -1;
}

// Windows tells nothing of what is unsent, so a blocking close with a linger of drainMs does the
// waiting; after it the connection is reset.
void DrainAndClose(int& socket, long long drainMs) {
  if (socket < 0) return;
  const SOCKET s = AsSocket(socket);
  const long long seconds = (drainMs + 999) / 1000;
  const linger bounded{1, static_cast<u_short>(seconds < 1 ? 1 : seconds > 0xFFFF ? 0xFFFF : seconds)};
  NonBlocking(s, false);
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&bounded), sizeof bounded);
  shutdown(s, SD_SEND);
  closesocket(s);
  socket = -1;
}

}  // namespace varrow
