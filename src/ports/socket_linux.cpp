// The network port's sockets on Linux: BSD sockets and poll.
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "ports/socket_system.h"

namespace varrow {
namespace {

// Connects without ever waiting longer than timeoutMs; the system's error number, 0 on success.
int ConnectWithin(int socket, const sockaddr_in& peer, long long timeoutMs) {
  if (connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  // After EINPROGRESS the handshake goes on in the background. The socket turns writable when it
  // has succeeded or failed, so writable alone does not mean connected.
  const WaitResult waited = WaitForFd(socket, POLLOUT, nullptr, timeoutMs);
  if (waited == WaitResult::TimedOut) return ETIMEDOUT;
  int error = 0;
  socklen_t size = sizeof error;
  // SO_ERROR holds how the attempt ended: 0 when connected, ECONNREFUSED when the peer turned it
  // down.
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Bytes sent but not yet acknowledged by the peer, or still waiting to be sent.
int UnsentBytes(int socket) {
  int count = 0;
  // A failed query counts as nothing unsent, so DrainAndClose goes on to close instead of waiting.
  return ioctl(socket, SIOCOUTQ, &count) == 0 ? count : 0;
}

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

bool StartSockets() { return true; }

int ConnectStream(const SocketAddress& peer, long long timeoutMs, int lingerSeconds, int& socket) {
  // The descriptor goes straight into the caller's variable, so a failure further down leaves it
  // open there for the caller to pass to CloseSocket.
  socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return errno;
  if (const int error = ConnectWithin(socket, AsSockaddr(peer), timeoutMs); error != 0) return error;
  const linger lingering{1, lingerSeconds};
  if (setsockopt(socket, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering) != 0) return errno;
  const int noDelay = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  return 0;
}

int ConnectDatagram(const SocketAddress& peer, int& socket) {
  socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return errno;
  const sockaddr_in to = AsSockaddr(peer);
  // Connecting a datagram socket sends nothing. It fixes the peer, so SendSome needs no address
  // and datagrams from other senders are not received.
  if (connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return errno;
  return 0;
}

int OpenProbeSocket(const SocketAddress& local, int& socket) {
  socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return errno;
  const int on = 1;
  const sockaddr_in at = AsSockaddr(local);
  // SO_REUSEADDR has to be set before bind to count. The chain stops at the first call that fails,
  // so errno is that call's.
  if (setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(socket, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
    return errno;
  return 0;
}

SocketIo SendSome(int socket, const std::uint8_t* bytes, int length, int& count) {
  count = 0;
  for (;;) {
    // With MSG_NOSIGNAL a write to a connection the peer has closed gives EPIPE, here Failed,
    // instead of a SIGPIPE that by default ends the process.
    const ssize_t n = send(socket, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    // With 4096 bytes offered and room for 1000, this is Done with count 1000; the caller sends
    // the other 3096.
    if (n >= 0) return count = static_cast<int>(n), SocketIo::Done;
    if (errno == EINTR) continue;
    return WouldBlock(errno) || errno == ENOBUFS ? SocketIo::Again : SocketIo::Failed;
  }
}

SocketIo SendDatagramTo(int socket, const SocketAddress& to, const std::uint8_t* bytes, int length) {
  const sockaddr_in target = AsSockaddr(to);
  const ssize_t n = sendto(socket, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                           reinterpret_cast<const sockaddr*>(&target), sizeof target);
  // Nothing is retried here: a full queue is Failed too, not Again as in SendSome.
  return n == length ? SocketIo::Done : SocketIo::Failed;
}

SocketIo ReceiveSome(int socket, std::uint8_t* buffer, int length, bool datagram, int& count, SocketAddress* from) {
  count = 0;
  sockaddr_in sender{};
  socklen_t senderSize = sizeof sender;
  for (;;) {
    // MSG_TRUNC makes the call return a datagram's full size: 1500 bytes into a buffer of 512 give
    // n = 1500, hence TooLarge with count 512. On a TCP stream the same flag would discard the
    // data, so it is left out there.
    const ssize_t n = recvfrom(socket, buffer, static_cast<std::size_t>(length), MSG_DONTWAIT | (datagram ? MSG_TRUNC : 0),
                               reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return WouldBlock(errno) ? SocketIo::Again : SocketIo::Failed;
    if (from) *from = FromSockaddr(sender);
    if (datagram && n > length) return count = length, SocketIo::TooLarge;
    // A stream that ends has nothing more to give: a failure, not a byte.
    if (!datagram && n == 0 && length > 0) return SocketIo::Ended;
    // An empty datagram is Done with count 0.
    count = static_cast<int>(n);
    return SocketIo::Done;
  }
}

WaitResult WaitForSocket(int socket, bool write, long long timeoutMs) {
  return WaitForFd(socket, write ? POLLOUT : POLLIN, nullptr, timeoutMs);
}

void CloseSocket(int& socket, bool shutDown) {
  if (socket < 0) return;
  if (shutDown) shutdown(socket, SHUT_RDWR);
  close(socket);
  // The -1 makes a second close do nothing, rather than hit a descriptor number the system has
  // since reused.
  socket = -1;
}

// Lingering as set at the connection would let close wait up to lingerSeconds for a peer that is
// gone, so the drain is watched here and the linger turned off.
void DrainAndClose(int& socket, long long drainMs) {
  if (socket < 0) return;
  const std::uint32_t start = TickMs();
  while (UnsentBytes(socket) > 0 && RemainingMs(start, drainMs) > 0) SleepMs(5);
  // Linger off lets close return at once while the system still tries to deliver the rest; {1, 0}
  // would reset the connection and drop it.
  const linger off{0, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  CloseSocket(socket, true);
}

}  // namespace varrow
