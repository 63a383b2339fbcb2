#include <gtest/gtest.h>

#include "results/crc16.h"
#include "sim/printer.h"
#include "sim_client.h"

namespace varrow::sim {
namespace {

using simtest::Answer;
using simtest::Cat;
using simtest::Le16;
using simtest::Le32;
using simtest::Link;
using simtest::MonitorClient;

// A printer already in its monitor on a PTY, with a client at the monitor's 115200 baud.
class MonitorOverPty : public ::testing::Test {
 protected:
  void Start(Profile profile) {
    profile.startInMonitor = true;
    profile.restartMs = 50;
    printer = std::make_unique<VirtualPrinter>(profile);
    ASSERT_TRUE(printer->Valid()) << printer->Error();
    const std::string tty = printer->ServeSerial();
    ASSERT_FALSE(tty.empty()) << printer->LastError();
    ASSERT_TRUE(link.OpenTty(tty, B115200));
  }
  std::unique_ptr<VirtualPrinter> printer;
  Link link;
  MonitorClient client{link};
};

TEST_F(MonitorOverPty, IdentityFormsFollowTheVersion) {
  Start(Profile::Gvn());
  struct Case {
    int version;
    std::size_t length;
  } cases[] = {{3, 8}, {5, 9}, {0x7F, 9}, {0x80, 15}, {0x81, 15}, {0x82, 16}, {0x8B, 16}};
  for (const Case& c : cases) {
    FaultPlan f;
    f.monitorVersion = c.version;
    printer->SetFaults(f);
    const Answer a = client.Call(0x41);
    ASSERT_TRUE(a.ok) << c.version;
    EXPECT_EQ(a.code, 0x00);
    ASSERT_EQ(a.payload.size(), c.length) << c.version;
    EXPECT_EQ(a.payload[0], c.version);
    EXPECT_EQ(a.payload[1], 0xF0);  // max packet size
    if (c.length >= 15) {
      EXPECT_EQ(a.payload[8], 0x01);  // location flags: MCU only
    }
  }
}

TEST_F(MonitorOverPty, AnswersCarryTheMonitorsOwnSequence) {
  Start(Profile::Gvn());
  for (int i = 0; i < 3; ++i) {
    const Answer a = client.Call(0x41);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.seq, i);
  }
  // A new client starts at 0 again; the printer's counter goes on, so the first answer mismatches once.
  MonitorClient fresh(link);
  const Answer a = fresh.Call(0x41);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.seq, 3);
  EXPECT_EQ(fresh.Call(0x41).seq, 4);
}

TEST_F(MonitorOverPty, EraseProgramReadBackMcu) {
  Start(Profile::Gvn());
  const unsigned at = 0x3000;  // inside the firmware image, so not blank at start
  Answer a = client.Call(0x43, Cat({Le16(at), Le16(0x200)}), 2000);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.code, 0xFF);
  ASSERT_GE(a.payload.size(), 10u);  // extended version: at least 10 bytes of failure payload
  EXPECT_EQ(a.payload[0], 0x00);     // "not blank"

  a = client.Call(0x42, Le16(at), 2000);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.code, 0x00);
  a = client.Call(0x43, Cat({Le16(at), Le16(0x200)}), 2000);
  EXPECT_EQ(a.code, 0x00);

  Bytes data(0x200);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 0xC0);  // escapes too
  a = client.Program(0x44, Le16(at), Bytes(data.begin(), data.begin() + 0x100), 0x100, 0xF0);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.code, 0x00);
  EXPECT_EQ(printer->Pointers().mcu, at + 0x100);
  // The next block continues at the write pointer.
  client.Send(0x46, Le16(0x100));
  client.SendData(Bytes(data.begin() + 0x100, data.end()), 0x80);
  a = client.Next(2000);
  EXPECT_EQ(a.code, 0x00);

  a = client.Call(0x41);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.payload[2] | a.payload[3] << 8, static_cast<int>(at + 0x200));  // updated write pointer

  bool ok = false;
  EXPECT_EQ(client.Read(0x45, Le16(at), 0x200, 1, &ok), data);
  EXPECT_TRUE(ok);
  EXPECT_EQ(printer->ReadFlash(kMcu, at, 0x200), data);
  EXPECT_TRUE(printer->Violations().empty());
}

