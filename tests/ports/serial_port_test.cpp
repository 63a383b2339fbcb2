/*
 * Drives the serial port against a PTY: the port opens the slave side as COM2, while the test, or
 * a peer thread playing the printer, works on the master side. The tests cover address checks,
 * line settings, result codes, time-outs, aborts from another thread, the search for a printer's
 * speed, the wake-up pulse and the listing of ports. Results are checked twice over, by the return
 * value and by lastResult, since the two can differ. The fixture installs its configuration before
 * each test and resets it afterwards; a test that changes config installs it again before it uses
 * the change.
 */
#include "ports/serial_port.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/dialogs.h"
#include "platform/registry.h"
#include "ports/port_fixtures.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::PtyPair;
using test::PtyPeer;
using test::TempDir;

const Bytes kStatusRequest = {0x10, 0x04, 0x01};
const Bytes kIdentityRequest = {0x1D, 0x49, 0x42};
const Bytes kCancel = {0x18};

// Gives the collected bytes a search for a request at any position, so a cancel byte in front of
// it does not hide it.
bool Contains(const Bytes& haystack, const Bytes& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// The steady clock is used because a change of the system time would upset the limits the tests
// set on waits.
long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// COM2 is a PTY; every other COM number leads nowhere.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.Ok());
    config = test::IsolatedConfig(dir.Path());
    config.comPaths[2] = pty.SlavePath();
    SetPlatformConfig(config);
  }
  // Runs even when an ASSERT has cut the test short, so the shared configuration is reset in that
  // case too.
  void TearDown() override { SetPlatformConfig(PlatformConfig{}); }

  // A port on COM2, opened.
  void OpenCom2(CSerialPort& port, int baud = 9600, int handshake = SerialAddress::kRtsCts) {
    ASSERT_TRUE(port.SetAddress(SerialAddress(2, baud, handshake)));
    ASSERT_TRUE(port.Open());
    ASSERT_EQ(port.lastResult, kSuccess);
  }

  TempDir dir;
  // The fixture's own handle on the slave side stays open for the whole test. Tests use it to read
  // the speed, the termios flags and the exclusive flag, even after the port under test has
  // closed.
  PtyPair pty;
  PlatformConfig config;
};

TEST(SerialAddressCheck, AcceptsOnlyTheListedValuesInOrder) {
  struct Case {
    int number, baud, handshake;
    bool accepted;
    ResultCode code;
  };
  // Numbers 1 to 6 pass; 0, 7 and 16 do not. Where several values are wrong, the first one checked
  // gives the code, in the order number, baud rate, handshake: {2, 14400, 9} reports the baud
  // rate, not the handshake.
  const Case cases[] = {
      {1, 9600, 1, true, kSuccess},           {6, 115200, 3, true, kSuccess},
      {3, 28800, 2, true, kSuccess},          {0, 9600, 1, false, kPortBadNumber},
      {7, 9600, 1, false, kPortBadNumber},    {16, 9600, 1, false, kPortBadNumber},
      {2, 14400, 1, false, kPortBadBaudRate}, {2, 9600, 0, false, kPortBadHandshake},
      {2, 9600, 4, false, kPortBadHandshake}, {0, 14400, 0, false, kPortBadNumber},  // number is checked first
      {2, 14400, 9, false, kPortBadBaudRate},
  };
  for (const Case& c : cases) {
    CSerialPort port;
    EXPECT_EQ(port.SetAddress(SerialAddress(c.number, c.baud, c.handshake)), c.accepted) << c.number << " " << c.baud;
    EXPECT_EQ(port.lastResult, c.code) << c.number << " " << c.baud << " " << c.handshake;
    // Each case has a new port, so a refused address leaves it with none at all. The port further
    // down already has one and must keep it.
    EXPECT_EQ(port.GetAddress() != nullptr, c.accepted);
  }
  CSerialPort port;
  EXPECT_FALSE(port.SetAddress(UsbAddress(1)));
  EXPECT_EQ(port.lastResult, kPortWrongKind);
  // A refused address leaves the one the port had.
  ASSERT_TRUE(port.SetAddress(SerialAddress(4, 2400, 3)));
  EXPECT_FALSE(port.SetAddress(SerialAddress(4, 1234, 3)));
  EXPECT_EQ(port.GetAddress()->number, 4);
  EXPECT_EQ(static_cast<SerialAddress*>(port.GetAddress())->baudRate, 2400);
}

