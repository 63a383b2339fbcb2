#include "app/picture_size.h"

#include <cmath>

namespace varrow {

int PictureSizeOnScreen(int hundredthsOfMm, int pixelsPerInch) {
  return static_cast<int>(std::lround(static_cast<double>(hundredthsOfMm) * pixelsPerInch / 2540.0));
}

int PictureReportedSize(int pixels, int dotsPerMeter) {
  if (dotsPerMeter <= 0) dotsPerMeter = 3780;  // 96 per inch, what a picture without a density means
  return static_cast<int>(std::lround(static_cast<double>(pixels) * 100000.0 / dotsPerMeter));
}

}  // namespace varrow
