#pragma once

namespace varrow {

// A picture reports its size in hundredths of a millimetre; on screen it is that size at the
// screen's pixels per logical inch, rounded.
int PictureSizeOnScreen(int hundredthsOfMm, int pixelsPerInch);
// The size a picture of `pixels` at `dotsPerMeter` reports, in hundredths of a millimetre.
int PictureReportedSize(int pixels, int dotsPerMeter);

}  // namespace varrow
