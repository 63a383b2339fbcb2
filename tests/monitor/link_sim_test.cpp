// The monitor link against the virtual printer over real lines: a PTY, a loopback TCP
// connection and a fake USB device tree.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "monitor/monitor_link.h"
#include "platform/config.h"
#include "ports/ethernet_port.h"
#include "ports/port_fixtures.h"
#include "ports/serial_port.h"
#include "ports/usb_port.h"
#include "results/crc16.h"
#include "sim/printer.h"
#include "support/isolated_config.h"
#include "support/monitor_frame.h"
#include "support/random_bytes.h"
#include "support/recording_port.h"
#include "support/sleep_scale.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::RandomBytes;

// Serial and USB tests point the platform configuration at device paths that vanish with the test
// body, so the fixture owns the reset. The sleep scale is a member and so covers the whole test,
// connect delays included.
class LinkSimTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test body early, so a dead PTY or temporary device root is
  // not carried into the next test.
  void TearDown() override { SetPlatformConfig(PlatformConfig{}); }
  test::ScopedSleepScale fast{10};
};

TEST_F(LinkSimTest, SerialConnectGoesToTheMonitorAndDisconnectRestoresTheSpeed) {
  sim::Profile profile = sim::Profile::Gvn();
  sim::VirtualPrinter printer(profile);
  const std::string tty = printer.ServeSerial();
  ASSERT_FALSE(tty.empty()) << printer.LastError();
  PlatformConfig config;
  // Index 1 here pairs with the number 1 in the SerialAddress below; that is how the port finds
  // the simulator's PTY.
  config.comPaths[1] = tty;
  SetPlatformConfig(config);

  CSerialPort port;
  ASSERT_TRUE(port.SetAddress(SerialAddress(1, profile.baud, profile.handshake)));
  MonitorLink link;
  // Kept in a variable so that the printer's event log can be printed before the ASSERT ends the
  // test.
  const ResultCode connected = link.Connect(&port, true, 0);
  if (connected != 0)
    for (const auto& e : printer.Events()) std::cerr << e.timeMs << " " << e.text << "\n";
  ASSERT_EQ(connected, 0u) << link.LastResultText();
  EXPECT_EQ(printer.Mode(), sim::PrinterMode::Monitor);
  EXPECT_EQ(link.Version(), profile.monitorVersion);
  EXPECT_EQ(link.Family(), 1);
  // While connected, the port runs at the monitor's line settings, 115200 baud without handshake,
  // whatever the profile's firmware settings are.
  auto* during = static_cast<SerialAddress*>(port.GetAddress());
  EXPECT_EQ(during->baudRate, 115200);
  EXPECT_EQ(during->handshake, SerialAddress::kNoHandshake);

  EXPECT_EQ(link.Disconnect(), 0u);
  // The address is asked for again instead of reusing the earlier pointer, so the check holds
  // whether Disconnect changes the address object or replaces it.
  auto* after = static_cast<SerialAddress*>(port.GetAddress());
  EXPECT_EQ(after->baudRate, profile.baud);
  EXPECT_EQ(after->handshake, profile.handshake);
  EXPECT_FALSE(port.IsOpen());
}

// The printer's USB-serial adapter sits inside it: it goes while the printer restarts into its
// monitor and comes back under another node name, in another socket, with its by-id name.
// Unscaled sleeps: the settling pause after the go-to-monitor bytes leaves the unplugging time
// to happen before the port is opened again.
TEST(LinkSimAdapterTest, ASerialPrinterWhoseAdapterGoesWhileItRestartsIsFollowed) {
  const sim::Profile profile = sim::Profile::Gvn();
  sim::VirtualPrinter printer(profile);
  const std::string tty = printer.ServeSerial();
  ASSERT_FALSE(tty.empty()) << printer.LastError();
  test::TempDir dir;
  test::FakeSerialTree tree(dir.File("root"));
  const std::string byId = "usb-PRINTER_GVN000123-if00-port0";
  tree.AddUsbAdapter("ttyUSB0", "1-2", byId, tty);
  PlatformConfig config = test::IsolatedConfig(dir.Path());
  for (std::string& path : config.comPaths) path.clear();  // numbered from the device tree
  config.deviceRoot = dir.File("root");
  SetPlatformConfig(config);

  CSerialPort port;
  // With the fixed paths cleared, number 3 has to resolve through the fake tree. The next
  // assertion confirms that it starts at ttyUSB0, so a later ttyUSB1 can only come from following
  // the adapter.
  ASSERT_TRUE(port.SetAddress(SerialAddress(3, profile.baud, profile.handshake)));
  ASSERT_EQ(port.DevicePath(), tree.Node("ttyUSB0"));
  // A plain bool is enough: the thread writes it, and it is read only after join, which orders the
  // two accesses.
  bool unplugged = false;
  std::thread restart([&] {
    // The deadline lets the thread end even if Connect fails before the printer leaves its
    // firmware; otherwise the join below would wait forever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (printer.Mode() == sim::PrinterMode::Firmware && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Leaving here keeps unplugged false, so the test fails on that assertion instead of passing
    // without the adapter ever having gone away.
    if (printer.Mode() == sim::PrinterMode::Firmware) return;
    tree.Remove("ttyUSB0");
    unplugged = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // away while it restarts
    // Node name and socket both change while the by-id name and the PTY behind it stay the same,
    // so the by-id name is what ties the new node to the old one.
    tree.AddUsbAdapter("ttyUSB1", "1-3", byId, tty);
  });
  MonitorLink link;
  const ResultCode connected = link.Connect(&port, true, 0);
  // Joined before any assertion: an ASSERT returning with the thread still joinable would destroy
  // it and terminate the process.
  restart.join();
  ASSERT_TRUE(unplugged);
  EXPECT_EQ(connected, 0u) << link.LastResultText();
  EXPECT_EQ(printer.Mode(), sim::PrinterMode::Monitor);
  EXPECT_EQ(port.DevicePath(), tree.Node("ttyUSB1"));
  EXPECT_EQ(link.Disconnect(), 0u);
  SetPlatformConfig(PlatformConfig{});
}

