// The command generator on its own thread against the virtual printer over loopback TCP.
#include <gtest/gtest.h>


#include "monitor/command_generator.h"
#include "ports/ethernet_port.h"
#include "sim/printer.h"
#include "support/element_builder.h"
#include "support/random_bytes.h"
#include "support/sleep_scale.h"

namespace varrow {
namespace {

using test::RandomBytes;

std::unique_ptr<CELEMENT> NewElement(const std::string& name, std::int32_t type, std::int32_t location, Bytes data,
                                     std::int32_t architecture) {
  return test::ElementWithData(name, type, location, architecture, std::move(data));
}

class GeneratorTest : public ::testing::Test {
 protected:
  void Start(const sim::Profile& profile) {
    printer = std::make_unique<sim::VirtualPrinter>(profile);
    const int tcp = printer->ServeTcp("127.0.0.1", 0);
    ASSERT_GT(tcp, 0) << printer->LastError();
    port.SetAddress(EthernetAddress(tcp, "127.0.0.1"));
    // Requests made before the generator's thread runs are refused.
    ASSERT_TRUE(generator.WaitUntilStarted(10000));
    generator.AsyncConnect(&port, true, 0);
    ASSERT_EQ(Wait(), 0u);
    generator.AsyncUpdateAll();
    ASSERT_EQ(Wait(), 0u);
  }
  ResultCode Wait() {
    EXPECT_TRUE(generator.WaitUntilIdle(60000));
    return generator.lastResult.load();
  }
  CELEMENT* Find(const std::string& name) {
    for (const auto& e : generator.printerPackage.Elements())
      if (e->name == name) return e.get();
    return nullptr;
  }
  void ExpectPrinterClean() {
    const sim::InspectReport report = printer->Inspect();
    EXPECT_TRUE(report.violations.empty());
    for (const auto& location : report.locations) {
      EXPECT_TRUE(location.table.crcValid) << location.location;
      EXPECT_TRUE(location.table.endFound) << location.location;
      EXPECT_TRUE(location.overlaps.empty()) << location.location;
    }
  }

  test::ScopedSleepScale fast{10};
  std::unique_ptr<sim::VirtualPrinter> printer;
  CEthernetPort port;
  CommandGenerator generator;
};

TEST_F(GeneratorTest, ReadsTheTablesOfEachArchitecture) {
  struct Case {
    sim::Profile profile;
    int family;
  };
  for (const Case& c : {Case{sim::Profile::Gvn(), 1}, Case{sim::Profile::Dqe(), 2}, Case{sim::Profile::Kiosk(), 3}}) {
    SCOPED_TRACE(c.profile.name);
    ASSERT_NO_FATAL_FAILURE(Start(c.profile));
    CPackage& p = generator.printerPackage;
    EXPECT_EQ(p.architecture, c.family);
    std::size_t expected = c.profile.elements.size() + (c.profile.custom.present ? 1 : 0);
    EXPECT_EQ(static_cast<std::size_t>(p.Count()), expected);
    for (const auto& item : c.profile.elements) {
      CELEMENT* e = Find(item.name);
      ASSERT_NE(e, nullptr) << item.name;
      EXPECT_EQ(e->type, item.type);
      EXPECT_EQ(e->location, item.location);
      EXPECT_EQ(e->architecture, c.family);
      EXPECT_TRUE(e->savedInPrinter);
      EXPECT_EQ(e->protectedFlag, item.type >= FIRMWARE && item.type <= FONT_B ? 1 : 0);
    }
    for (int location = 0; location < kLocationCount; ++location)
      EXPECT_EQ(p.tableRead[location], c.profile.HasLocation(location)) << location;
    generator.link.Disconnect();
  }
}

TEST_F(GeneratorTest, ReadingDataSkipsProtectedElements) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  generator.AsyncUpdateAllFileData();
  ASSERT_EQ(Wait(), 0u);
  for (const auto& e : generator.printerPackage.Elements()) {
    if (e->protectedFlag == 1) {
      EXPECT_FALSE(e->HasData()) << e->name;
      continue;
    }
    ASSERT_TRUE(e->HasData()) << e->name;
    EXPECT_EQ(*e->data, printer->ReadFlash(MCU_FLASH, static_cast<std::uint32_t>(e->address), e->size)) << e->name;
  }
}

TEST_F(GeneratorTest, SavesNewElementsAndReadsThemBack) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Dqe()));
  CPackage& p = generator.printerPackage;
  p.RemoveByLocation(DSP_FLASH);  // the whole DSP flash is free again
  p.AddTail(NewElement("Ticket_2", TICKET, MCU_FLASH, RandomBytes(0x300, 5), ARCH_DQE));
  p.AddTail(NewElement("Big_DSP", NV_IMAGE, DSP_FLASH, RandomBytes(0x20000, 6), ARCH_DQE));
  p.AddTail(NewElement("Font_A", FONT_A, DSP_FLASH, RandomBytes(0x1000, 7), ARCH_DQE));
  p.AddTail(NewElement("Font_B", FONT_B, DSP_FLASH, RandomBytes(0x1000, 8), ARCH_DQE));
  generator.AsyncSaveAll(true);  // no DSP firmware: forced past the completeness check
  ASSERT_EQ(Wait(), 0u) << ResultText(generator.lastResult);
  // Placed as high as it fits: its two 32768-word sectors end the chip.
  EXPECT_EQ(Find("Big_DSP")->address, 0xF0000);
  ExpectPrinterClean();

  const Bytes big = *Find("Big_DSP")->data, ticket = *Find("Ticket_2")->data;
  generator.AsyncConnect(&port, true, 0);
  ASSERT_EQ(Wait(), 0u);
  generator.AsyncUpdateAll();
  ASSERT_EQ(Wait(), 0u);
  generator.AsyncUpdateAllFileData();
  ASSERT_EQ(Wait(), 0u);
  ASSERT_NE(Find("Big_DSP"), nullptr);
  EXPECT_EQ(*Find("Big_DSP")->data, big);
  EXPECT_EQ(*Find("Ticket_2")->data, ticket);
  EXPECT_EQ(Find("Font_1"), nullptr);
  EXPECT_EQ(Find("DQE_DSP_FW_0210"), nullptr);
  EXPECT_NE(Find("DQE_MCU_FW_0305"), nullptr);
}

