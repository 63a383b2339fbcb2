/*
 * Talks to a network printer over a stream and a datagram socket that are opened and closed
 * together, and finds printers by a UDP probe. SetAddress must come before Open, and the transfer
 * calls fail with kPortClosed until Open succeeds. Writes and receives share two loops that try
 * the socket first and wait only when it is not ready, under one time limit for the whole call.
 * Read serves bytes from a buffer that one larger receive fills. Enumerate passes each reply to
 * AddReply, which creates a port with its address set but not yet opened.
 */
#include "ports/ethernet_port.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/clock.h"
#include "platform/config.h"
#include "ports/socket.h"
#include "ports/wait.h"

namespace varrow {

CEthernetPort::CEthernetPort() = default;

// Closes without the drain that Close gives the stream, so call Close first when queued data still
// matters.
CEthernetPort::~CEthernetPort() {
  CloseSocket(streamSocket, false);
  CloseSocket(datagramSocket, false);
}

bool CEthernetPort::Open() {
  if (!address) return SetResult(kPortNoAddress), false;
  // Opening an open port succeeds and keeps the connection; only the result code tells the two
  // cases apart.
  if (opened) return SetResult(kPortAlreadyOpen), true;
  // The sockets stay in locals until both are connected, so a failed Open leaves the members and
  // the closed state as they were.
  int stream = -1;
  int datagram = -1;
  SocketAddress peer;
  osError = ResolveSocketAddress(address->host, address->number, peer);
  // Each step runs only while osError is 0, so it keeps the error of the first step that failed.
  if (osError == 0) osError = ConnectStream(peer, connectTimeout, kLingerSeconds, stream);
  if (osError == 0) osError = ConnectDatagram(peer, datagram);
  if (osError != 0) {
    CloseSocket(stream, false);
    CloseSocket(datagram, false);
    return SetResult(kPortOpenFailed), false;
  }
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
    int sent = 0;
    const SocketIo io = SendSome(socket, bytes + done, length - done, sent);
    done += sent;
    // In a do-while, continue goes to the condition: with 4 of 10 bytes sent, 4 < 10 holds and the
    // next pass offers the other 6. A length of 0 still makes one call.
    if (io == SocketIo::Done) continue;
    if (io != SocketIo::Again) return SetResult(kPortSendFailed), 0;
    // The whole send gets writeTimeout.
    const WaitResult waited = WaitForSocket(socket, true, RemainingMs(start, writeTimeout));
    // A timeout returns 0 even if part of the data has gone out, so 0 does not mean that the
    // printer got nothing.
    if (waited == WaitResult::TimedOut) return SetResult(kPortWriteTimeout), 0;
    if (waited != WaitResult::Ready) return SetResult(kPortSendFailed), 0;
  } while (done < length);
  SetResult(kSuccess);
  return done;
}

int CEthernetPort::Receive(int socket, std::uint8_t* buffer, int length, bool datagram, long long limit) {
  if (!opened) return SetResult(kPortClosed), 0;
  if (length < 0) length = 0;
  // The clock starts once, before the loop: a wakeup that brings no data uses up the limit instead
  // of renewing it.
  const std::uint32_t start = TickMs();
  for (;;) {
    int received = 0;
    const SocketIo io = ReceiveSome(socket, buffer, length, datagram, received);
    if (io == SocketIo::Done) return SetResult(kSuccess), received;
    if (io == SocketIo::TooLarge) return SetResult(kPortDatagramTooLarge), received;
    if (io != SocketIo::Again) return SetResult(kPortReceiveFailed), 0;
    const WaitResult waited = WaitForSocket(socket, false, RemainingMs(start, limit));
    if (waited == WaitResult::TimedOut) return SetResult(kPortReadTimeout), 0;
    if (waited != WaitResult::Ready) return SetResult(kPortReceiveFailed), 0;
  }
}

int CEthernetPort::Enumerate(PortEntry* entries, int maxCount, bool) {
  const PlatformConfig config = GetPlatformConfig();
  const int port = config.discoveryPort;
  // Every interface by default: the host name's first address is 127.0.1.1 on many systems,
  // where no printer's reply could arrive.
  const std::string bind = config.discoveryBind.empty() ? "0.0.0.0" : config.discoveryBind;
  SocketAddress local;
  SocketAddress target;
  // Failures up to the sending of the probe give an empty list and set no result code.
  if (ResolveSocketAddress(bind, port, local) != 0 || ResolveSocketAddress(config.discoveryAddress, port, target) != 0)
    return 0;
  int probe = -1;
  if (OpenProbeSocket(local, probe) != 0 ||
      SendDatagramTo(probe, target, reinterpret_cast<const std::uint8_t*>(kProbe), kProbeLength) != SocketIo::Done) {
    CloseSocket(probe, false);
    return 0;
  }
  int written = 0;
  // Every datagram gives the others another two seconds, but a flood of replies ends the search
  // after kDiscoveryLimitMs, and once the table is full.
  const std::uint32_t started = TickMs();
  while (written < maxCount) {
    // The shorter limit wins: with 1000 ms of the search left, this waits 1000 and not 2000.
    const long long wait = std::min<long long>(kDiscoveryWaitMs, RemainingMs(started, kDiscoveryLimitMs));
    if (wait <= 0 || WaitForSocket(probe, false, wait) != WaitResult::Ready) break;
    std::uint8_t reply[kReplySize + 1] = {};
    SocketAddress sender;
    int n = 0;
    // A port-unreachable report for an earlier datagram fails one receive; the next ones still come.
    const SocketIo io = ReceiveSome(probe, reply, kReplySize, true, n, &sender);
    // An oversized reply is still listed from the part that was received; failed and empty
    // receives are skipped, and the time limit keeps the loop finite.
    if ((io != SocketIo::Done && io != SocketIo::TooLarge) || n <= 0) continue;
    written = AddReply(entries, written, maxCount, DottedHost(sender), port, reinterpret_cast<const char*>(reply),
                       static_cast<std::size_t>(n));
  }
  CloseSocket(probe, true);
  return written;
}

