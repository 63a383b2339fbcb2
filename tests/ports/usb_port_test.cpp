/*
 * Drives CUsbPort against a made-up usbmisc tree in a temporary directory, whose device nodes are
 * PTY slaves, a FIFO or a path that does not exist. The fixture points the process-wide platform
 * configuration at that tree before each test, so entries added to the tree are what the port
 * lists and opens. A typical test adds a device, gives the port an address, opens it and then
 * plays the printer from the other end, often on a second thread. Outcomes show both in the return
 * value and in lastResult; later calls overwrite lastResult, so it is checked right after the call
 * it belongs to.
 */
#include "ports/usb_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/clock.h"
#include "ports/port_fixtures.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::FakeUsbTree;
using test::PtyPair;
using test::PtyPeer;
using test::TempDir;

// DevicePath puts '#' where the instance path has backslashes and ends with this text. The leading
// '#' belongs to it, so it can be appended directly to the serial number.
const std::string kInterface = "#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Fractions are cut off, so 99.9 ms counts as 99; lower bounds on the result need a little slack.
// The steady clock keeps changes of the wall clock out of the measurement.
long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A fake usbmisc tree under a temporary UsbRoot; lp0 is a printer behind a PTY.
class UsbPortTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running. deviceRoot has to name the same folder
  // that the tree member was built on, or the port would list nothing.
  void SetUp() override {
    ASSERT_TRUE(printer.Ok());
    PlatformConfig config = test::IsolatedConfig(dir.Path());
    config.deviceRoot = dir.File("root");
    SetPlatformConfig(config);
  }
  // Runs before the members are destroyed, so the global configuration stops naming the temporary
  // folder before that folder's owner goes away.
  void TearDown() override { SetPlatformConfig(PlatformConfig{}); }

  // Needs a device in the tree first. The ASSERT lines leave only this helper: after a failure the
  // calling test still runs on, with a port that may be closed.
  void OpenFirst(CUsbPort& port) {
    ASSERT_TRUE(port.SetAddress(UsbAddress(1)));
    ASSERT_TRUE(port.Open());
    ASSERT_EQ(port.lastResult, kSuccess);
  }

  // Must stay declared ahead of tree, whose initializer calls dir.File; members are built in the
  // order of declaration.
  TempDir dir;
  FakeUsbTree tree{dir.File("root")};
  PtyPair printer;
};