TEST_F(SerialPortTest, OpenAppliesTheLineSettings) {
  struct Case {
    int baud, handshake;
  };
  // The rows cover the three handshakes. Linux has no B constant for 28800, so that row passes
  // only if the speed is set as a plain number.
  for (const Case c : {Case{9600, 1}, Case{28800, 2}, Case{115200, 3}, Case{1200, 1}}) {
    CSerialPort port;
    OpenCom2(port, c.baud, c.handshake);
    termios t{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
    EXPECT_EQ(GetLineSpeed(pty.Slave()), c.baud);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | ISTRIP), 0u);
    // Handshake 1 turns on the RTS/CTS flag and 2 the XON/XOFF pair; 3 must leave both off. Each
    // flag is tested in every row, so one left over from the row before on the same PTY would
    // show.
    EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.handshake == 1) << c.baud;
    EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.handshake == 2) << c.baud;
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    EXPECT_EQ(t.c_cc[VSTOP], 0x13);
    // With both at 0, read() returns at once with whatever is there. The port's read time-out
    // therefore cannot come from the terminal driver.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_TRUE(port.Close());
  }
}

TEST_F(SerialPortTest, OpenAndCloseCodes) {
  CSerialPort port;
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.lastResult, kPortNoAddress);
  // Closing a closed port, like opening an open one further down, returns true: the state asked
  // for is there. Only lastResult tells that nothing was done.
  EXPECT_TRUE(port.Close());
  EXPECT_EQ(port.lastResult, kPortAlreadyClosed);

  OpenCom2(port);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_TRUE(port.Open());
  EXPECT_EQ(port.lastResult, kPortAlreadyOpen);
  // Not shared: a second port on the same device is refused, and so is any other program.
  CSerialPort second;
  ASSERT_TRUE(second.SetAddress(SerialAddress(2)));
  EXPECT_FALSE(second.Open());
  EXPECT_EQ(second.lastResult, kPortOpenFailed);
  // EBUSY is what Linux answers when a terminal is held with TIOCEXCL, but a process with
  // CAP_SYS_ADMIN gets past that. EWOULDBLOCK is the code of a lock that is already taken, so
  // either one may refuse the second port.
  EXPECT_TRUE(second.LastOsError() == EBUSY || second.LastOsError() == EWOULDBLOCK) << second.LastOsError();
  int exclusive = 0;
  ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  EXPECT_TRUE(port.Close());
  // The exclusive flag belongs to the terminal, not to the handle, and the fixture keeps the
  // terminal open. Close has to clear the flag, or the device would stay refused to others.
  ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_EQ(port.lastResult, kSuccess);
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(port.Close());
  EXPECT_EQ(port.lastResult, kPortAlreadyClosed);

  // A missing device and a file that is not a terminal.
  CSerialPort missing;
  ASSERT_TRUE(missing.SetAddress(SerialAddress(3)));
  EXPECT_FALSE(missing.Open());
  EXPECT_EQ(missing.lastResult, kPortOpenFailed);
  EXPECT_EQ(missing.LastOsError(), ENOENT);
  // A regular file can be opened, but terminal calls on it fail with ENOTTY. The port must report
  // this as a failed open and must not count as open.
  config.comPaths[4] = dir.Write("plain-file", "x");
  SetPlatformConfig(config);
  CSerialPort notTerminal;
  ASSERT_TRUE(notTerminal.SetAddress(SerialAddress(4)));
  EXPECT_FALSE(notTerminal.Open());
  EXPECT_EQ(notTerminal.lastResult, kPortOpenFailed);
  EXPECT_EQ(notTerminal.LastOsError(), ENOTTY);
}

