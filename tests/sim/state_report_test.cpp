/*
 * Checks that a printer's flash and history can be examined from a saved folder or from the
 * running simulator, and that a printer can be described by an ini file. The inspection tests
 * build a printer from a ready profile, save or damage its state, and read the resulting report.
 * The profile test goes the other way: it writes an ini file, loads it, builds a printer from it
 * and inspects what landed in flash.
 */
#include <gtest/gtest.h>

#include "sim/printer.h"
#include "sim_client.h"
#include "support/temp_dir.h"

namespace varrow::sim {
namespace {

TEST(SimInspect, SavedStateDecodesAndShowsDamage) {
  test::TempDir dir;
  Profile p = Profile::Dqe();
  VirtualPrinter printer(p);
  ASSERT_TRUE(printer.Valid()) << printer.Error();
  ASSERT_TRUE(printer.SaveState(dir.File("state")));
  InspectReport r = InspectState(dir.File("state"));
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.locations.size(), 2u);
  EXPECT_TRUE(r.locations[1].table.crcValid);
  EXPECT_EQ(r.locations[1].elements.size(), 3u);
  const std::string text = FormatReport(r);
  EXPECT_NE(text.find("DQE_DSP_FW_0210"), std::string::npos);
  EXPECT_NE(text.find("INDEX CRC: valid"), std::string::npos);
  EXPECT_NE(text.find("calibration (O=9): 33 34 35 36 37 38 39 3A"), std::string::npos);
  EXPECT_NE(text.find("violations: 0"), std::string::npos);

  // A damaged entry, an element pushed onto another and a broken custom block all show.
  Bytes mcu = printer.Flash(kMcu);
  // The entry starts at 0x1080 + 64 = 0x10C0, so the two bytes changed below are at 0x10C3 and
  // 0x10C4. The table CRC is left as it was and therefore no longer matches.
  const std::size_t entry2 = 0x1080 + 2 * 32;  // second element entry
  mcu[entry2 + 3] = 0x18;                      // its address now 0x182C-ish: onto the firmware
  mcu[entry2 + 4] = 0x40;
  ASSERT_TRUE(printer.PokeFlash(kMcu, 0, mcu));
  ASSERT_TRUE(printer.PokeFlash(kMcu, 0x1400 + 4 + 2, Bytes{0x00}));  // inside the custom settings
  // Inspects the printer in memory, because the folder saved earlier still holds the undamaged
  // flash.
  r = printer.Inspect();
  EXPECT_FALSE(r.locations[0].table.crcValid);
  // A wrong CRC does not stop the table from being walked to its end, which is why the overlap can
  // still be reported.
  EXPECT_TRUE(r.locations[0].table.endFound);
  EXPECT_FALSE(r.locations[0].overlaps.empty());
  EXPECT_FALSE(r.custom.crcValid);
  EXPECT_NE(FormatReport(r).find("INDEX CRC: INVALID"), std::string::npos);

