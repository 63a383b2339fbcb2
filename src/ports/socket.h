#pragma once
#include <cstdint>
#include <string>

#include "ports/wait.h"

namespace varrow {

// The few socket operations that the network port is built on, one implementation per system.
// A socket is held in an int, -1 for none: Windows socket handles keep their value in 32 bits.

// Starts the system's sockets once for the process; false when they cannot be used.
bool StartSockets();

// An IPv4 address and port, both in host byte order.
struct SocketAddress {
  std::uint32_t host = 0;
  std::uint16_t port = 0;
};

// The address of host (dotted, else the first IPv4 address the name resolves to) at port; the
// system's error number, kOsErrorHostUnknown for a name that does not resolve, 0 on success.
int ResolveSocketAddress(const std::string& host, int port, SocketAddress& out);
std::string DottedHost(const SocketAddress& address);

// A non-blocking TCP socket connected to peer without waiting longer than timeoutMs; lingerSeconds
// bounds a close that skips DrainAndClose. The system's error number, 0 on success. Each packet
// goes out as it is written: held back for an earlier segment's acknowledgement, the last data
// packet of a block would wait out the peer's delayed acknowledgement before the printer can
// answer the block.
int ConnectStream(const SocketAddress& peer, long long timeoutMs, int lingerSeconds, int& socket);
// A non-blocking UDP socket connected to peer.
int ConnectDatagram(const SocketAddress& peer, int& socket);
// A non-blocking UDP socket bound to local (host 0: every interface) that may broadcast.
int OpenProbeSocket(const SocketAddress& local, int& socket);

enum class SocketIo { Done, Again, TooLarge, Ended, Failed };

// Sends what the socket takes at once; count says how much.
SocketIo SendSome(int socket, const std::uint8_t* bytes, int length, int& count);
SocketIo SendDatagramTo(int socket, const SocketAddress& to, const std::uint8_t* bytes, int length);
// Receives what has come, without waiting. A datagram larger than length is TooLarge with count =
// length; a stream that ends is Ended. from, when given, gets the sender.
SocketIo ReceiveSome(int socket, std::uint8_t* buffer, int length, bool datagram, int& count,
                     SocketAddress* from = nullptr);

// Waits up to timeoutMs for the socket to take bytes (write) or to have some.
WaitResult WaitForSocket(int socket, bool write, long long timeoutMs);

void CloseSocket(int& socket, bool shutDown);
// What is queued gets drainMs to reach the peer; then the socket closes at once.
void DrainAndClose(int& socket, long long drainMs);

}  // namespace varrow
