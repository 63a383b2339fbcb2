/*
 * Drives a simulated PLD printer over a pseudo-terminal through a serial reflash and checks both
 * its answers and the records it stored. The fixture starts the printer at 9600 baud, then takes
 * link and printer to 115200 and into the loader. There a data record is answered with 0x00 when
 * taken or 0x01 when refused, and the last one with 0xFE. The printer then restarts at 9600, so
 * the link must be reopened before talking to it again. The settings loader is tested alone,
 * without a printer.
 */
#include <gtest/gtest.h>

#include "platform/pld_settings.h"
#include "sim/printer.h"
#include "sim_client.h"
#include "support/temp_dir.h"

namespace varrow::sim {
namespace {

using simtest::Link;

Bytes Record(std::uint8_t type, std::uint8_t fill) {
  Bytes r(PldSettings::kRecordSize, fill);
  r[0] = type;
  return r;
}

// Asks for one address at a time, both ends included, and waits for its byte before the next
// request. A missing answer ends the loop, so a result shorter than the range means the printer
// fell silent.
Bytes GptRead(Link& link, int from, int to) {
  Bytes out;
  for (int a = from; a <= to; ++a) {
    link.Send({0x1D, 0x53, 0x66, static_cast<std::uint8_t>(a), 0x18});
    const int b = link.ReadByte(5000);
    if (b < 0) break;
    out.push_back(static_cast<std::uint8_t>(b));
  }
  return out;
}

class PldPrinter : public ::testing::Test {
 protected:
  // Keeps the profile because the tests take expected values from it; the 50 ms restart keeps the
  // reboot waits short.
  void Start(Profile p) {
    p.restartMs = 50;
    profile = p;
    printer = std::make_unique<VirtualPrinter>(p);
    tty = printer->ServeSerial();
    ASSERT_FALSE(tty.empty());
    ASSERT_TRUE(link.OpenTty(tty, B9600));
  }
  // Speed change to 115200 and into the loader, as the serial reflash does.
  void EnterLoader() {
    // The speed command has to leave at the old speed, so the link is reopened at 115200 only
    // afterwards.
    link.Send({0x1D, 0x42, 0x87});
    ASSERT_TRUE(link.OpenTty(tty, B115200));
    usleep(20 * 1000);
    link.Send({0x1B, 0x4D});
    ASSERT_EQ(link.ReadByte(5000), 0x4D) << Log();
  }
  std::string Log() {
    std::string s;
    for (const SimEvent& e : printer->Events()) s += std::to_string(e.timeMs) + " " + e.text + "\n";
    return s;
  }
  Profile profile;
  std::unique_ptr<VirtualPrinter> printer;
  std::string tty;
  Link link;
};

TEST_F(PldPrinter, ReflashExchange) {
  Start(Profile::Pld());
  link.Send({0x1B, 0x49});
  EXPECT_EQ(link.ReadText(5000), "PLD-80 Receipt V1.04");
  const Bytes serial = GptRead(link, 69, 79);
  ASSERT_EQ(serial.size(), 11u);
  EXPECT_EQ(Bytes(serial.begin(), serial.begin() + 10), profile.serialNumber);
  EXPECT_EQ(serial[10], profile.testedFlag);
  unsigned sum = 0;
  for (int i = 0; i < 10; ++i) sum += serial[static_cast<std::size_t>(i)];
  EXPECT_EQ(sum % 256, 0xFFu);  // a serial number the tool accepts

  EnterLoader();
  EXPECT_EQ(printer->PldBaud(), 115200);
  link.Send(profile.pld.pingRecord);
  EXPECT_EQ(link.ReadByte(5000), 0x03);
  // Different fills let the comparison with the stored records prove their order too. The ping
  // record is not in this list, as the loader answers it without storing it.
  std::vector<Bytes> sent = {Record(0x00, 0x11), Record(0x00, 0x22), Record(0x00, 0x33)};
  for (const Bytes& r : sent) {
    link.Send(r);
    EXPECT_EQ(link.ReadByte(5000), 0x00);
  }
  sent.push_back(Record(profile.pld.lastRecordType, 0x44));
  link.Send(sent.back());
  EXPECT_EQ(link.ReadByte(5000), 0xFE);
  EXPECT_EQ(printer->PldRecords(), sent);

  // It reboots at its own speed; the reflash wiped the GPT data, which the tool writes back.
  ASSERT_TRUE(link.OpenTty(tty, B9600));
  // The printer may still be restarting, so the request is repeated up to 21 times, 100 ms each,
  // about 2.1 seconds in all.
  int answer = -1;
  for (int i = 0; i < 21 && answer < 0; ++i) {
    link.Send({0x1B, 0x49, 0x18});
    answer = link.ReadByte(100);
  }
  EXPECT_GE(answer, 0);
  // Drains the rest of the identity text, which the GPT read below would otherwise take for its
  // answer.
  link.ReadQuiet(50);
  EXPECT_EQ(GptRead(link, 69, 69), Bytes{0xFF});
  for (int i = 0; i < 11; ++i) {
    const std::uint8_t v = i < 10 ? profile.serialNumber[static_cast<std::size_t>(i)] : profile.testedFlag;
    link.Send({0x1D, 0x53, 0x46, static_cast<std::uint8_t>(69 + i), v, 0x18});
  }
  EXPECT_EQ(GptRead(link, 69, 79), serial);
  EXPECT_TRUE(printer->Violations().empty());
}

TEST_F(PldPrinter, RefusedRecordsAndWriteProtection) {
  Profile p = Profile::Pld();
  p.writeProtected = true;
  Start(p);
  link.Send({0x1B, 0x49});  // the model check comes first, at the printer's speed
  EXPECT_EQ(link.ReadText(5000), p.identity);
  EnterLoader();
  link.Send(Record(0x00, 0x01));
  EXPECT_EQ(link.ReadByte(5000), 0x01);  // protected firmware: refused
  EXPECT_TRUE(printer->PldRecords().empty());

  // Unlocked since power-on, the loader takes records; record 2 is refused twice by a fault.
  link.Close();
  Start(p);
  FaultPlan f;
  f.refuseRecord = 2;
  f.refuseRecordTimes = 2;
  printer->SetFaults(f);
  // The key shares the prefix 1D 53 with the GPT commands, where 0x66 ('f') reads and 0x46 ('F')
  // writes, so its first character decides how the printer reads the command.
  Bytes unlock = {0x1D, 0x53};
  for (char c : profile.pld.unlockKey.View()) unlock.push_back(static_cast<std::uint8_t>(c));
  unlock.push_back(0x18);
  link.Send(unlock);
  EXPECT_TRUE(link.ReadQuiet(80).empty());
  EXPECT_EQ(printer->PldUnlockCount(), 1);
  EnterLoader();
  link.Send(Record(0x00, 0x01));
  EXPECT_EQ(link.ReadByte(5000), 0x00);
  std::vector<int> answers;
  for (int i = 0; i < 3; ++i) {
    link.Send(Record(0x00, 0x02));
    answers.push_back(link.ReadByte(5000));
  }
  EXPECT_EQ(answers, (std::vector<int>{0x01, 0x01, 0x00}));
  link.Send(Record(profile.pld.lastRecordType, 0x03));
  EXPECT_EQ(link.ReadByte(5000), 0xFE);
  // Three out of five sent: the first record, the second once and the last, since refused tries
  // are not stored.
  EXPECT_EQ(printer->PldRecords().size(), 3u);
  // After the reboot the lock is back: GPT writes are refused until the key comes again.
  ASSERT_TRUE(printer->WaitForMode(PrinterMode::Firmware, 10000));
  ASSERT_TRUE(link.OpenTty(tty, B9600));
  usleep(20 * 1000);
  // A GPT write gets no answer, so only reading the address back shows whether it was taken.
  link.Send({0x1D, 0x53, 0x46, 69, 0x12, 0x18});
  EXPECT_EQ(GptRead(link, 69, 69), Bytes{0xFF});
  link.Send(unlock);
  link.Send({0x1D, 0x53, 0x46, 69, 0x12, 0x18});
  EXPECT_EQ(GptRead(link, 69, 69), Bytes{0x12});
  // The key never reaches the event log.
  for (const SimEvent& e : printer->Events()) EXPECT_EQ(e.text.find(profile.pld.unlockKey.View()), std::string::npos);
}

TEST(PldSettingsFile, DefaultsAndOverrides) {
  const PldSettings d = LoadPldSettings("");
  EXPECT_EQ(d.pingRecord.size(), 13u);
  EXPECT_EQ(d.unlockKey.Size(), 22u);
  EXPECT_EQ(d.lastRecordType, 0xFF);
  EXPECT_NE(d.unlockKey.View()[0], 'f');  // would read as a GPT command
  EXPECT_NE(d.unlockKey.View()[0], 'F');

  test::TempDir dir;
  const std::string ini =
      dir.Write("s.ini",
                "[PLD]\r\nPing record=00112233445566778899AABBCC\r\nUnlock key=ABCDEFGHIJKLMNOPQRSTUV\r\n"
                "Last record type=0x01\r\n");
  const PldSettings s = LoadPldSettings(ini);
  EXPECT_EQ(s.pingRecord, (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(s.unlockKey.View(), "ABCDEFGHIJKLMNOPQRSTUV");
  EXPECT_TRUE(s.unlockKey.Excluded());  // where core dumps do not reach
  EXPECT_EQ(s.lastRecordType, 0x01);

  // Here 2 bytes stand where 13 are due, 11 characters where 22 are due, and a letter where a
  // number is due; all three settings keep their defaults.
  const std::string bad = dir.Write("b.ini", "[PLD]\nPing record=0011\nUnlock key=SECRETSHORT\nLast record type=x\n");
  std::string problems;
  const PldSettings b = LoadPldSettings(bad, &problems);
  EXPECT_EQ(b.pingRecord, d.pingRecord);
  EXPECT_EQ(b.unlockKey.View(), d.unlockKey.View());
  EXPECT_EQ(b.lastRecordType, 0xFF);
  EXPECT_NE(problems.find("Unlock key"), std::string::npos);
  EXPECT_EQ(problems.find("SECRETSHORT"), std::string::npos);  // the value is never repeated
}

}  // namespace
}  // namespace varrow::sim