TEST_F(SerialPortTest, ClosedPortRefusesTransfers) {
  CSerialPort port;
  ASSERT_TRUE(port.SetAddress(SerialAddress(2)));
  std::uint8_t b = 1;
  EXPECT_EQ(port.Write(&b, 1), 0);
  EXPECT_EQ(port.lastResult, kPortClosed);
  // The 0 returned here could also be a byte that was read; lastResult is the only sign of
  // failure.
  EXPECT_EQ(port.ReadByte(), 0);
  EXPECT_EQ(port.lastResult, kPortClosed);
  EXPECT_EQ(port.InputCount(), 0);
  EXPECT_EQ(port.lastResult, kPortClosed);
  EXPECT_FALSE(port.PurgeInput());
  EXPECT_EQ(port.lastResult, kPortClosed);
  EXPECT_FALSE(port.IsPresent());
  EXPECT_EQ(port.lastResult, kPortClosed);
  // Flush is the exception on a closed port: it returns true, though the code is still
  // kPortClosed.
  EXPECT_TRUE(port.Flush());
  EXPECT_EQ(port.lastResult, kPortClosed);
  EXPECT_FALSE(port.SetRts(true));
}

TEST_F(SerialPortTest, MovesBytesBothWays) {
  // This peer never answers, but it keeps emptying the master side, so what the port writes can
  // drain.
  PtyPeer peer(pty, [](const Bytes&, int) { return Bytes{}; });
  CSerialPort port;
  OpenCom2(port);
  // A PTY has no modem lines to read: it counts as CTS on.
  EXPECT_TRUE(port.IsPresent());
  EXPECT_EQ(port.lastResult, kSuccess);
  EXPECT_TRUE(port.SetRts(false));

  EXPECT_EQ(port.WriteText("HELLO"), 5);
  EXPECT_EQ(port.lastResult, kSuccess);
  EXPECT_TRUE(port.Flush());
  ASSERT_TRUE(peer.WaitForBytes(5, 1000));
  EXPECT_EQ(peer.HeardBytes(), Bytes({'H', 'E', 'L', 'L', 'O'}));

  // The length 6 keeps the zero in the string. ReadText takes the zero along with the text, which
  // leaves exactly the three bytes "xyz" for the counts below.
  ASSERT_TRUE(pty.Send(std::string("PRN-1\0", 6) + "xyz"));
  EXPECT_EQ(port.ReadText(), "PRN-1");
  EXPECT_EQ(port.lastResult, kSuccess);
  // Bytes sent to the master may take a moment to show up on the slave side. The loop waits up to
  // about 200 ms, and the EXPECT after it decides.
  for (int i = 0; i < 100 && port.InputCount() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(port.InputCount(), 3);
  std::uint8_t buffer[8] = {};
  // Shortened from the default of 2000 ms, as the read below has to run into the time-out.
  port.readTimeout = 50;
  // Three bytes waiting, eight asked: the fourth times out and is not counted.
  EXPECT_EQ(port.Read(buffer, 8), 3);
  EXPECT_EQ(port.lastResult, kPortReadTimeout);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "xyz");

  ASSERT_TRUE(pty.Send("junk"));
  for (int i = 0; i < 100 && port.InputCount() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(port.PurgeInput());
  EXPECT_EQ(port.InputCount(), 0);
  EXPECT_TRUE(port.PurgeOutput());
  EXPECT_EQ(port.OutputCount(), 0);
}

TEST_F(SerialPortTest, ReadTimeOuts) {
  CSerialPort port;
  OpenCom2(port);
  port.SetReadTimeout(60);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.ReadByte(), 0);
  EXPECT_EQ(port.lastResult, kPortReadTimeout);
  // The limit is 5 ms below the 60 set, to leave room for rounding in the timers.
  EXPECT_GE(MsSince(start), 55);

  // A text cut by the time-out keeps what came.
  ASSERT_TRUE(pty.Send("PR"));
  EXPECT_EQ(port.ReadText(), "PR");
  EXPECT_EQ(port.lastResult, kPortReadTimeout);
}

