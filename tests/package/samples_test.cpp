#include <gtest/gtest.h>

#include <string>

#include "package/package.h"
#include "results/crc16.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

// The committed sample packages are what the demo and the other tests start from: they must load,
// check, survive a save unchanged and carry one well-formed customer parameter block.
TEST(Samples, LoadValidateAndRoundTrip) {
  struct Case {
    const char* file;
    std::int32_t architecture;
    int count;
    bool complete;  // an update package for a KIOSK printer lacks the kiosk board's custom block
  };
  test::TempDir dir;
  for (const Case& c : {Case{"gvn_sample.QOR_Package", ARCH_GVN, 5, true}, Case{"dqe_sample.QOR_Package", ARCH_DQE, 8, true},
                        Case{"kiosk_sample.QOR_Package", ARCH_KIOSK, 7, false}}) {
    const std::string path = std::string(VARROW_SAMPLES_DIR) + "/" + c.file;
    CPackage package;
    int declared = 0;
    ASSERT_EQ(package.Load(path, &declared), 0u) << c.file;
    EXPECT_EQ(declared, c.count) << c.file;
    EXPECT_EQ(package.Count(), c.count) << c.file;
    const ResultCode check = package.Validate(true);
    if (c.complete)
      EXPECT_EQ(check, 0u) << c.file;
    else
      EXPECT_TRUE(IsMissingElementCode(check)) << c.file << ": " << ResultText(check);
    EXPECT_EQ(package.architecture, c.architecture) << c.file;
    EXPECT_TRUE(package.HasPlugins()) << c.file;

    PackagePosition position;
    int blocks = 0;
    while (CELEMENT* custom = package.FindByType(position, PARAMS_CUSTOM)) {
      ASSERT_TRUE(custom->HasData());
      const auto& d = *custom->data;
      ASSERT_EQ(d.size(), 512u);
      const std::size_t used = (d[2] << 8) | d[3];
      EXPECT_EQ(d[4], 10);
      EXPECT_EQ(d[14], 9);
      EXPECT_EQ(used, 4u + 10 + 9);
      EXPECT_EQ(Crc16(d.data() + 4, used - 4, 0xFFFF), (d[0] << 8) | d[1]);
      for (std::size_t i = used; i < d.size(); ++i) ASSERT_EQ(d[i], 0xFF) << i;
      ++blocks;
      package.GetNext(position);
    }
    EXPECT_EQ(blocks, 1) << c.file;  // an update refuses a package with two

    ASSERT_EQ(package.Save(dir.File(c.file)), 0u);
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(dir.Read(c.file), bytes) << c.file;
  }
}

}  // namespace
}  // namespace varrow