// Indexes passed to the static calls start at 0, while USB names and address numbers start at 1.
// The nodes are added as 3, 0, 12 and must be listed as 0, 3, 12, so lp3 becomes index 1 and
// "USB2".
TEST_F(UsbPortTest, InstancesComeFromTheUsbmiscFoldersInTheOrderOfTheirNumber) {
  PtyPair second;
  tree.Add(3, "2D37", "0001", "SN-2", second.SlavePath());  // sysfs writes lower case; either is read
  tree.Add(0, "1234", "5678", "A1", printer.SlavePath());
  tree.Add(12, "04b8", "0202", "", printer.SlavePath(), "2-4");  // no serial: named by its bus place

  EXPECT_EQ(CUsbPort::DeviceCount(), 3);
  std::string text, raw;
  ASSERT_TRUE(CUsbPort::InstancePath(0, text));
  EXPECT_EQ(text, "USB\\Vid_1234&Pid_5678\\A1");
  ASSERT_TRUE(CUsbPort::DevicePath(0, text, &raw));
  EXPECT_EQ(text, "\\\\?\\USB#Vid_1234&Pid_5678#A1" + kInterface);
  EXPECT_EQ(raw, "USB\\Vid_1234&Pid_5678\\A1");
  ASSERT_TRUE(CUsbPort::InstancePath(1, text));
  EXPECT_EQ(text, "USB\\Vid_2d37&Pid_0001\\SN-2");
  ASSERT_TRUE(CUsbPort::InstancePath(2, text));
  EXPECT_EQ(text, "USB\\Vid_04b8&Pid_0202\\2-4");
  EXPECT_FALSE(CUsbPort::InstancePath(3, text));
  EXPECT_FALSE(CUsbPort::DevicePath(-1, text));

  ASSERT_TRUE(CUsbPort::DeviceName(1, text));
  EXPECT_EQ(text, "\\SN-2");
  EXPECT_EQ(CUsbPort::FindByName("\\SN-2"), 1);
  EXPECT_EQ(CUsbPort::FindByName("\\A1"), 0);
  EXPECT_EQ(CUsbPort::FindByName("SN-2"), -1);  // the name includes its backslash
  EXPECT_EQ(CUsbPort::FindByName("\\nobody"), -1);

  PortEntry entries[4];
  ASSERT_EQ(CUsbPort().Enumerate(entries, 4, false), 3);
  const struct {
    const char* name;
    int vendor, product;
  } expected[] = {{"USB1", 0x1234, 0x5678}, {"USB2", 0x2D37, 0x0001}, {"USB3", 0x04B8, 0x0202}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].type, PortType::Usb);
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].number, i + 1);
    EXPECT_EQ(entries[i].vendorId, expected[i].vendor);
    EXPECT_EQ(entries[i].productId, expected[i].product);
    ASSERT_NE(entries[i].port, nullptr);
    auto* address = dynamic_cast<UsbAddress*>(entries[i].port->GetAddress());
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->number, i + 1);
    EXPECT_EQ(address->deviceName, "");
  }
  // One element more than the limit passed to Enumerate: the third must stay untouched although
  // three devices exist.
  PortEntry two[3];
  EXPECT_EQ(CUsbPort().Enumerate(two, 2, false), 2);
  EXPECT_EQ(two[2].port, nullptr);

  // The maker's vendor ids are a setting (0x2D37 and 0x2D38 by default).
  CUsbPort port;
  // This form takes an index from 0: index 0 has vendor 0x1234, index 1 has 0x2D37, and index 7 is
  // past the end, which gives false.
  EXPECT_FALSE(port.IsSupportedDevice(0));
  EXPECT_TRUE(port.IsSupportedDevice(1));
  EXPECT_FALSE(port.IsSupportedDevice(7));
  // Without an argument the port's own address decides; number 2 is index 1, the 0x2D37 device.
  ASSERT_TRUE(port.SetAddress(UsbAddress(2)));
  EXPECT_TRUE(port.IsSupportedDevice());
}

