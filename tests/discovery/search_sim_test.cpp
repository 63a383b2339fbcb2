// A printer search over PTYs and a loopback discovery responder with virtual printers behind them.
#include <gtest/gtest.h>

#include "discovery/printer_manager.h"
#include "platform/config.h"
#include "ports/port_fixtures.h"
#include "sim/printer.h"
#include "support/sleep_scale.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

class SearchTest : public ::testing::Test {
 protected:
  // The platform configuration is shared by the whole process, so it is set back to its defaults
  // after each test. TearDown runs before the members are destroyed, so the configuration lets go
  // of the temporary folder before the folder object ends.
  void TearDown() override { SetPlatformConfig(PlatformConfig{}); }
  test::TempDir dir;
  test::ScopedSleepScale fast{10};
};

TEST_F(SearchTest, FindsSerialAndNetworkPrinters) {
  sim::VirtualPrinter gvn(sim::Profile::Gvn());  // command set 2 at 38400
  sim::VirtualPrinter dqe(sim::Profile::Dqe());  // command set 1 at 19200
  sim::Profile kioskProfile = sim::Profile::Kiosk();
  kioskProfile.startInMonitor = true;
  sim::VirtualPrinter kiosk(kioskProfile);
  PlatformConfig config = test::IsolatedConfig(dir.Path());
  // The index is the COM number: entry 1 becomes COM1 and entry 2 becomes COM2. The slots filled
  // by the search count from 0 without gaps, so COM1 ends up in slot 0.
  config.comPaths[1] = gvn.ServeSerial();
  config.comPaths[2] = dqe.ServeSerial();
  const int discoveryPort = test::FreeUdpPort();
  ASSERT_GT(kiosk.ServeDiscovery("127.0.0.2", discoveryPort), 0) << kiosk.LastError();
  config.discoveryAddress = "127.0.0.2";
  config.discoveryBind = "127.0.0.1";
  config.discoveryPort = discoveryPort;
  SetPlatformConfig(config);

  CPrinterManager manager;
  CPrinterTree tree;
  manager.AttachTree(&tree);
  MessageQueue window;
  manager.SetNotifyWindow(&window);
  // The results are read straight after this call, so the search must have finished when it
  // returns. Tree and window are attached beforehand because both are filled while it runs.
  manager.Search(false, false, false);

  const PrinterSlot& first = manager.slots[0];
  EXPECT_EQ(first.portName, "COM1");
  EXPECT_EQ(first.commandSet, 2);
  EXPECT_EQ(first.description, sim::Profile::Gvn().identity);  // the header character is dropped
  EXPECT_EQ(first.status[3], 1);
  const PrinterSlot& second = manager.slots[1];
  EXPECT_EQ(second.portName, "COM2");
  EXPECT_EQ(second.commandSet, 1);
  EXPECT_EQ(second.description, sim::Profile::Dqe().identity);
  // The cast is unchecked and holds only because this slot is a COM port. Speed and handshake must
  // be the ones the printer was found with, since a later connection depends on them.
  EXPECT_EQ(static_cast<SerialAddress*>(second.port->GetAddress())->baudRate, 19200);
  EXPECT_EQ(static_cast<SerialAddress*>(second.port->GetAddress())->handshake, sim::Profile::Dqe().handshake);
  // COM3..COM15 do not exist here: the network printer comes next.
  const PrinterSlot& third = manager.slots[2];
  EXPECT_EQ(third.kind, PortType::Ethernet);
  EXPECT_TRUE(third.identified);
  EXPECT_EQ(third.portName, "127.0.0.2:" + std::to_string(discoveryPort));
  EXPECT_EQ(manager.selectedSlot.load(), 0);

  std::vector<std::string> rows;
  // Turns each row into one string: a space per level, a star if bold, then the text. A bold row
  // at depth 1 becomes " *COM1: ...". The star marks the selected slot, and the USB heading stays
  // although nothing is under it.
  for (const TreeRow& row : tree.Rows())
    rows.push_back(std::string(static_cast<std::size_t>(row.depth), ' ') + (row.bold ? "*" : "") + row.text);
  const std::vector<std::string> expected = {"Serial Printers",
                                             " *COM1: " + sim::Profile::Gvn().identity,
                                             " COM2: " + sim::Profile::Dqe().identity,
                                             "USB Printers",
                                             "Ethernet Printers",
                                             " " + third.description + " (127.0.0.2)"};
  EXPECT_EQ(rows, expected);

  // Started, one "next" per port examined, finished.
  std::vector<std::uint32_t> messages;
  while (auto m = window.Take(0)) messages.push_back(m->message);
  // Checked first because front and back are undefined on an empty vector.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.front(), MSG_SEARCH_STARTED);
  EXPECT_EQ(messages.back(), MSG_SEARCH_FINISHED);
}

TEST_F(SearchTest, NoPortsGiveThreeEmptyGroups) {
  SetPlatformConfig(test::IsolatedConfig(dir.Path()));
  CPrinterManager manager;
  CPrinterTree tree;
  manager.AttachTree(&tree);
  EXPECT_EQ(manager.Search(false, false, false), 0);
  ASSERT_EQ(tree.Rows().size(), 3u);
  EXPECT_EQ(tree.Rows()[2].text, "Ethernet Printers");
  // The selected slot is 0 here too, so that value alone does not mean that a printer was found.
  // Opening the slot is what tells: it fails and leaves its code in lastError.
  EXPECT_EQ(manager.selectedSlot.load(), 0);
  EXPECT_FALSE(manager.OpenSlot(0));
  EXPECT_EQ(manager.lastError.load(), 0x50001u);
}

TEST_F(SearchTest, DeepScanFindsAPrinterInItsMonitor) {
  sim::Profile profile = sim::Profile::Dqe();
  profile.startInMonitor = true;
  sim::VirtualPrinter printer(profile);
  PlatformConfig config = test::IsolatedConfig(dir.Path());
  config.comPaths[1] = printer.ServeSerial();
  SetPlatformConfig(config);
  CPrinterManager manager;
  // The third argument asks for the deep scan. No tree or window is attached, so the search also
  // has to work without them.
  manager.Search(false, false, true);
  EXPECT_EQ(manager.slots[0].description, "GVN is in Monitor mode");
  EXPECT_EQ(manager.slots[0].family, 2);
  EXPECT_TRUE(manager.slots[0].identified);
  // The same profile gets command set 1 in the first test, where it runs normally. Found in its
  // monitor, it counts as identified but has command set 3.
  EXPECT_EQ(manager.slots[0].commandSet, 3);
}

}  // namespace
}  // namespace varrow