TEST_F(GeneratorTest, FirmwareGoesToItsFixedAddressOrFails) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  CPackage& p = generator.printerPackage;
  // The printer's own firmware still holds 0x182C: a new one cannot go there.
  p.AddTail(NewElement("FW_2", FIRMWARE, MCU_FLASH, RandomBytes(0x400, 9), ARCH_GVN));
  generator.AsyncSaveAll(true);
  EXPECT_EQ(Wait(), 0x30027u);

  p.RemoveByCategory(CATEGORY_FIRMWARE);
  p.AddTail(NewElement("FW_3", FIRMWARE, MCU_FLASH, RandomBytes(0x400, 10), ARCH_GVN));
  generator.AsyncSaveAll(false);
  ASSERT_EQ(Wait(), 0u) << ResultText(generator.lastResult);
  EXPECT_EQ(Find("FW_3")->address, 0x182C);
  EXPECT_EQ(printer->ReadFlash(MCU_FLASH, 0x182C, 0x400), *Find("FW_3")->data);
  ExpectPrinterClean();
}

TEST_F(GeneratorTest, TooManyEntriesLeaveThePrinterUntouched) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  const Bytes before = printer->Flash(MCU_FLASH);
  CPackage& p = generator.printerPackage;
  while (p.Count() < 27) p.AddTail(NewElement("E" + std::to_string(p.Count()), DATA, MCU_FLASH, {}, ARCH_GVN));
  generator.AsyncSaveAll(true);
  EXPECT_EQ(Wait(), 0x3000Eu);
  EXPECT_EQ(printer->Flash(MCU_FLASH), before);
}