TEST_F(SerialPortTest, WriteTimesOutWhenTheLineTakesNothing) {
  CSerialPort port;
  OpenCom2(port);
  port.SetWriteTimeout(100);
  // Nobody reads the master: the line fills up and the write cannot finish.
  const Bytes lots(1 << 20, 0x55);
  auto start = std::chrono::steady_clock::now();
  // An unfinished write returns 0 even though the line took some of the bytes. Read differs: it
  // returns the count it got before the time-out.
  EXPECT_EQ(port.Write(lots.data(), static_cast<int>(lots.size())), 0);
  EXPECT_EQ(port.lastResult, kPortWriteTimeout);
  EXPECT_GE(MsSince(start), 95);
  EXPECT_LT(MsSince(start), 2000);
}

TEST_F(SerialPortTest, AbortFromAnotherThreadEndsWaits) {
  CSerialPort port;
  OpenCom2(port);
  port.SetReadTimeout(5000);
  ASSERT_TRUE(pty.Send("AB"));
  // The 100 ms let Read take "AB" and settle into its wait for the third byte. The read time-out
  // is 5000 ms, so an end within 2000 ms can only come from the abort. Up to the join the test
  // uses EXPECT, not ASSERT: leaving the function with the thread unjoined would end the program.
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port.Abort();
  });
  std::uint8_t buffer[10] = {};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.Read(buffer, 10), 2);  // what came before the abort stays counted
  EXPECT_EQ(port.lastResult, kPortReceiveFailed);
  EXPECT_LT(MsSince(start), 2000);
  aborter.join();
  // Flush ends at once on an aborted port, and so does a further read.
  EXPECT_TRUE(port.Flush());
  // The abort stays in force: later reads and writes fail at once, each with its own code, until
  // the port is closed and opened again.
  EXPECT_EQ(port.ReadByte(), 0);
  EXPECT_EQ(port.lastResult, kPortReceiveFailed);
  std::uint8_t b = 7;
  EXPECT_EQ(port.Write(&b, 1), 0);
  EXPECT_EQ(port.lastResult, kPortSendFailed);

  // Opening again clears the abort.
  EXPECT_TRUE(port.Close());
  ASSERT_TRUE(port.Open());
  // Nobody reads the master here either, but a single byte fits into the line, so the write
  // succeeds.
  EXPECT_EQ(port.Write(&b, 1), 1);
  EXPECT_EQ(port.lastResult, kSuccess);

  // A write stuck on a full line.
  port.SetWriteTimeout(10000);
  const Bytes lots(1 << 20, 0x55);
  std::thread second([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port.Abort();
  });
  start = std::chrono::steady_clock::now();
  // The write time-out is 10 s, so a return within 2 s with kPortSendFailed, not
  // kPortWriteTimeout, shows that the abort ended the write.
  EXPECT_EQ(port.Write(lots.data(), static_cast<int>(lots.size())), 0);
  EXPECT_EQ(port.lastResult, kPortSendFailed);
  EXPECT_LT(MsSince(start), 2000);
  second.join();
}

// A printer that listens at one speed only: it answers the status request with one byte and the
// identity request with `reply`.
PtyPeer::Handler PrinterAt(int speed, Bytes reply, std::shared_ptr<Bytes> buffer = std::make_shared<Bytes>()) {
  // The lambda copies what it captures and cannot change its copies. The shared pointer gets round
  // that, and it also keeps one buffer when the handler itself is copied.
  return [=](const Bytes& chunk, int heardAt) -> Bytes {
    if (heardAt != speed) return {};  // at another speed the bytes are noise
    // A request may arrive in pieces, so chunks are collected until one is complete. Bytes heard
    // at another speed never get in here.
    buffer->insert(buffer->end(), chunk.begin(), chunk.end());
    if (Contains(*buffer, kStatusRequest)) {
      // Without this the old status request would be found again and the identity request answered
      // with 0x12. Traced: 18 10 04 01 gives 0x12 and empties the buffer, then 1D 49 42 alone
      // gives the reply.
      buffer->clear();
      return {0x12};
    }
    if (Contains(*buffer, kIdentityRequest)) {
      buffer->clear();
      return reply;
    }
    return {};
  };
}

