// restore-params against virtual printers: a kept custom parameter block goes back into a
// printer that lost it, and a file that is not such a block never reaches the printer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_fixture.h"
#include "results/crc16.h"
#include "sim/printer.h"

namespace varrow {
namespace {

using sim::Bytes;

const sim::ElementReport* CustomOf(const sim::InspectReport& report) {
  for (const auto& location : report.locations)
    for (const auto& e : location.elements)
      if (e.entry.type == sim::kTypeParamsCustom) return &e;
  return nullptr;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A block of `length` bytes (at least 6) holding `size` bytes in use, its CRC field right.
Bytes Block(std::size_t length, std::uint16_t size) {
  Bytes block(length, 0xFF);
  block[2] = static_cast<std::uint8_t>(size >> 8);
  block[3] = static_cast<std::uint8_t>(size);
  block[4] = 1;  // no settings
  block[5] = 1;  // no calibration
  const std::uint16_t crc = Crc16(block.data() + 4, size - 4u, 0xFFFF);
  block[0] = static_cast<std::uint8_t>(crc >> 8);
  block[1] = static_cast<std::uint8_t>(crc);
  return block;
}

class RestoreTest : public CliTest {
 protected:
  void SetUp() override {
    tcp = printer.ServeTcp("127.0.0.1", 0);
    ASSERT_GT(tcp, 0) << printer.LastError();
    before = printer.Inspect();
    const sim::ElementReport* custom = CustomOf(before);
    ASSERT_NE(custom, nullptr);
    address = custom->entry.address;
    original = printer.ReadFlash(sim::kMcu, address, custom->entry.size);
    ASSERT_EQ(original.size(), custom->entry.size);
  }
  Outcome Restore(const std::string& file, const std::string& options = "-y") {
    return Cli("restore-params " + options + " -s " + Settings() + " --port " + Tcp(tcp) + " " + file);
  }
  // The custom parameters' sector erased, as a save that the printer left half-way leaves it.
  void Erase() { ASSERT_TRUE(printer.PokeFlash(sim::kMcu, address, Bytes(original.size(), 0xFF))); }

  sim::Profile profile = sim::Profile::Gvn();
  sim::VirtualPrinter printer{profile};
  int tcp = 0;
  sim::InspectReport before;
  std::uint32_t address = 0;
  Bytes original;
};

// The block as the update kept it (the element's whole buffer), or only the bytes it uses.
// About 2 to 4 s a restore: the printer restarts into its monitor and back.
TEST_F(RestoreTest, AnErasedBlockComesBackWithItsCalibrationAndNothingElseChanges) {
  for (const bool trimmed : {false, true}) {
    SCOPED_TRACE(trimmed ? "only the bytes in use" : "the whole element");
    Erase();
    ASSERT_FALSE(printer.Inspect().custom.crcValid);
    const std::size_t used = static_cast<std::size_t>(original[2] << 8 | original[3]);
    const Bytes kept(original.begin(), trimmed ? original.begin() + static_cast<long>(used) : original.end());
    const std::string file = dir.Write("GVN_Custom_params.bin", Text(kept));

    const Outcome o = Restore(file);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("Congratulation, your printer firmware is now updated..."), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Log: "), std::string::npos) << o.out;

    const sim::InspectReport after = printer.Inspect();
    EXPECT_TRUE(after.violations.empty());
    ASSERT_TRUE(after.hasCustom);
    EXPECT_TRUE(after.custom.crcValid) << after.custom.problem;
    EXPECT_EQ(after.custom.params.calibration, profile.custom.params.calibration);
    EXPECT_EQ(after.custom.params.settings, profile.custom.params.settings);
    EXPECT_EQ(printer.ReadFlash(sim::kMcu, address, static_cast<std::uint32_t>(original.size())), original);
    // Only the block's span and the table are erased and programmed.
    const std::uint32_t table = before.locations.at(0).tableStart;
    const auto inBlockOrTable = [&](std::uint32_t at) {
      return (at >= address && at < address + original.size()) || (at >= table && at < table + 896);
    };
    bool blockProgrammed = false;
    for (const sim::MonitorRequest& r : printer.Requests()) {
      if ((r.code != 0x42 && r.code != 0x44) || r.head.size() < 2) continue;
      const std::uint32_t at = r.head[0] | r.head[1] << 8;
      EXPECT_TRUE(inBlockOrTable(at)) << std::hex << int{r.code} << " at " << at;
      blockProgrammed = blockProgrammed || (r.code == 0x44 && at == address);
    }
    EXPECT_TRUE(blockProgrammed);
    ASSERT_EQ(after.locations.size(), before.locations.size());
    for (std::size_t l = 0; l < after.locations.size(); ++l) {
      const sim::LocationReport &was = before.locations[l], &is = after.locations[l];
      EXPECT_TRUE(is.table.crcValid && is.table.endFound) << is.table.problem;
      EXPECT_TRUE(is.overlaps.empty());
      ASSERT_EQ(is.elements.size(), was.elements.size());
      for (std::size_t i = 0; i < is.elements.size(); ++i) {
        const sim::TableEntry &a = was.elements[i].entry, &b = is.elements[i].entry;
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.address, a.address) << a.name;
        EXPECT_EQ(b.size, a.size) << a.name;
        EXPECT_EQ(b.crc, a.crc) << a.name;
        EXPECT_EQ(is.elements[i].dataCrc, was.elements[i].dataCrc) << a.name;
      }
    }
  }
}

// Each is refused before the printer is reached: it sees no request and keeps what it holds.
TEST_F(RestoreTest, AFileThatIsNoGoodBlockIsRefusedBeforeAnythingIsSent) {
  Bytes badCrc = original;
  badCrc[6] ^= 0x01;
  Bytes sizeTooLarge = Block(16, 16), sizeInHeader = Block(16, 6);
  sizeTooLarge[3] = 17;
  sizeInHeader[3] = 3;
  const struct {
    const char* name;
    std::string bytes;
    const char* fault;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"too long", Text(Block(513, 6)), "the file holds more than the 512 bytes of a custom parameter block"},
      {"shorter than its header", "\x12\x34", "fewer than the block's 4-byte header"},
      {"bad CRC", Text(badCrc), "the block's CRC is invalid"},
      {"size field past the file", Text(sizeTooLarge), "the block's size field (17) is out of range (4 to 16)"},
      {"size field inside the header", Text(sizeInHeader), "the block's size field (3)"},
      {"erased", std::string(512, '\xFF'), "the block is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.Write("kept.bin", c.bytes);
    const Outcome o = Restore(file);
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.err.find(file + ": "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(c.fault), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("nothing was sent to the printer"), std::string::npos) << o.err;
  }
  const Outcome missing = Restore(dir.File("none.bin"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file or directory; nothing was sent"), std::string::npos) << missing.err;
  EXPECT_TRUE(printer.Requests().empty());
  EXPECT_EQ(printer.ReadFlash(sim::kMcu, address, static_cast<std::uint32_t>(original.size())), original);
}

// Without -y the question is asked; with no terminal to answer it, the answer is No.
TEST_F(RestoreTest, WithoutYesAndNoTerminalNothingIsRestored) {
  Erase();
  const Outcome o = Restore(dir.Write("kept.bin", Text(original)), "");
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.err.find("gets its custom parameters from"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Not restored; nothing was sent to the printer"), std::string::npos) << o.err;
  EXPECT_TRUE(printer.Requests().empty());
}

// A printer whose tables list no custom parameters is left as it was: which element the block
// would belong in is not guessed.
TEST_F(CliTest, RestoreParamsLeavesAPrinterWithoutCustomParametersAlone) {
  sim::Profile profile = sim::Profile::Gvn();
  profile.custom.present = false;
  sim::VirtualPrinter printer(profile);
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0) << printer.LastError();
  const Bytes flash = printer.Flash(sim::kMcu);
  const std::string file = dir.Write("kept.bin", Text(Block(512, 6)));
  const Outcome o = Cli("restore-params -y --json -s " + Settings() + " --port " + Tcp(tcp) + " " + file);
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find(R"("succeeded":false)"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("The printer's tables hold no custom parameter element to restore into. Nothing was "
                       "written to the printer."),
            std::string::npos)
      << o.out;
  printer.Stop();
  EXPECT_EQ(printer.Flash(sim::kMcu), flash);
}

}  // namespace
}  // namespace varrow
