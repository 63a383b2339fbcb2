#include "ports/ethernet_port.h"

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

}  // namespace varrow