TEST(UsbDevicePathIds, ParsedAfterVidAndPid) {
  struct Case {
    std::string path;
    int vendor, product;
  };
  // Each id is judged by itself, so one can be found while the other gives 0. Digits that are not
  // hex give 0, and fewer than four digits are accepted: "Pid_10" is 0x10.
  const Case cases[] = {
      {"\\\\?\\USB#Vid_1234&Pid_5678#A1" + kInterface, 0x1234, 0x5678},
      {"\\\\?\\USB#VID_1234&PID_5678#A1" + kInterface, 0, 0},  // the ids are looked for as written
      {"\\\\?\\USB#Vid_2d37&PID_0001#X", 0x2D37, 0},
      {"\\\\?\\USB#Vid_zz&Pid_10#X", 0, 0x10},
      {"Vid", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that ParseIds sets both outputs even when it finds no id.
    int vendor = -1, product = -1;
    CUsbPort::ParseIds(c.path, vendor, product);
    EXPECT_EQ(vendor, c.vendor) << c.path;
    EXPECT_EQ(product, c.product) << c.path;
  }
}

TEST_F(UsbPortTest, AddressesByIndexUpToCountPlusOneOrByName) {
  // No usbmisc folder at all: no instance.
  PortEntry entries[2];
  EXPECT_EQ(CUsbPort().Enumerate(entries, 2, false), 0);
  CUsbPort port;
  EXPECT_TRUE(port.SetAddress(UsbAddress(1)));
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.lastResult, kPortOpenFailed);
  // With no device the count is 0, so number 1 is the highest one accepted.
  EXPECT_FALSE(port.SetAddress(UsbAddress(2)));
  EXPECT_EQ(port.lastResult, kPortBadNumber);

  tree.Add(0, "1234", "5678", "A1", printer.SlavePath());
  // count + 1 is taken, but there is nothing to open behind it.
  EXPECT_TRUE(port.SetAddress(UsbAddress(2)));
  EXPECT_FALSE(port.IsPresent());
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.lastResult, kPortOpenFailed);
  EXPECT_FALSE(port.SetAddress(UsbAddress(3)));
  EXPECT_EQ(port.lastResult, kPortBadNumber);
  EXPECT_FALSE(port.SetAddress(SerialAddress(1)));
  EXPECT_EQ(port.lastResult, kPortWrongKind);

  // The name outweighs the number: device 1 exists, but no device is called "\B2", so the address
  // is refused.
  EXPECT_FALSE(port.SetAddress(UsbAddress(1, "\\B2")));
  EXPECT_EQ(port.lastResult, kPortBadNumber);
  ASSERT_TRUE(port.SetAddress(UsbAddress(1, "\\A1")));
  // Points at the address the port holds, so the number that Open fills in can be read through it
  // afterwards.
  auto* address = static_cast<UsbAddress*>(port.GetAddress());
  EXPECT_EQ(address->number, -1);  // found when opened
  EXPECT_TRUE(port.IsPresent());
  ASSERT_TRUE(port.Open());
  EXPECT_EQ(address->number, 1);
  // Opening twice and closing twice both return true; only lastResult tells that nothing was done.
  EXPECT_TRUE(port.Open());
  EXPECT_EQ(port.lastResult, kPortAlreadyOpen);
  EXPECT_TRUE(port.Close());
  EXPECT_TRUE(port.Close());
  EXPECT_EQ(port.lastResult, kPortAlreadyClosed);

  CUsbPort unaddressed;
  EXPECT_FALSE(unaddressed.Open());
  EXPECT_EQ(unaddressed.lastResult, kPortNoAddress);
  EXPECT_FALSE(unaddressed.IsPresent());
  EXPECT_EQ(unaddressed.lastResult, kPortNoAddress);
}

TEST_F(UsbPortTest, OpenRetriesThenReportsTheSystemError) {
  // The device is listed although its node is missing, so SetAddress succeeds and the failure
  // comes from opening the node, with errno handed on as lastResult.
  tree.Add(0, "1234", "5678", "A1", dir.File("no-such-node"));
  SetSleepScale(10);  // the 50 attempts, 10 ms apart, shortened
  CUsbPort port;
  ASSERT_TRUE(port.SetAddress(UsbAddress(1)));
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.lastResult, static_cast<ResultCode>(ENOENT));
  EXPECT_FALSE(port.IsOpen());
  // At full scale the 50 attempts span about 500 ms, which leaves room for the node that appears
  // after 100 ms. At scale 10 they would be over after about 50 ms.
  SetSleepScale(100);

  // A node that appears while the port retries is opened.
  std::thread arrive([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::filesystem::create_symlink(printer.SlavePath(), dir.File("no-such-node"));
  });
  EXPECT_TRUE(port.Open());
  EXPECT_EQ(port.lastResult, kSuccess);
  arrive.join();
}