// Drops repeats that follow each other: chunks at 115200, 115200, 57600 give {115200, 57600}. A
// return to an earlier speed would show as a new entry.
std::vector<int> SpeedsHeard(const PtyPeer& peer) {
  std::vector<int> speeds;
  for (const auto& [chunk, speed] : peer.Heard())
    if (speeds.empty() || speeds.back() != speed) speeds.push_back(speed);
  return speeds;
}

TEST_F(SerialPortTest, IdentifyWalksTheRatesUntilThePrinterAnswers) {
  PtyPeer peer(pty, PrinterAt(9600, {'P', 'R', 'N', '-', '9', 0}));
  CSerialPort port;
  ASSERT_TRUE(port.SetAddress(SerialAddress(2, 1200, SerialAddress::kXonXoff)));
  ASSERT_TRUE(port.Open());  // Identify closes an open port first
  // The search starts at 115200 whatever the address says, here 1200 with XON/XOFF. On success the
  // address holds the rate that worked and RTS/CTS.
  EXPECT_EQ(port.Identify(kStatusRequest, kIdentityRequest, kCancel, -1, false), "PRN-9");
  EXPECT_FALSE(port.IsOpen());
  auto* address = static_cast<SerialAddress*>(port.GetAddress());
  EXPECT_EQ(address->baudRate, 9600);
  EXPECT_EQ(address->handshake, SerialAddress::kRtsCts);
  // Still the default, so a time-out used during the search must not be left behind.
  EXPECT_EQ(port.readTimeout, 2000);
  EXPECT_EQ(SpeedsHeard(peer), (std::vector<int>{115200, 57600, 38400, 19200, 9600}));
  // At 9600: cancel and status request, then the identity request, then the cancel bytes again
  // (which may still be on their way when Identify returns).
  Bytes at9600;
  // Eight bytes are expected: one cancel, three of status, three of identity and one more cancel.
  // The list is built anew on each pass, for up to about a second.
  for (int i = 0; i < 200 && at9600.size() < 8; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    at9600.clear();
    for (const auto& [chunk, speed] : peer.Heard())
      if (speed == 9600) at9600.insert(at9600.end(), chunk.begin(), chunk.end());
  }
  EXPECT_EQ(at9600, (Bytes{0x18, 0x10, 0x04, 0x01, 0x1D, 0x49, 0x42, 0x18}));
}

TEST_F(SerialPortTest, IdentifyWithFourByteReplies) {
  // Five bytes at 115200 are no answer; four at 57600 are.
  auto fast = PrinterAt(115200, {9, 9, 9, 9, 9});
  // The expected 12304 is the four bytes written in decimal side by side: 1, 2, 30, 4.
  auto slower = PrinterAt(57600, {1, 2, 30, 4});
  // Each speed has its own handler with its own buffer, so bytes collected at 115200 cannot
  // complete a request at 57600.
  PtyPeer peer(
      pty, [&](const Bytes& chunk, int speed) { return speed == 115200 ? fast(chunk, speed) : slower(chunk, speed); });
  CSerialPort port;
  ASSERT_TRUE(port.SetAddress(SerialAddress(2)));
  EXPECT_EQ(port.Identify(kStatusRequest, kIdentityRequest, kCancel, 1, false), "KESTRAN (12304)");
  EXPECT_EQ(static_cast<SerialAddress*>(port.GetAddress())->baudRate, 57600);
}

