#pragma once
#include <memory>
#include <string>

#include "ports/port.h"

namespace varrow {

// A printer on the network: stream operations over TCP, datagram operations over a UDP socket
// connected to the same address and port, discovery by a UDP probe.
class CEthernetPort : public CPort {
 public:
  static constexpr int kDiscoveryWaitMs = 2000;     // renewed by every datagram
  static constexpr int kDiscoveryLimitMs = 10000;  // the whole search, however many reply
  static constexpr int kReplySize = 261;
  static constexpr int kLingerSeconds = 1000;
  static constexpr int kConnectTimeoutMs = 5000;

  CEthernetPort();
  ~CEthernetPort() override;

  // Discovery: sends "QOR?" and lists the printers that answer.
  int Enumerate(PortEntry* entries, int maxCount, bool fifoCheck) override;
  std::string Identify(const Bytes& statusRequest, const Bytes& identityRequest, const Bytes& cancel, int replyMode,
                       bool deepScan) override;
  bool Open() override;
  bool Close() override;
  bool SetAddress(const PortAddress& address) override;
  PortAddress* GetAddress() override;
  int Write(const std::uint8_t* bytes, int length) override;
  int Read(std::uint8_t* buffer, int length) override;
  int WriteDatagram(const std::uint8_t* bytes, int length) override;
  int ReadDatagram(std::uint8_t* buffer, int length) override;
  std::string DevicePath() const override;

  // How long Open waits for the printer to accept the connection.
  int connectTimeout = kConnectTimeoutMs;

  // Lists a printer that answered the probe from host, unless the reply is our own probe or the
  // list is full; how many entries are written now. Public for the fuzzer of replies.
  static int AddReply(PortEntry* entries, int written, int maxCount, const std::string& host, int port,
                      const char* reply, std::size_t size);

 private:
  static constexpr char kProbe[] = "QOR?";
  static constexpr int kProbeLength = 4;
  // The stream gets writeTimeout to drain before it closes; the datagram socket closes at once.
  void CloseSockets();
  int Send(int socket, const std::uint8_t* bytes, int length);
  // Waits up to limitMs for the first bytes.
  int Receive(int socket, std::uint8_t* buffer, int length, bool datagram, long long limitMs);

  // What the stream has given beyond what was read: read-back comes in large pieces, and a
  // receive call per byte would cap it far below the link's speed.
  static constexpr int kStreamBufferSize = 64 * 1024;
  std::unique_ptr<std::uint8_t[]> streamBuffer;
  int streamPos = 0, streamEnd = 0;

  std::unique_ptr<EthernetAddress> address;
  int streamSocket = -1;
  int datagramSocket = -1;
};

}  // namespace varrow