TEST_F(MonitorOverPty, ReadAnswersAreMaxPacketSized) {
  Start(Profile::Gvn());
  client.Send(0x45, Cat({Le16(0x1080), Le16(896)}));
  std::vector<std::size_t> sizes;
  for (std::size_t got = 0; got < 896;) {
    const Answer a = client.Next(2000);
    ASSERT_TRUE(a.ok);
    sizes.push_back(a.payload.size());
    got += a.payload.size();
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0xF0, 0xF0, 0xF0, 896 - 3 * 0xF0}));
  // Past the end of the flash: ANS_FAILURE 0x40.
  const Answer a = client.Call(0x45, Cat({Le16(0xFF00), Le16(0x200)}));
  EXPECT_EQ(a.code, 0xFF);
  EXPECT_EQ(a.payload[0], 0x40);
}

TEST_F(MonitorOverPty, ProgrammingANonErasedByteIsAViolation) {
  Start(Profile::Gvn());
  const Answer a = client.Program(0x44, Le16(0x3000), Bytes(16, 0x00), 16, 16);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.code, 0xFF);
  EXPECT_EQ(a.payload[0] & 0x01, 0x01);
  EXPECT_EQ(printer->Pointers().mcu, 0x3000);  // nothing was programmed
  ASSERT_EQ(printer->Violations().size(), 1u);
  EXPECT_NE(printer->Violations()[0].find("not erased"), std::string::npos);
  // The monitor's own sector is never erased.
  EXPECT_EQ(client.Call(0x42, Le16(0x0000), 2000).code, 0xFF);
  EXPECT_EQ(printer->Violations().size(), 2u);
}

TEST_F(MonitorOverPty, DspGeometryBothForms) {
  Profile p = Profile::Dqe();
  Start(p);
  Answer a = client.Call(0x48);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.payload, (Bytes{0x01, 0x49}));  // chip id only
  EXPECT_TRUE(link.ReadQuiet(100).empty());

  link.Close();
  p.dspFullGeometry = true;
  p.dspTableSector = 1;
  p.dspChip = "M29W800DB";
  Start(p);
  a = client.Call(0x48);
  ASSERT_EQ(a.payload.size(), 7u);
  EXPECT_EQ(a.payload[0], 0x20);
  EXPECT_EQ(a.payload[3], 19);  // sectors
  EXPECT_EQ(a.payload[4], 1);   // table sector
  std::vector<unsigned> sizes;
  for (int i = 0; i < 19; ++i) {
    a = client.Next(500);
    ASSERT_EQ(a.payload.size(), 2u);
    sizes.push_back(a.payload[0] | a.payload[1] << 8);
  }
  EXPECT_EQ(sizes.front(), 8192u);
  EXPECT_EQ(sizes.back(), 32768u);
  // The table lies at the announced sector (word 8192).
  bool ok = false;
  const Bytes table = client.Read(0x4C, Le32(8192), 2048, 2, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(table[0] | table[1] << 8, 0x1000);  // INDEX
}