TEST_F(SerialPortTest, IdentifyGivesUpWhenTheIdentityTextDoesNotCome) {
  // The status is answered at 115200, the identity never: no further rate is tried.
  PtyPeer peer(pty, PrinterAt(115200, {}));
  CSerialPort port;
  ASSERT_TRUE(port.SetAddress(SerialAddress(2)));
  EXPECT_EQ(port.Identify(kStatusRequest, kIdentityRequest, kCancel, -1, false), "");
  // A status answer settles the speed in this mode, so a missing text ends the search. In the
  // four-byte test above, a reply of the wrong length let it go on to the next rate.
  EXPECT_EQ(SpeedsHeard(peer), (std::vector<int>{115200}));
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, IdentifyWithoutAnAnswerTriesEveryRate) {
  PtyPeer peer(pty, [](const Bytes&, int) { return Bytes{}; });
  CSerialPort port;
  ASSERT_TRUE(port.SetAddress(SerialAddress(2)));
  EXPECT_EQ(port.Identify(kStatusRequest, kIdentityRequest, kCancel, -1, true), "");
  // A silent line is the one case here that walks through all eight rates, from fastest to
  // slowest.
  EXPECT_EQ(SpeedsHeard(peer), (std::vector<int>{115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200}));
  EXPECT_FALSE(port.IsOpen());

  CSerialPort unaddressed;
  // Without an address there is no line to try, so the call fails at once with its own code.
  EXPECT_EQ(unaddressed.Identify(kStatusRequest, kIdentityRequest, kCancel, -1, true), "");
  EXPECT_EQ(unaddressed.lastResult, kPortNoAddress);
}

TEST_F(SerialPortTest, WakeUpSendsAZeroAt1200AndRestoresThePort) {
  PtyPeer peer(pty, [](const Bytes&, int) { return Bytes{}; });
  CSerialPort port;
  OpenCom2(port, 19200, SerialAddress::kXonXoff);
  port.WakeUp();
  // The peer hears on its own thread, so the byte may arrive after WakeUp has returned.
  ASSERT_TRUE(peer.WaitForBytes(1, 1000));
  EXPECT_EQ(peer.HeardBytes(), Bytes{0x00});
  // An open port is opened again with its own settings.
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(GetLineSpeed(pty.Slave()), 19200);
  auto* address = static_cast<SerialAddress*>(port.GetAddress());
  EXPECT_EQ(address->baudRate, 19200);
  EXPECT_EQ(address->handshake, SerialAddress::kXonXoff);

  // A closed port stays closed, so the line keeps the pulse's settings: 1200 baud, no handshake.
  EXPECT_TRUE(port.Close());
  port.WakeUp();
  // The peer never forgets what it heard, so the second pulse brings the total to two bytes.
  ASSERT_TRUE(peer.WaitForBytes(2, 1000));
  EXPECT_EQ(peer.HeardBytes(), (Bytes{0x00, 0x00}));
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(GetLineSpeed(pty.Slave()), 1200);
  termios t{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &t), 0);
  EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  // The pulse's 1200 baud must not stay in the address. The pointer dates from before the second
  // WakeUp, so the address object has to remain the same one.
  EXPECT_EQ(address->baudRate, 19200);
}

