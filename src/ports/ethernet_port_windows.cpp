// The network port's side that speaks to Windows: Winsock 2 and WSAPoll.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>

#include "platform/clock.h"
#include "platform/config.h"
#include "ports/ethernet_port.h"
#include "ports/wait.h"

namespace varrow {
namespace {

// Winsock is started once for the process and left running until it ends.
bool StartWinsock() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    WSADATA data{};
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return started;
}

// The port keeps sockets in an int: Windows handles keep their value in 32 bits, and
// INVALID_SOCKET narrows to -1 as a closed descriptor does on Linux.
SOCKET AsSocket(int socket) { return static_cast<SOCKET>(static_cast<std::intptr_t>(socket)); }
int AsInt(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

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

WaitResult WaitForSocket(SOCKET socket, short events, long long timeoutMs) {
  WSAPOLLFD fd{socket, events, 0};
  const int rc = WSAPoll(&fd, 1, static_cast<INT>(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs));
  if (rc < 0) return WaitResult::Failed;
  if (rc == 0) return WaitResult::TimedOut;
  if (fd.revents & events) return WaitResult::Ready;
  return WaitResult::Failed;
}

bool NonBlocking(SOCKET socket, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(socket, FIONBIO, &mode) == 0;
}

// The system's error number, 0 on success; never waits longer than timeoutMs.
int ConnectWithin(SOCKET socket, const sockaddr_in& peer, long long timeoutMs) {
  if (!NonBlocking(socket, true)) return WSAGetLastError();
  if (connect(socket, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return 0;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return WSAGetLastError();
  // A refused connection shows as an error or a hang-up, not as writable.
  WSAPOLLFD fd{socket, POLLWRNORM, 0};
  const int rc = WSAPoll(&fd, 1, static_cast<INT>(timeoutMs));
  if (rc == 0) return WSAETIMEDOUT;
  if (rc < 0) return WSAGetLastError();
  int error = 0;
  int size = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) return WSAGetLastError();
  if (error == 0 && !(fd.revents & POLLWRNORM)) return WSAECONNREFUSED;
  return error;
}

bool ValidPort(int port) { return port > 0 && port <= 0xFFFF; }

void CloseSocket(int& socket, bool shutDown) {
  if (socket < 0) return;
  if (shutDown) shutdown(AsSocket(socket), SD_BOTH);
  closesocket(AsSocket(socket));
  socket = -1;
}

// What is queued gets drainMs to reach the peer, then the connection is reset. Windows tells
// nothing of what is unsent, so a blocking close with a linger of that length does the waiting.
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

}  // namespace

CEthernetPort::CEthernetPort() { StartWinsock(); }

CEthernetPort::~CEthernetPort() {
  CloseSocket(streamSocket, false);
  CloseSocket(datagramSocket, false);
}

bool CEthernetPort::Open() {
  if (!address) return SetResult(kPortNoAddress), false;
  if (opened) return SetResult(kPortAlreadyOpen), true;
  osError = 0;
  int stream = AsInt(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  int datagram = -1;
  auto fail = [&](int error) {
    osError = error;
    CloseSocket(stream, false);
    CloseSocket(datagram, false);
    SetResult(kPortOpenFailed);
    return false;
  };
  if (stream < 0) return fail(WSAGetLastError());
  SetHandleInformation(reinterpret_cast<HANDLE>(AsSocket(stream)), HANDLE_FLAG_INHERIT, 0);
  sockaddr_in peer{};
  if (!Resolve(address->host, peer)) return fail(kOsErrorHostUnknown);
  if (!ValidPort(address->number)) return fail(WSAEINVAL);
  peer.sin_port = htons(static_cast<std::uint16_t>(address->number));
  if (const int error = ConnectWithin(AsSocket(stream), peer, connectTimeout); error != 0) return fail(error);
  // Each packet goes out as it is written: held back for an earlier segment's acknowledgement, the
  // last data packet of a block would wait out the peer's delayed acknowledgement.
  const BOOL noDelay = TRUE;
  setsockopt(AsSocket(stream), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
  datagram = AsInt(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (datagram < 0 || connect(AsSocket(datagram), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 ||
      !NonBlocking(AsSocket(datagram), true))
    return fail(WSAGetLastError());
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
    const int n = send(AsSocket(socket), reinterpret_cast<const char*>(bytes + done), length - done, 0);
    if (n >= 0) {
      done += n;
      continue;
    }
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK && error != WSAENOBUFS) return SetResult(kPortSendFailed), 0;
    // The whole send gets writeTimeout.
    const WaitResult waited = WaitForSocket(AsSocket(socket), POLLWRNORM, RemainingMs(start, writeTimeout));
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
    const int n = recv(AsSocket(socket), reinterpret_cast<char*>(buffer), length, 0);
    if (n >= 0) {
      // A stream that ends has nothing more to give: a failure, not a byte.
      if (!datagram && n == 0 && length > 0) return SetResult(kPortReceiveFailed), 0;
      SetResult(kSuccess);
      return n;
    }
    const int error = WSAGetLastError();
    if (datagram && error == WSAEMSGSIZE) return SetResult(kPortDatagramTooLarge), length;
    if (error != WSAEWOULDBLOCK) return SetResult(kPortReceiveFailed), 0;
    const WaitResult waited = WaitForSocket(AsSocket(socket), POLLRDNORM, RemainingMs(start, limit));
    if (waited == WaitResult::TimedOut) return SetResult(kPortReadTimeout), 0;
    if (waited != WaitResult::Ready) return SetResult(kPortReceiveFailed), 0;
  }
}

int CEthernetPort::Enumerate(PortEntry* entries, int maxCount, bool) {
  if (!StartWinsock()) return 0;
  const PlatformConfig config = GetPlatformConfig();
  const int port = config.discoveryPort;
  if (!ValidPort(port)) return 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!config.discoveryBind.empty() && !Resolve(config.discoveryBind, local)) return 0;
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  int probe = AsInt(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (probe < 0) return 0;
  const SOCKET s = AsSocket(probe);
  const BOOL on = TRUE;
  sockaddr_in target{};
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
      bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || !Resolve(config.discoveryAddress, target)) {
    CloseSocket(probe, false);
    return 0;
  }
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  if (sendto(s, kProbe, kProbeLength, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) != kProbeLength) {
    CloseSocket(probe, false);
    return 0;
  }
  int written = 0;
  // Every datagram gives the others another two seconds, but a flood of replies ends the search
  // after kDiscoveryLimitMs, and once the table is full.
  const std::uint32_t started = TickMs();
  while (written < maxCount) {
    const long long wait = std::min<long long>(kDiscoveryWaitMs, RemainingMs(started, kDiscoveryLimitMs));
    if (wait <= 0 || WaitForSocket(s, POLLRDNORM, wait) != WaitResult::Ready) break;
    char reply[kReplySize + 1] = {};
    sockaddr_in sender{};
    int senderSize = sizeof sender;
    // A port-unreachable report for an earlier datagram fails one receive; the next ones still come.
    const int n = recvfrom(s, reply, kReplySize, 0, reinterpret_cast<sockaddr*>(&sender), &senderSize);
    if (n <= 0) continue;
    char host[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sender.sin_addr, host, sizeof host);
    written = AddReply(entries, written, maxCount, host, port, reply, static_cast<std::size_t>(n));
  }
  CloseSocket(probe, true);
  return written;
}

}  // namespace varrow