TEST_F(MonitorOverPty, DspWordsProgramAndReadBack) {
  Start(Profile::Dqe());
  const unsigned sector = 0x10000;  // a 32768-word sector that the start contents leave blank
  Answer a = client.Call(0x4A, Cat({Le32(sector), Le16(0x100)}));
  ASSERT_EQ(a.code, 0x00);
  Bytes data(0x200);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  a = client.Program(0x4B, Le32(sector), data, 0x100, 0x7F);  // odd packets split words
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.code, 0x00);
  EXPECT_EQ(printer->Pointers().dsp, sector + 0x100);
  bool ok = false;
  EXPECT_EQ(client.Read(0x4C, Le32(sector), 0x100, 2, &ok), data);
  EXPECT_TRUE(ok);
  // Version 5: a 9-byte identity with the DSP write pointer in words; ANS_FAILURE of 4 bytes.
  a = client.Call(0x41);
  ASSERT_EQ(a.payload.size(), 9u);
  EXPECT_EQ(a.payload[4] | a.payload[5] << 8 | a.payload[6] << 16, static_cast<int>(sector + 0x100));
  a = client.Call(0x44 + 0x60);  // unknown command
  EXPECT_EQ(a.code, 0xFF);
  EXPECT_EQ(a.payload.size(), 4u);
  // A data packet above the max packet size is recorded.
  client.Call(0x49, Le32(sector), 2000);
  a = client.Program(0x4B, Le32(sector), Bytes(0x100, 0x11), 0x80, 0xA0);
  EXPECT_EQ(a.code, 0xFF);
  EXPECT_FALSE(printer->Violations().empty());
}

TEST_F(MonitorOverPty, FaultsShortBlockFailEraseCorruptAndDrop) {
  Start(Profile::Gvn());
  ASSERT_EQ(client.Call(0x42, Le16(0x3000), 2000).code, 0x00);
  FaultPlan f;
  f.shortBlock = 1;
  printer->SetFaults(f);
  Answer a = client.Program(0x44, Le16(0x3000), Bytes(0x100, 0x22), 0x100, 0x80);
  EXPECT_EQ(a.code, 0xFF);
  a = client.Call(0x41);
  EXPECT_EQ(a.payload[2] | a.payload[3] << 8, 0x3080);  // resume point for the tool
  // The rest resumes from the write pointer with the next-block command.
  client.Send(0x46, Le16(0x80));
  client.SendData(Bytes(0x80, 0x22), 0x80);
  EXPECT_EQ(client.Next(2000).code, 0x00);
  EXPECT_EQ(printer->ReadFlash(kMcu, 0x3000, 0x100), Bytes(0x100, 0x22));

  f = FaultPlan{};
  f.failErase = 2;
  printer->SetFaults(f);
  EXPECT_EQ(client.Call(0x42, Le16(0x3200), 2000).code, 0x00);
  a = client.Call(0x42, Le16(0x3400), 2000);
  EXPECT_EQ(a.code, 0xFF);
  EXPECT_EQ(a.payload[0], 0x02);
  EXPECT_EQ(client.Call(0x42, Le16(0x3400), 2000).code, 0x00);

  const std::uint8_t before = client.Call(0x41).seq;
  f = FaultPlan{};
  f.corruptAnswer = 1;
  f.dropAnswer = 2;
  printer->SetFaults(f);
  a = client.Call(0x41);
  EXPECT_FALSE(a.ok);                           // wrong CRC
  EXPECT_FALSE(client.Call(0x41, {}, 300).ok);  // never sent
  a = client.Call(0x41);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.seq, static_cast<std::uint8_t>(before + 3));  // both used up a sequence number

  // The block's one answer comes after its last data packet.
  f = FaultPlan{};
  f.dropAnswer = 2;
  printer->SetFaults(f);
  ASSERT_EQ(client.Call(0x42, Le16(0x3600), 2000).code, 0x00);
  client.Send(0x44, Cat({Le16(0x3600), Le16(0x100), Bytes{0x61}}));
  client.SendData(Bytes(0x100, 0x44), 0x80);
  EXPECT_FALSE(client.Next(300).ok);
  ASSERT_TRUE(client.Call(0x41).ok);

  // Each fault event names the command it hit and its address: the k-th answer or erase of an
  // update is hard to place by its number alone.
  std::string events;
  for (const SimEvent& e : printer->Events())
    if (e.kind == EventKind::Fault) events += e.text + "\n";
  for (const char* text : {"erase 2 at 0x3400 of MCU_FLASH failed\n", "answer 1 (identity) sent with a wrong CRC\n",
                           "answer 2 (identity) dropped\n", "answer 2 (program block at 0x3600 of MCU_FLASH) dropped\n"})
    EXPECT_NE(events.find(text), std::string::npos) << text << " not in\n" << events;

  f = FaultPlan{};
  f.silent = true;
  printer->SetFaults(f);
  EXPECT_FALSE(client.Call(0x41, {}, 200).ok);
}

