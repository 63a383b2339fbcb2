#include "app/picture_size.h"

#include <gtest/gtest.h>

namespace varrow {
namespace {

TEST(PictureSizeTest, PictureSizeFollowsTheReportedSizeAndTheScreen) {
  EXPECT_EQ(PictureSizeOnScreen(2540, 96), 96);
  EXPECT_EQ(PictureSizeOnScreen(2540, 120), 120);
  EXPECT_EQ(PictureSizeOnScreen(1270, 96), 48);
  EXPECT_EQ(PictureReportedSize(96, 3780), 2540);
  EXPECT_EQ(PictureReportedSize(48, 0), 1270);  // no density: 96 per inch
  // A picture of 72 per inch is shown larger on a screen of 96 per inch.
  EXPECT_EQ(PictureSizeOnScreen(PictureReportedSize(72, 2835), 96), 96);
}

}  // namespace
}  // namespace varrow