TEST_F(UsbPortTest, WritesInPiecesAndReadsThroughTheReceiveBuffer) {
  tree.Add(0, "1234", "5678", "A1", printer.SlavePath());
  // The peer answers nothing and only records what it hears, so no reply disturbs the read checks
  // further down.
  PtyPeer peer(printer, [](const Bytes&, int) { return Bytes{}; });
  CUsbPort port;
  OpenFirst(port);

  Bytes data(10000);
  // The values run through all 256 bytes before repeating, because 7 is odd; swapped or shifted
  // pieces therefore show up in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(port.Write(data.data(), static_cast<int>(data.size())), 10000);
  EXPECT_EQ(port.lastResult, kSuccess);
  ASSERT_TRUE(peer.WaitForBytes(data.size(), 2000));
  EXPECT_EQ(peer.HeardBytes(), data);

  Bytes reply(150);
  for (std::size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(200 - i);
  ASSERT_TRUE(printer.Send(reply));
  Bytes got(150);
  port.SetReadTimeout(500);
  EXPECT_EQ(port.Read(got.data(), 150), 150);
  EXPECT_EQ(port.lastResult, kSuccess);
  EXPECT_EQ(got, reply);

  port.SetReadTimeout(50);
  // ReadByte returns 0 on a time-out, which is also a valid byte; lastResult is what separates the
  // two.
  EXPECT_EQ(port.ReadByte(), 0);
  EXPECT_EQ(port.lastResult, kPortReadTimeout);
  // Nothing waiting is an answer, not a failure.
  EXPECT_EQ(port.InputCount(), 0);
  EXPECT_EQ(port.lastResult, kSuccess);

  ASSERT_TRUE(printer.Send("abc"));
  EXPECT_EQ(port.InputCount(), 3);
  EXPECT_TRUE(port.PurgeInput());
  EXPECT_EQ(port.InputCount(), 0);
  EXPECT_EQ(port.OutputCount(), 0);
  EXPECT_TRUE(port.PurgeOutput());
  EXPECT_TRUE(port.Flush());
  EXPECT_EQ(port.lastResult, kSuccess);
}

// The node is a FIFO of one page: like usblp, it polls writable only when everything written has
// been taken, here by a reader that takes a little at a time.
TEST_F(UsbPortTest, CloseReturnsOnlyAfterThePrinterHasTakenTheLastByte) {
  const std::string fifo = dir.File("lp0-fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for both reading and writing does not wait for a peer and keeps a reader
  // present, so the port can open and write it. O_NONBLOCK lets the loop below check its deadline
  // even when the FIFO is empty.
  const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
  tree.Add(0, "1234", "5678", "A1", fifo);
  CUsbPort port;
  OpenFirst(port);

  // Nearly five times what the FIFO holds, so Write has to wait for the reader. At 256 bytes every
  // 2 ms the reader needs 79 reads, at least some 150 ms, well inside the 5000 ms write time-out.
  constexpr int kTotal = 20000;
  std::atomic<int> taken{0};
  // Ends the reader thread even if bytes go missing, so that join cannot hang.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::thread slowReader([&] {
    while (taken < kTotal && std::chrono::steady_clock::now() < until) {
      std::uint8_t chunk[256];
      const ssize_t n = read(reader, chunk, sizeof chunk);
      if (n > 0) taken += static_cast<int>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  Bytes data(kTotal, 0x5A);
  port.SetWriteTimeout(5000);
  EXPECT_EQ(port.Write(data.data(), kTotal), kTotal);
  EXPECT_TRUE(port.Close());
  int left = -1;
  // Asked before the join: once the reader thread has finished, the FIFO would be empty even if
  // Close had returned too early.
  ASSERT_EQ(ioctl(reader, FIONREAD, &left), 0);
  EXPECT_EQ(left, 0);  // the reader had every byte when Close returned
  EXPECT_EQ(port.lastResult, kSuccess);
  slowReader.join();
  EXPECT_EQ(taken, kTotal);

  // A printer that takes nothing: Flush gives up after the write time-out.
  OpenFirst(port);
  const std::uint8_t byte = 1;
  // Write succeeds because the FIFO has room for the byte, not because anyone took it; the reader
  // thread is gone, so only Flush notices.
  EXPECT_EQ(port.Write(&byte, 1), 1);
  port.SetWriteTimeout(100);
  EXPECT_FALSE(port.Flush());
  EXPECT_EQ(port.lastResult, kPortFlushTimeout);
  EXPECT_TRUE(port.Close());
  close(reader);
}

TEST_F(UsbPortTest, PurgeInputDrainsUntilThePrinterIsSilent) {
  tree.Add(0, "1234", "5678", "A1", printer.SlavePath());
  CUsbPort port;
  OpenFirst(port);
  // Bursts 40 ms apart keep the purge going; it ends only once 100 ms pass without a byte.
  std::atomic<long long> lastBurst{0};
  const auto origin = std::chrono::steady_clock::now();
  std::thread chatter([&] {
    // Bursts go out at about 0, 40, 80, 120 and 160 ms, so a purge that stopped at the first empty
    // moment would return before the last one.
    for (int i = 0; i < 5; ++i) {
      printer.Send("burst");
      lastBurst = MsSince(origin);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  // Gives the first burst time to go out before the purge starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(port.PurgeInput());
  const long long end = MsSince(origin);
  chatter.join();
  // 95 instead of 100, because lastBurst is stamped after Send returns, when the port may already
  // have the bytes, and both times are cut to whole milliseconds.
  EXPECT_GE(end - lastBurst, 95);
  EXPECT_EQ(port.InputCount(), 0);
}

TEST_F(UsbPortTest, StatusAndDeviceControls) {
  tree.Add(0, "1234", "5678", "A1", printer.SlavePath());
  CUsbPort port;
  // The port has no address yet; 0xFF is the value returned when no status could be read.
  EXPECT_EQ(port.GetStatusByte(), 0xFF);
  EXPECT_EQ(port.lastResult, kPortReceiveFailed);
  OpenFirst(port);
  // A PTY answers none of the printer-class controls.
  EXPECT_EQ(port.GetStatusByte(), 0xFF);
  EXPECT_EQ(port.lastResult, kPortReceiveFailed);
  std::uint8_t out[16] = {};
  EXPECT_EQ(port.DeviceControl(CUsbPort::kGetLptStatus, nullptr, 0, out, 1), 0);
  EXPECT_EQ(port.lastResult, kPortReceiveFailed);
  // Vendor requests have no usblp counterpart.
  EXPECT_EQ(port.VendorCommand(0x220038, 0x01, 0x1234, out, 16), 0);
  EXPECT_EQ(port.lastResult, kNotSupported);
}

TEST_F(UsbPortTest, IdentifyInBothReplyModes) {
  tree.Add(0, "1234", "5678", "A1", printer.SlavePath());
  // The peer answers on its own thread; the answer changes between the calls.
  std::mutex answerMutex;
  Bytes answer;
  auto setAnswer = [&](Bytes bytes) {
    std::lock_guard<std::mutex> lock(answerMutex);
    answer = std::move(bytes);
  };
  PtyPeer peer(printer, [&](const Bytes& chunk, int) {
    std::lock_guard<std::mutex> lock(answerMutex);
    // Only a chunk that begins with 1D 49 is answered; the other sequences handed to Identify meet
    // silence.
    return chunk.size() >= 2 && chunk[0] == 0x1D && chunk[1] == 0x49 ? answer : Bytes{};
  });
  CUsbPort port;
  ASSERT_TRUE(port.SetAddress(UsbAddress(1)));
  setAnswer({'U', 'S', 'B', '-', 'P', 0});
  // Identify opens the port itself and leaves it closed. The text ends at the zero byte, which is
  // not part of the result.
  EXPECT_EQ(port.Identify({0x10, 0x04, 0x01}, {0x1D, 0x49, 0x42}, {0x18}, -1, false), "USB-P");
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.readTimeout, 2000);
  setAnswer({7, 0, 12, 3});
  // Here the reply is read as numbers: 7, 0, 12 and 3 are written one after the other as 70123. A
  // fifth byte makes the reply invalid and the result empty.
  EXPECT_EQ(port.Identify({}, {0x1D, 0x49, 0x42}, {0x18}, 1, false), "KESTRAN (70123)");
  setAnswer({7, 0, 12, 3, 5});
  EXPECT_EQ(port.Identify({}, {0x1D, 0x49, 0x42}, {0x18}, 1, false), "");

  // A port that cannot be opened identifies nothing.
  ASSERT_TRUE(port.SetAddress(UsbAddress(2)));
  EXPECT_EQ(port.Identify({}, {0x1D, 0x49, 0x42}, {0x18}, -1, false), "");
  EXPECT_NE(port.lastResult, kSuccess);
}

TEST_F(UsbPortTest, AbortedReadHandsBackNothing) {
  tree.Add(0, "1234", "5678", "A1", printer.SlavePath());
  CUsbPort port;
  OpenFirst(port);
  port.SetReadTimeout(5000);
  ASSERT_TRUE(printer.Send("xyz"));
  std::thread aborter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    port.Abort();
  });
  std::uint8_t buffer[10] = {};
  const auto start = std::chrono::steady_clock::now();
  // Three of the ten bytes have arrived when Abort comes, yet Read reports 0 rather than 3. Ending
  // in under 2000 ms shows that Abort stopped it and not the 5000 ms time-out.
  EXPECT_EQ(port.Read(buffer, 10), 0);
  EXPECT_EQ(port.lastResult, kPortReceiveFailed);
  EXPECT_LT(MsSince(start), 2000);
  aborter.join();
  // The abort outlasts the call it interrupted: Write fails too until the port is reopened.
  EXPECT_EQ(port.Write(buffer, 3), 0);
  EXPECT_EQ(port.lastResult, kPortSendFailed);
  // Opening again clears it.
  EXPECT_TRUE(port.Close());
  ASSERT_TRUE(port.Open());
  EXPECT_EQ(port.Write(buffer, 3), 3);
}

TEST_F(UsbPortTest, WaitForReattachFollowsThePrinterToItsNewIndex) {
  PtyPair other, comeback;
  tree.Add(0, "2d37", "0001", "PRN-A", printer.SlavePath());
  tree.Add(1, "2d37", "0001", "PRN-B", other.SlavePath());
  CUsbPort port;
  OpenFirst(port);
  // PRN-A restarts: it leaves lp0 and comes back as lp2, behind PRN-B.
  std::thread restart([&] {
    // The first pause lets WaitForReattach start while PRN-A is still listed; the second keeps it
    // away long enough for its absence to be seen.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    tree.Remove(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The product id differs from before, so the printer has to be recognized by its serial.
    // PRN-B, with the old ids, must not be taken for it.
    tree.Add(2, "2d37", "0002", "PRN-A", comeback.SlavePath());
  });
  EXPECT_EQ(port.WaitForReattach(3000), kSuccess);
  restart.join();
  EXPECT_EQ(port.lastResult, kSuccess);
  // PRN-B on lp1 is now number 1 and PRN-A on lp2 is number 2.
  EXPECT_EQ(port.GetAddress()->number, 2);
  // It was open, so it is open again, on the new node.
  ASSERT_TRUE(port.IsOpen());
  EXPECT_EQ(port.WriteText("hi"), 2);
  EXPECT_EQ(comeback.Receive(2, 1000), (Bytes{'h', 'i'}));
}

TEST_F(UsbPortTest, WaitForReattachTimeOuts) {
  tree.Add(0, "2d37", "0001", "PRN-A", printer.SlavePath());
  CUsbPort port;
  EXPECT_EQ(port.WaitForReattach(100), kPortNoAddress);
  ASSERT_TRUE(port.SetAddress(UsbAddress(1)));

  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.WaitForReattach(150), kPortDidNotLeave);
  EXPECT_GE(MsSince(start), 140);
  EXPECT_EQ(port.GetAddress()->number, 1);

  // It leaves and never comes back (another printer arriving does not count).
  std::thread leave([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    tree.Remove(0);
    // PRN-Z takes over number 1 with the same ids and the same PTY; only the serial tells it from
    // PRN-A.
    tree.Add(1, "2d37", "0001", "PRN-Z", printer.SlavePath());
  });
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(port.WaitForReattach(200), kPortDidNotReturn);
  EXPECT_GE(MsSince(start), 190);
  leave.join();
  EXPECT_EQ(port.lastResult, kPortDidNotReturn);

  ASSERT_TRUE(port.SetAddress(UsbAddress(2)));  // count + 1: nothing there to follow
  EXPECT_EQ(port.WaitForReattach(100), kPortOpenFailed);
}

}  // namespace
}  // namespace varrow