TEST_F(MonitorOverPty, CutLinkInTheMiddleOfABlockAndCorruptAfterProgramming) {
  Start(Profile::Gvn());
  ASSERT_EQ(client.Call(0x42, Le16(0x3000), 2000).code, 0x00);
  FaultPlan f;
  f.dropLinkAfterData = 2;
  f.dropLinkMs = 200;
  printer->SetFaults(f);
  client.Send(0x44, Cat({Le16(0x3000), Le16(0x100), Bytes{0x61}}));
  client.SendData(Bytes(0x100, 0x33), 0x40);
  EXPECT_FALSE(client.Next(300).ok);  // the line went deaf after the first packet
  usleep(250 * 1000);
  Answer a = client.Call(0x41);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.payload[2] | a.payload[3] << 8, 0x3040);

  f = FaultPlan{};
  f.corruptAfterBlock = 1;
  printer->SetFaults(f);
  ASSERT_EQ(client.Call(0x42, Le16(0x3000), 2000).code, 0x00);
  a = client.Program(0x44, Le16(0x3000), Bytes(0x100, 0x44), 0x100, 0x80);
  EXPECT_EQ(a.code, 0x00);  // reported as good ...
  const Bytes back = printer->ReadFlash(kMcu, 0x3000, 0x100);
  EXPECT_EQ(std::count(back.begin(), back.end(), 0x44), 0xFF);  // ... but one byte changed
}

// Normal firmware at its own speed, GS U M, the monitor at 115200, then 0x40 back.
TEST(SimModes, GoToMonitorAndLeave) {
  Profile p = Profile::Gvn();
  p.restartMs = 50;
  VirtualPrinter printer(p);
  const std::string tty = printer.ServeSerial();
  ASSERT_FALSE(tty.empty());
  Link link;
  ASSERT_TRUE(link.OpenTty(tty, B9600));
  // Until the printer has seen the new speed it gives the bytes the benefit of the doubt.
  ASSERT_TRUE(printer.WaitForLineSpeed(9600, 5000));
  link.Send({0x1D, 0x49, 0x43});
  EXPECT_TRUE(link.ReadQuiet(150).empty());  // wrong speed: nothing
  ASSERT_TRUE(link.OpenTty(tty, B38400));
  link.Send({0x1D, 0x49, 0x43});
  EXPECT_EQ(link.ReadText(5000), "_GVN-80 Receipt Printer");

  link.Send({0x1D, 0x55, 0x4D});
  ASSERT_TRUE(printer.WaitForMode(PrinterMode::Monitor, 10000));
  MonitorClient client(link);
  EXPECT_FALSE(client.Call(0x41, {}, 200).ok);  // still at the firmware's speed
  ASSERT_TRUE(link.OpenTty(tty, B115200));
  Answer a = client.Call(0x41);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.seq, 0);
  a = client.Call(0x40);
  EXPECT_EQ(a.code, 0x00);
  ASSERT_TRUE(printer.WaitForMode(PrinterMode::Firmware, 10000));
  ASSERT_TRUE(link.OpenTty(tty, B38400));
  link.Send({0x1D, 0x49, 0x43});
  EXPECT_EQ(link.ReadText(5000), "_GVN-80 Receipt Printer");
  EXPECT_EQ(printer.Restarts(), 2);
}

}  // namespace
}  // namespace varrow::sim