TEST_F(GeneratorTest, BrokenTables) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  // INDEX size 896 (0x0380) at offset 5 of the table's first entry.
  printer->PokeFlash(MCU_FLASH, 0x1080 + 5, {0x03, 0x80});
  generator.AsyncUpdateAll();
  EXPECT_EQ(Wait(), 0x30006u);

  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  // INDEX size 0 with a matching CRC and the end entry in slot 1: an empty location.
  printer->PokeFlash(MCU_FLASH, 0x1080 + 1, {0xFF, 0xFF});
  printer->PokeFlash(MCU_FLASH, 0x1080 + 5, {0x00, 0x00});
  Bytes end(32, 0);
  end[0] = end[1] = end[2] = end[3] = end[4] = 0xFF;
  // Programming can only clear bits, so write the end entry into erased space with PokeFlash.
  printer->PokeFlash(MCU_FLASH, 0x1080 + 32, end);
  generator.AsyncUpdateAll();
  EXPECT_EQ(Wait(), 0u);
  EXPECT_EQ(generator.printerPackage.Count(), 0);

  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  // The slot after the last entry no longer holds the end entry: the elements are read, the
  // failure is reported and the table does not count as read.
  const int entries = generator.printerPackage.Count();
  printer->PokeFlash(MCU_FLASH, 0x1080 + 32 * (entries + 1), Bytes(32, 0x00));
  generator.AsyncUpdateAll();
  EXPECT_EQ(Wait(), 0x30004u);
  EXPECT_EQ(generator.printerPackage.Count(), entries);
  EXPECT_FALSE(generator.printerPackage.tableRead[MCU_FLASH]);
}

// A reconnect to the same printer keeps the tables read and what is still to be written; one
// that reaches another printer is refused and changes nothing; a connect starts afresh.
TEST_F(GeneratorTest, AReconnectKeepsThePackageOfTheSamePrinterOnly) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Gvn()));
  CPackage& p = generator.printerPackage;
  p.AddTail(NewElement("Pending", DATA, MCU_FLASH, RandomBytes(64, 5), ARCH_GVN));
  const int count = p.Count();
  ASSERT_TRUE(p.tableRead[MCU_FLASH]);

  generator.AsyncReconnect(&port, true, 0);
  ASSERT_EQ(Wait(), 0u);
  EXPECT_TRUE(generator.link.IsConnected());
  EXPECT_EQ(p.Count(), count);
  EXPECT_TRUE(p.tableRead[MCU_FLASH]);
  ASSERT_NE(Find("Pending"), nullptr);
  EXPECT_FALSE(Find("Pending")->savedInPrinter);
  // What was kept can be saved without reading anything again.
  generator.AsyncSaveAll(false);
  ASSERT_EQ(Wait(), 0u);
  bool programmed = false;
  for (const auto& location : printer->Inspect().locations)
    for (const auto& e : location.elements) programmed = programmed || e.entry.name == "Pending";
  EXPECT_TRUE(programmed);
  ExpectPrinterClean();

  sim::VirtualPrinter other(sim::Profile::Dqe());
  const int tcp = other.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0) << other.LastError();
  port.SetAddress(EthernetAddress(tcp, "127.0.0.1"));
  generator.AsyncReconnect(&port, true, 0);
  EXPECT_EQ(Wait(), kWrongAnswer);
  EXPECT_EQ(p.Count(), count);
  EXPECT_EQ(p.architecture, ARCH_GVN);

  generator.AsyncConnect(&port, true, 0);
  ASSERT_EQ(Wait(), 0u);
  EXPECT_EQ(p.Count(), 0);
  EXPECT_FALSE(p.tableRead[MCU_FLASH]);
  EXPECT_EQ(p.architecture, ARCH_DQE);
  generator.link.Disconnect();
}

TEST_F(GeneratorTest, BusyRequestsAreRefusedAndProgressIsCompleteWhenIdle) {
  ASSERT_NO_FATAL_FAILURE(Start(sim::Profile::Dqe()));
  CommandProgress idle = generator.GetProgress();
  EXPECT_EQ(idle.elementsDone, idle.elementsTotal);
  EXPECT_EQ(idle.unitsDone, idle.unitsTotal);
  generator.AsyncUpdateAllFileData();
  generator.AsyncUpdateAll();
  EXPECT_EQ(generator.lastResult.load(), 0x30023u);
  EXPECT_EQ(Wait(), 0u);  // the running request finished normally
}

TEST(CommandGeneratorLifecycle, RefusesBeforeItsThreadRunsAndLogsStatusLines) {
  std::string log;  // outlives the generator, whose thread may still write to it
  CommandGenerator generator;
  generator.AsyncUpdateAll();  // may come before the thread has started
  const ResultCode first = generator.lastResult.load();
  EXPECT_TRUE(first == 0x30023u || first == 0u);
  EXPECT_TRUE(generator.WaitUntilIdle(10000));  // an accepted request has ended
  generator.SetLogTarget(&log, "# MONITOR # ", "\n");
  generator.SetStatus("Connecting...");
  EXPECT_EQ(log, "# MONITOR # Connecting...\n");
}

}  // namespace
}  // namespace varrow