  // Nothing was saved under this name; the failure comes back as text in the report.
  EXPECT_FALSE(InspectState(dir.File("nothing")).error.empty());
}

TEST(SimInspect, StateKeepsViolationsAndPrinted) {
  test::TempDir dir;
  Profile p = Profile::Gvn();
  // Starting in the monitor lets the client send its request at once, with no switch from the
  // firmware first.
  p.startInMonitor = true;
  VirtualPrinter printer(p);
  simtest::Link link;
  ASSERT_TRUE(link.OpenTty(printer.ServeSerial(), B115200));
  simtest::MonitorClient client(link);
  EXPECT_EQ(client.Call(0x42, simtest::Le16(0x0000), 2000).code, 0xFF);  // the monitor's own sector
  // Serving ends before the save, so the folder holds the state after the refused request.
  printer.Stop();
  ASSERT_TRUE(printer.SaveState(dir.Path()));
  const InspectReport r = InspectState(dir.Path());
  ASSERT_EQ(r.violations.size(), 1u);
  EXPECT_NE(r.violations[0].find("reserved sector"), std::string::npos);
}

TEST(SimProfileFile, ElementsParamsAndErrors) {
  test::TempDir dir;
  // Five bytes on purpose: not a multiple of 4, so the padding in flash can be seen further down.
  dir.Write("logo.bin", std::string("\x01\x02\x03\x04\x05", 5));
  const std::string ini = dir.Write("mine.ini",
                                    "[Printer]\nBase=kiosk\nName=bench\nMonitorVersion=0x86\nSecondVersion=7\n"
                                    "MaxPacketSize=64\nBaud=9600\nHandshake=XON/XOFF\nIdentity=Bench Printer\n"
                                    "[Element1]\nLocation=KIOSK_FLASH\nName=Logo\nType=NV_IMAGE\nFile=logo.bin\n"
                                    "[Element2]\nLocation=MCU_FLASH\nName=Fw\nType=FIRMWARE\nVersion=0x0203\n"
                                    "Fill=ramp\nSize=0x800\n"
                                    "[ParamsCustom]\nSettings=0A 0B\nCalibration=\nSize=64\n"
                                    "[PLD]\nUnlock key=0123456789012345678901\n");
  Profile p;
  std::string error;
  ASSERT_TRUE(LoadProfile(ini, p, error)) << error;
  EXPECT_EQ(p.name, "bench");
  EXPECT_EQ(p.architecture, Architecture::Kiosk);
  EXPECT_EQ(p.monitorVersion, 0x86);
  EXPECT_EQ(p.maxPacketSize, 64);
  EXPECT_EQ(p.handshake, 2);
  EXPECT_EQ(p.pld.unlockKey.View(), "0123456789012345678901");
  ASSERT_EQ(p.elements.size(), 2u);
  EXPECT_EQ(p.elements[0].data, (Bytes{1, 2, 3, 4, 5}));
  // The ramp fill gives the byte at offset 0x7F the value 0x7F.
  EXPECT_EQ(p.elements[1].data[0x7F], 0x7F);

  VirtualPrinter printer(p);
  ASSERT_TRUE(printer.Valid()) << printer.Error();
  const InspectReport r = printer.Inspect();
  ASSERT_EQ(r.locations.size(), 2u);
  ASSERT_EQ(r.locations[1].elements.size(), 1u);
  // The profile keeps the 5 bytes of the file; only the entry in flash shows 8.
  EXPECT_EQ(r.locations[1].elements[0].entry.size, 8u);  // padded to a multiple of 4
  EXPECT_TRUE(r.hasCustom);
  EXPECT_EQ(r.custom.params.settings, (Bytes{0x0A, 0x0B}));
  EXPECT_TRUE(r.custom.params.calibration.empty());
  // The field comes to 8 although the ini file asks for Size=64, so it counts the bytes in use and
  // not the room set aside.
  EXPECT_EQ(r.custom.sizeField, 4 + 3 + 1);

  // Each text has one mistake, and the error must contain the word in `mentions`, so that a user
  // can find the faulty key or file.
  struct Bad {
    const char* text;
    const char* mentions;
  } bad[] = {
      {"[Printer]\nBase=nope\n", "Base"},
      {"[Printer]\nMaxPacketSize=300\n", "MaxPacketSize"},
      {"[Printer]\nDspChip=XYZ\n", "DspChip"},
      {"[Element1]\nType=FONT_Q\nName=x\n", "Type"},
      {"[Element1]\nType=DATA\nFile=missing.bin\n", "missing.bin"},
      {"[Printer]\nIdentityBytes=01 02\n", "IdentityBytes"},
  };
  for (const Bad& b : bad) {
    const std::string path = dir.Write("bad.ini", b.text);
    EXPECT_FALSE(LoadProfile(path, p, error)) << b.text;
    EXPECT_NE(error.find(b.mentions), std::string::npos) << error;
  }
  EXPECT_FALSE(ResolveProfile("nosuch", p, error));
  EXPECT_TRUE(ResolveProfile("pld", p, error));
}

}  // namespace
}  // namespace varrow::sim