TEST_F(SerialPortTest, EnumerateListsTheTerminalsAndAddressesCom1ToCom6) {
  PtyPair other;
  ASSERT_TRUE(other.Ok());
  config.comPaths[9] = other.SlavePath();
  config.comPaths[4] = dir.Write("plain-file", "x");  // not a terminal
  SetPlatformConfig(config);

  PortEntry entries[16];
  CSerialPort lister;
  // Only COM2 and COM9 lead to terminals. COM4 is a plain file, and the numbers without a device
  // are skipped too.
  ASSERT_EQ(lister.Enumerate(entries, 16, false), 2);
  EXPECT_EQ(entries[0].type, PortType::Serial);
  EXPECT_EQ(entries[0].name, "COM2");
  EXPECT_EQ(entries[0].number, 2);
  ASSERT_NE(entries[0].port, nullptr);
  auto* address = dynamic_cast<SerialAddress*>(entries[0].port->GetAddress());
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->number, 2);
  EXPECT_EQ(address->baudRate, 9600);
  EXPECT_EQ(address->handshake, SerialAddress::kRtsCts);
  // COM9 is listed but cannot be addressed: it keeps no address and cannot be opened or woken.
  EXPECT_EQ(entries[1].name, "COM9");
  ASSERT_NE(entries[1].port, nullptr);
  // Listing goes by what is there, addressing by the range 1 to 6. The refused address leaves
  // kPortBadNumber on the new port, and later calls find no address.
  EXPECT_EQ(entries[1].port->GetAddress(), nullptr);
  EXPECT_EQ(entries[1].port->lastResult, kPortBadNumber);
  EXPECT_FALSE(entries[1].port->Open());
  EXPECT_EQ(entries[1].port->lastResult, kPortNoAddress);
  entries[1].port->WakeUp();
  EXPECT_EQ(entries[1].port->lastResult, kPortNoAddress);
  EXPECT_EQ(entries[1].port->GetAddress(), nullptr);
  EXPECT_EQ(entries[2].port, nullptr);

  EXPECT_EQ(lister.CountPorts(), 2);
  // Room for two, but a limit of one: the second entry must stay untouched although COM9 would be
  // next.
  PortEntry one[2];
  EXPECT_EQ(lister.Enumerate(one, 1, false), 1);
  EXPECT_EQ(one[0].name, "COM2");
  EXPECT_EQ(one[1].port, nullptr);
}

TEST_F(SerialPortTest, FifoCheckClearsTheSettingAndTellsTheUser) {
  ScriptedDialogs dialogs;
  // The dialogs live on this function's stack, so the pointer is taken back at the end, before
  // they go.
  SetUserDialogs(&dialogs);
  const std::string key = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\ACPI\\PNP0501\\2\\Device Parameters";
  PortEntry entries[4];
  // No value counts as enabled.
  ASSERT_EQ(CSerialPort().Enumerate(entries, 4, true), 1);
  auto calls = dialogs.Calls();
  // Two messages for one port: the error announces the change, the second reports how the write
  // went.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text,
            "Apparently, the UART FIFO buffer of COM2 is enabled. \nIt has to be disabled.\nThe Application will "
            "disable it now...");
  EXPECT_EQ(calls[0].icon, DialogIcon::Error);
  EXPECT_EQ(calls[0].caption, "");
  EXPECT_EQ(calls[1].text,
            "The UART FIFO has been disabled successfully...\n\nPlease restart your system so that the modification "
            "takes effect...");
  EXPECT_EQ(calls[1].icon, DialogIcon::Information);
  EXPECT_EQ(RegistryGetDword(key, "ForceFifoEnable"), 0u);

  // Now off: nothing is said; the check off says nothing either.
  PortEntry again[4];
  EXPECT_EQ(CSerialPort().Enumerate(again, 4, true), 1);
  // The value is on again, so silence now comes from the check being off, not from the setting.
  // The count stays at the two messages of the first run.
  ASSERT_TRUE(RegistrySetDword(key, "ForceFifoEnable", 1));
  PortEntry unchecked[4];
  EXPECT_EQ(CSerialPort().Enumerate(unchecked, 4, false), 1);
  EXPECT_EQ(dialogs.Calls().size(), 2u);

  // A store that cannot be written.
  config.registryPath = dir.Write("not-a-folder", "x") + "/registry.ini";
  SetPlatformConfig(config);
  PortEntry failing[4];
  EXPECT_EQ(CSerialPort().Enumerate(failing, 4, true), 1);
  calls = dialogs.Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[2].icon, DialogIcon::Error);
  EXPECT_EQ(calls[3].text, "Error while disabling FIFO buffer!!!");
  EXPECT_EQ(calls[3].icon, DialogIcon::Error);
  SetUserDialogs(nullptr);
}

}  // namespace
}  // namespace varrow