TEST_F(LinkSimTest, UsbPrinterComesBackUnderAnotherIndex) {
  test::TempDir root;
  sim::VirtualPrinter printer(sim::Profile::Kiosk());
  ASSERT_TRUE(printer.ServeUsb(root.Path(), 0, true)) << printer.LastError();
  PlatformConfig config;
  config.deviceRoot = root.Path();
  SetPlatformConfig(config);

  CUsbPort port;
  ASSERT_TRUE(port.SetAddress(UsbAddress(1)));
  MonitorLink link;
  ASSERT_EQ(link.Connect(&port, true, 0), 0u) << link.LastResultText();
  EXPECT_EQ(link.Family(), 3);
  // The printer was served at index 0, so any other index shows that it really re-enumerated
  // during the connect.
  EXPECT_NE(printer.UsbIndex(), 0);
  EXPECT_EQ(port.GetAddress()->number, 1);  // the only instance, whatever its lp number
  link.Disconnect();
}

class TcpLinkTest : public LinkSimTest {
 protected:
  void Start(const sim::Profile& profile) {
    printer = std::make_unique<sim::VirtualPrinter>(profile);
    // Port 0 lets the system pick a free port; the returned number is the one to connect to.
    const int tcp = printer->ServeTcp("127.0.0.1", 0);
    ASSERT_GT(tcp, 0) << printer->LastError();
    port.SetAddress(EthernetAddress(tcp, "127.0.0.1"));
    ASSERT_EQ(link.Connect(&port, true, 0), 0u) << link.LastResultText();
  }
  // Members are destroyed in reverse order, so the link goes before the port it was given a
  // pointer to, and the printer goes last. Keep this order when adding members.
  std::unique_ptr<sim::VirtualPrinter> printer;
  CEthernetPort port;
  MonitorLink link;
};

TEST_F(TcpLinkTest, McuWriteReadRoundTripAndBlankCheck) {
  Start(sim::Profile::Gvn());
  const std::uint32_t sector = 0x4000;
  EXPECT_EQ(link.EraseSector(MCU_FLASH, sector), 0u);
  EXPECT_EQ(link.BlankCheck(MCU_FLASH, sector, 0x200), 0u);
  const Bytes data = RandomBytes(0x200, 1);
  std::uint32_t written = 0;
  ASSERT_EQ(link.WriteFlash(MCU_FLASH, NOT_CRYPTED, sector, 0x200, data.data(), written, 0, 10), 0u);
  EXPECT_EQ(written, 0x200u);
  // The same call returned 0 before programming, so 0x20001 here is the answer for a range that is
  // no longer blank.
  EXPECT_EQ(link.BlankCheck(MCU_FLASH, sector, 0x200), 0x20001u);
  Bytes back(0x200);
  ASSERT_EQ(link.ReadFlash(MCU_FLASH, sector, 0x200, back.data(), 0), 0u);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(printer->Violations().empty());
}

