// The network port's side that speaks to Linux: BSD sockets and poll.
#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"
#include "platform/config.h"
#include "ports/ethernet_port.h"
#include "ports/wait.h"

namespace varrow {
namespace {

// A dotted address, else the first IPv4 address that the name resolves to.
bool Resolve(const std::string& host, sockaddr_in& out) {
  out = {};
  out.sin_family = AF_INET;
  if (inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1) return true;
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

// Connects without ever waiting longer than timeoutMs; the system's error number, 0 on success.
int ConnectWithin(int socket, const sockaddr_in& peer, long long timeoutMs) {
  if (connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  const WaitResult waited = WaitForFd(socket, POLLOUT, nullptr, timeoutMs);
  if (waited == WaitResult::TimedOut) return ETIMEDOUT;
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Bytes sent but not yet acknowledged by the peer, or still waiting to be sent.
int UnsentBytes(int socket) {
  int count = 0;
  return ioctl(socket, SIOCOUTQ, &count) == 0 ? count : 0;
}

bool ValidPort(int port) { return port > 0 && port <= 0xFFFF; }

void CloseSocket(int& socket, bool shutDown) {
  if (socket < 0) return;
  if (shutDown) shutdown(socket, SHUT_RDWR);
  close(socket);
  socket = -1;
}

// What is queued gets drainMs to reach the peer; then the socket closes at once. Lingering as set
// at Open would let close wait up to 1000 s for a peer that is gone.
void DrainAndClose(int& socket, long long drainMs) {
  if (socket < 0) return;
  const std::uint32_t start = TickMs();
  while (UnsentBytes(socket) > 0 && RemainingMs(start, drainMs) > 0) SleepMs(5);
  const linger off{0, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  CloseSocket(socket, true);
}

}  // namespace

CEthernetPort::CEthernetPort() = default;

CEthernetPort::~CEthernetPort() {
  CloseSocket(streamSocket, false);
  CloseSocket(datagramSocket, false);
}

bool CEthernetPort::Open() {
  if (!address) return SetResult(kPortNoAddress), false;
  if (opened) return SetResult(kPortAlreadyOpen), true;
  osError = 0;
  int stream = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int datagram = -1;
  auto fail = [&](int error) {
    osError = error;
    CloseSocket(stream, false);
    CloseSocket(datagram, false);
    SetResult(kPortOpenFailed);
    return false;
  };
  if (stream < 0) return fail(errno);
  sockaddr_in peer{};
  if (!Resolve(address->host, peer)) return fail(kOsErrorHostUnknown);
  if (!ValidPort(address->number)) return fail(EINVAL);
  peer.sin_port = htons(static_cast<std::uint16_t>(address->number));
  if (const int error = ConnectWithin(stream, peer, connectTimeout); error != 0) return fail(error);
  const linger lingering{1, kLingerSeconds};
  if (setsockopt(stream, SOL_SOCKET, SO_LINGER, &lingering, sizeof lingering) != 0) return fail(errno);
  // Each packet goes out as it is written: held back for an earlier segment's acknowledgement, the
  // last data packet of a block would wait out the peer's delayed acknowledgement before the
  // printer can answer the block.
  const int noDelay = 1;
  setsockopt(stream, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (datagram < 0 || connect(datagram, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
    return fail(errno);
  streamSocket = stream;
  datagramSocket = datagram;
  opened = true;
  SetResult(kSuccess);
  return true;
}

void CEthernetPort::CloseSockets() {
  DrainAndClose(streamSocket, writeTimeout);
  CloseSocket(datagramSocket, true);
}

int CEthernetPort::Send(int socket, const std::uint8_t* bytes, int length) {
  if (!opened) return SetResult(kPortClosed), 0;
  if (length < 0) length = 0;
  const std::uint32_t start = TickMs();
  int done = 0;
  do {
    const ssize_t n = send(socket, bytes + done, static_cast<std::size_t>(length - done), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) return SetResult(kPortSendFailed), 0;
    // The whole send gets writeTimeout.
    const WaitResult waited = WaitForFd(socket, POLLOUT, nullptr, RemainingMs(start, writeTimeout));
    if (waited == WaitResult::TimedOut) return SetResult(kPortWriteTimeout), 0;
    if (waited != WaitResult::Ready) return SetResult(kPortSendFailed), 0;
  } while (done < length);
  SetResult(kSuccess);
  return done;
}

int CEthernetPort::Receive(int socket, std::uint8_t* buffer, int length, bool datagram, long long limit) {
  if (!opened) return SetResult(kPortClosed), 0;
  if (length < 0) length = 0;
  const std::uint32_t start = TickMs();
  for (;;) {
    const ssize_t n = recv(socket, buffer, static_cast<std::size_t>(length), MSG_DONTWAIT | (datagram ? MSG_TRUNC : 0));
    if (n >= 0) {
      if (datagram && n > length) return SetResult(kPortDatagramTooLarge), length;
      // A stream that ends has nothing more to give: a failure, not a byte.
      if (!datagram && n == 0 && length > 0) return SetResult(kPortReceiveFailed), 0;
      SetResult(kSuccess);
      return static_cast<int>(n);
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return SetResult(kPortReceiveFailed), 0;
    const WaitResult waited = WaitForFd(socket, POLLIN, nullptr, RemainingMs(start, limit));
    if (waited == WaitResult::TimedOut) return SetResult(kPortReadTimeout), 0;
    if (waited != WaitResult::Ready) return SetResult(kPortReceiveFailed), 0;
  }
}

int CEthernetPort::Enumerate(PortEntry* entries, int maxCount, bool) {
  const PlatformConfig config = GetPlatformConfig();
  const int port = config.discoveryPort;
  if (!ValidPort(port)) return 0;
  // Every interface by default: the host name's first address is 127.0.1.1 on many systems,
  // where no printer's reply could arrive.
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!config.discoveryBind.empty() && !Resolve(config.discoveryBind, local)) return 0;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return 0;
  const int on = 1;
  sockaddr_in target{};
  if (setsockopt(probe, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(probe, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      !Resolve(config.discoveryAddress, target)) {
    CloseSocket(probe, false);
    return 0;
  }
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  if (sendto(probe, kProbe, kProbeLength, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) !=
      kProbeLength) {
    CloseSocket(probe, false);
    return 0;
  }
  int written = 0;
  // Every datagram gives the others another two seconds, but a flood of replies ends the search
  // after kDiscoveryLimitMs, and once the table is full.
  const std::uint32_t started = TickMs();
  while (written < maxCount) {
    const long long wait = std::min<long long>(kDiscoveryWaitMs, RemainingMs(started, kDiscoveryLimitMs));
    if (wait <= 0 || WaitForFd(probe, POLLIN, nullptr, wait) != WaitResult::Ready) break;
    char reply[kReplySize + 1] = {};
    sockaddr_in sender{};
    socklen_t senderSize = sizeof sender;
    const ssize_t n = recvfrom(probe, reply, kReplySize, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (n <= 0) continue;
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, host, sizeof host);
    written = AddReply(entries, written, maxCount, host, port, reply, static_cast<std::size_t>(n));
  }
  CloseSocket(probe, true);
  return written;
}

}  // namespace varrow
