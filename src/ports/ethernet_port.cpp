#include "ports/ethernet_port.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace varrow {

bool CEthernetPort::SetAddress(const PortAddress& newAddress) {
  const EthernetAddress* ethernet = newAddress.AsEthernet();
  if (!newAddress.IsKind("ETH") || !ethernet) return SetResult(kPortWrongKind), false;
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
  if (streamPos == streamEnd) {
    if (!streamBuffer) streamBuffer.reset(new (std::nothrow) std::uint8_t[kStreamBufferSize]);
    // A receive waits length x readTimeout, as when it asked the socket for `length` bytes.
    const long long limit = static_cast<long long>(length) * readTimeout;
    if (!streamBuffer) return Receive(streamSocket, buffer, length, false, limit);
    streamPos = 0;
    streamEnd = Receive(streamSocket, streamBuffer.get(), kStreamBufferSize, false, limit);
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
  const int number = written + 1;
  std::string identity;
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
  if (!opened) return SetResult(kPortAlreadyClosed), true;
  CloseSockets();
  streamPos = streamEnd = 0;  // what the old connection gave is not the new one's
  opened = false;
  return true;
}

int CEthernetPort::Write(const std::uint8_t* bytes, int length) { return Send(streamSocket, bytes, length); }

int CEthernetPort::WriteDatagram(const std::uint8_t* bytes, int length) { return Send(datagramSocket, bytes, length); }

int CEthernetPort::ReadDatagram(std::uint8_t* buffer, int length) {
  // A receive waits length x readTimeout.
  return Receive(datagramSocket, buffer, length, true, static_cast<long long>(length) * readTimeout);
}

}  // namespace varrow