TEST_F(TcpLinkTest, RefusalsBeforeAnythingIsSent) {
  Start(sim::Profile::Gvn());  // MCU only
  std::uint32_t written = 0;
  const std::uint8_t byte = 0;
  EXPECT_EQ(link.WriteFlash(DSP_FLASH, NOT_CRYPTED, 0, 1, &byte, written, 0, 10), 0x20013u);
  EXPECT_EQ(link.WriteFlash(MCU_FLASH, 7, 0x4000, 1, &byte, written, 0, 10), 0x20015u);
  EXPECT_EQ(link.WriteFlash(MCU_FLASH, NOT_CRYPTED, 0x4000, 1, &byte, written, 0x200, 10), 0x20016u);
  // The MCU map covers 0x10000 units, so its last address is 0xFFFF and this is the first one past
  // the end.
  EXPECT_EQ(link.EraseSector(MCU_FLASH, 0x10000), 0x20008u);
  EXPECT_EQ(link.EraseSector(I2C_FLASH, 0), 0x20013u);
}

TEST_F(TcpLinkTest, ShortProgramBlockResumesAtTheWritePointer) {
  Start(sim::Profile::Gvn());
  const std::uint32_t start = 0x8000;
  // Programming can only clear bits, so the whole range is erased first: 0x800 in steps of 0x200
  // gives four sectors, 0x8000, 0x8200, 0x8400 and 0x8600.
  for (std::uint32_t s = start; s < start + 0x800; s += 0x200) ASSERT_EQ(link.EraseSector(MCU_FLASH, s), 0u);
  sim::FaultPlan faults;
  faults.shortBlock = 1;
  // Set after the connect and the erases, so that the fault falls on the programming.
  printer->SetFaults(faults);
  const Bytes data = RandomBytes(0x800, 2);
  std::uint32_t written = 0;
  ASSERT_EQ(link.WriteFlash(MCU_FLASH, NOT_CRYPTED, start, 0x800, data.data(), written, 0, 10), 0u);
  EXPECT_EQ(written, 0x800u);
  // Read straight from the simulated chip and not through the link, so a fault in the link's read
  // path cannot hide data resumed at the wrong place.
  const Bytes flash = printer->ReadFlash(MCU_FLASH, start, 0x800);
  EXPECT_EQ(flash, data);
  EXPECT_TRUE(printer->Violations().empty());
}

TEST_F(TcpLinkTest, DspGeometryAndAMegabyteRoundTrip) {
  Start(sim::Profile::Dqe());
  FlashGeometry g;
  ASSERT_EQ(link.ReadGeometry(DSP_FLASH, g), 0u);
  EXPECT_EQ(g.sectorCount, 35);
  EXPECT_EQ(g.TotalUnits(), 0x100000u);
  EXPECT_EQ(g.sectorSizes[0], 8192);
  // 1 MiB of programming: 512 KiB words from the middle of the chip.
  const std::uint32_t first = 0x40000, words = 0x80000;
  // DSP addresses count 16-bit words: 0x80000 words in steps of 32768 make 16 sector erases, and
  // the buffers need twice as many bytes as there are words.
  for (std::uint32_t a = first; a < first + words; a += 32768) ASSERT_EQ(link.EraseSector(DSP_FLASH, a), 0u);
  const Bytes data = RandomBytes(words * 2, 3);
  std::uint32_t written = 0;
  ASSERT_EQ(link.WriteFlash(DSP_FLASH, NOT_CRYPTED, first, words, data.data(), written, 0, 10), 0u);
  EXPECT_EQ(written, words);
  Bytes back(words * 2);
  // More than 0xFFFF words: read in blocks of the monitor's packet size.
  ASSERT_EQ(link.ReadFlash(DSP_FLASH, first, words, back.data(), 0), 0u);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(printer->Violations().empty());
}

TEST_F(TcpLinkTest, FullDspGeometryAnswer) {
  sim::Profile profile = sim::Profile::Dqe();
  // The profile has to be changed before Start, which builds the printer from it.
  profile.dspFullGeometry = true;
  profile.dspTableSector = 3;
  Start(profile);
  FlashGeometry g;
  ASSERT_EQ(link.ReadGeometry(DSP_FLASH, g), 0u);
  EXPECT_EQ(g.tableSector, 3);
  EXPECT_EQ(g.sectorCount, 35);
  EXPECT_EQ(g.sectorSizes[3], 16384);
  EXPECT_EQ(g.sectorSizes[34], 32768);
  // The exponent counts bytes while the sector sizes count words: 2 to the power 21 bytes are
  // 0x100000 words.
  EXPECT_EQ(g.sizeExponent, 21);
}