bool CEthernetPort::SetAddress(const PortAddress& newAddress) {
  const EthernetAddress* ethernet = newAddress.AsEthernet();
  if (!newAddress.IsKind("ETH") || !ethernet) return SetResult(kPortWrongKind), false;
  // The port owns a copy, so the caller's address may go away. A connection already open stays
  // with the old peer until the next Open.
  address = std::make_unique<EthernetAddress>(*ethernet);
  SetResult(kSuccess);
  return true;
}

PortAddress* CEthernetPort::GetAddress() { return address.get(); }

std::string CEthernetPort::DevicePath() const {
  return address ? address->host + ":" + std::to_string(address->number) : "";
}

std::string CEthernetPort::Identify(const Bytes&, const Bytes& identityRequest, const Bytes&, int, bool) {
  // Only the command set whose identity request starts with 1D 49 is understood over the network.
  if (identityRequest.size() < 2 || identityRequest[0] != 0x1D || identityRequest[1] != 0x49) return "";
  if (!address) return SetResult(kPortNoAddress), "";
  // The flag comes with the address, as AddReply sets it from the probe's reply, so this answer
  // needs no connection.
  if (address->inMonitor) return "_Printer in monitor mode";
  if (!Open()) return "";
  Write(identityRequest.data(), static_cast<int>(identityRequest.size()));
  std::string identity = ReadText();
  Close();
  return identity;
}

int CEthernetPort::Read(std::uint8_t* buffer, int length) {
  if (!opened) return SetResult(kPortClosed), 0;
  if (length <= 0) return SetResult(kSuccess), 0;
  // The socket is asked only when the buffer is used up. If 100 bytes arrive for a Read of 1, a
  // following Read of 200 returns the 99 left at once, so callers must accept fewer bytes than
  // they asked for.
  if (streamPos == streamEnd) {
    if (!streamBuffer) streamBuffer.reset(new (std::nothrow) std::uint8_t[kStreamBufferSize]);
    // A receive waits length x readTimeout, as when it asked the socket for `length` bytes.
    const long long limit = static_cast<long long>(length) * readTimeout;
    // Without memory for the buffer, reading still works, straight into the caller's memory.
    if (!streamBuffer) return Receive(streamSocket, buffer, length, false, limit);
    streamPos = 0;
    streamEnd = Receive(streamSocket, streamBuffer.get(), kStreamBufferSize, false, limit);
    // Both positions are now 0, so the buffer counts as empty and the next Read tries the socket
    // again.
    if (lastResult != kSuccess) return streamEnd = 0;
  }
  const int n = std::min(length, streamEnd - streamPos);
  std::memcpy(buffer, streamBuffer.get() + streamPos, static_cast<std::size_t>(n));
  streamPos += n;
  SetResult(kSuccess);
  return n;
}

int CEthernetPort::AddReply(PortEntry* entries, int written, int maxCount, const std::string& host, int port,
                            const char* reply, std::size_t size) {
  // Our own probe comes back when the destination includes this host.
  if (std::string(reply, strnlen(reply, size)) == kProbe || written >= maxCount) return written;
  PortEntry& entry = entries[written];
  // Numbers start at 1 and double as the new count: filling entries[0] gives number 1, which the
  // caller passes back as written.
  const int number = written + 1;
  std::string identity;
  // The identity starts at byte 5 and ends at the first zero byte or the end of the reply: a
  // 9-byte reply gives at most 4 characters. A reply of 5 bytes or fewer leaves it empty.
  if (size > 5) identity.assign(reply + 5, strnlen(reply + 5, size - 5));
  const bool inMonitor = size > 4 && reply[4] == 'M';
  entry.type = PortType::Ethernet;
  entry.name = (host + ":" + std::to_string(port)).substr(0, 255);
  entry.number = number;
  entry.port = std::make_unique<CEthernetPort>();
  entry.port->SetAddress(EthernetAddress(port, host, identity, inMonitor ? 1 : 0));
  entry.vendorId = 0;
  entry.productId = 0;
  return number;
}

bool CEthernetPort::Close() {
  // Closing a closed port counts as success, so a second Close is harmless.
  if (!opened) return SetResult(kPortAlreadyClosed), true;
  CloseSockets();
  streamPos = streamEnd = 0;  // what the old connection gave is not the new one's
  opened = false;
  return true;
}

// Write and WriteDatagram differ only in the socket; Send gives both the same time limit and
// result codes.
int CEthernetPort::Write(const std::uint8_t* bytes, int length) { return Send(streamSocket, bytes, length); }

int CEthernetPort::WriteDatagram(const std::uint8_t* bytes, int length) { return Send(datagramSocket, bytes, length); }

int CEthernetPort::ReadDatagram(std::uint8_t* buffer, int length) {
  // A receive waits length x readTimeout.
  return Receive(datagramSocket, buffer, length, true, static_cast<long long>(length) * readTimeout);
}

}  // namespace varrow