TEST(TcpBlockWrite, AProgramBlockGoesOutInOneWriteFramedAsItsPackets) {
  test::ScopedSleepScale fast{10};
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0) << printer.LastError();
  // The recording port keeps each write as a separate entry, which is what allows the number of
  // writes to be checked; the fixture's plain port does not.
  test::RecordingPort<CEthernetPort> port;
  port.SetAddress(EthernetAddress(tcp, "127.0.0.1"));
  MonitorLink link;
  ASSERT_EQ(link.Connect(&port, true, 0), 0u) << link.LastResultText();
  const std::uint32_t sector = 0x8000;
  for (std::uint32_t s = sector; s < sector + 0x800; s += 0x200) ASSERT_EQ(link.EraseSector(MCU_FLASH, s), 0u);
  const Bytes data = RandomBytes(0x800, 4);  // a first-block packet and several data packets
  Bytes capture;
  link.capture = &capture;
  // Connect and the erases have already written to the port; clearing here leaves just the
  // programming to be counted.
  port.writes.clear();
  std::uint32_t written = 0;
  ASSERT_EQ(link.WriteFlash(MCU_FLASH, NOT_CRYPTED, sector, 0x800, data.data(), written, 0, 10), 0u);
  link.capture = nullptr;
  ASSERT_EQ(port.writes.size(), 1u);
  // The one write holds the recorded packets, each framed and escaped as on its own.
  Bytes framed;
  std::size_t packets = 0;
  // Each record is a length byte followed by that many body bytes, so the next one starts 1 +
  // length further on.
  for (std::size_t at = 0; at < capture.size(); at += 1 + capture[at], ++packets) {
    const Bytes body(capture.begin() + static_cast<long>(at) + 1,
                     capture.begin() + static_cast<long>(at) + 1 + capture[at]);
    // A body holds two CRC bytes, the sequence number, the code and then the payload. The CRC is
    // left out here and Frame builds the packet independently, so the comparison below covers CRC
    // and escaping too.
    const Bytes frame = test::Frame(body[2], body[3], Bytes(body.begin() + 4, body.end()));
    framed.insert(framed.end(), frame.begin(), frame.end());
  }
  EXPECT_GT(packets, 2u);
  EXPECT_EQ(port.writes[0], framed);
  EXPECT_EQ(printer.ReadFlash(MCU_FLASH, sector, 0x800), data);
  EXPECT_TRUE(printer.Violations().empty());
}

TEST_F(TcpLinkTest, CaptureRecordsEraseProgramAndDataPackets) {
  Start(sim::Profile::Gvn());
  Bytes capture;
  link.capture = &capture;
  ASSERT_EQ(link.EraseSector(MCU_FLASH, 0x4000), 0u);
  const Bytes data = {1, 2, 3, 4};
  std::uint32_t written = 0;
  ASSERT_EQ(link.WriteFlash(MCU_FLASH, NOT_CRYPTED, 0x4000, 4, data.data(), written, 0, 10), 0u);
  // The link outlives this local buffer, so the pointer is taken back before the buffer goes out
  // of scope.
  link.capture = nullptr;
  // Three records: erase (42, address), first block (44, address, length, data code), data (61, bytes).
  std::vector<Bytes> bodies;
  // The three bodies are 6, 9 and 8 bytes long, so the offset moves from 0 to 7, 17 and 26, where
  // the capture ends.
  for (std::size_t at = 0; at < capture.size(); at += 1 + capture[at])
    bodies.emplace_back(capture.begin() + static_cast<long>(at) + 1,
                        capture.begin() + static_cast<long>(at) + 1 + capture[at]);
  ASSERT_EQ(bodies.size(), 3u);
  // Skipping three bytes passes the CRC and the sequence number. Addresses and lengths are stored
  // low byte first, so 0x4000 appears as 0x00, 0x40.
  EXPECT_EQ(Bytes(bodies[0].begin() + 3, bodies[0].end()), (Bytes{0x42, 0x00, 0x40}));
  EXPECT_EQ(Bytes(bodies[1].begin() + 3, bodies[1].end()), (Bytes{0x44, 0x00, 0x40, 0x04, 0x00, 0x61}));
  EXPECT_EQ(Bytes(bodies[2].begin() + 3, bodies[2].end()), (Bytes{0x61, 1, 2, 3, 4}));
  for (const Bytes& body : bodies) {
    // The CRC is stored low byte first and covers everything after itself, from the sequence
    // number to the end of the payload.
    EXPECT_EQ(body[0] | (body[1] << 8), Crc16(body.data() + 2, body.size() - 2, 0xFFFF));
    // The pointer difference is the packet's index, which works because the loop takes references
    // into the vector. The cast makes the expected number wrap as a byte: after 0xFF comes 0x00.
    EXPECT_EQ(body[2], static_cast<std::uint8_t>(bodies[0][2] + (&body - &bodies[0])));
  }
}

}  // namespace
}  // namespace varrow
