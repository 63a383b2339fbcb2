#include "sim/frame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "results/crc16.h"
#include "sim_client.h"

namespace varrow::sim {
namespace {

TEST(SimFrame, KnownVectors) {
  const char* text = "123456789";
  EXPECT_EQ(Crc16(text, std::strlen(text), 0xFFFF), 0x6F91);
  EXPECT_EQ(simtest::TestCrc(reinterpret_cast<const std::uint8_t*>(text), 9), 0x6F91);

  const Bytes wire = {0xC0, 0x35, 0xA3, 0x00, 0x41, 0xC1};
  EXPECT_EQ(simtest::Request(0, 0x41), wire);  // our test encoder
  EXPECT_EQ(EncodeFrame(0, 0x41), wire);       // the sim's framing of the same body

  FrameDecoder decoder;
  bool done = false;
  for (std::uint8_t b : wire) done = decoder.Feed(b);
  ASSERT_TRUE(done);
  const DecodedBody d = DecodeBody(decoder.Body());
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.sequence, 0);
  EXPECT_EQ(d.code, 0x41);
  EXPECT_TRUE(d.payload.empty());
}

TEST(SimFrame, EscapesMarkersAndRoundTrips) {
  const Bytes payload = {0x7D, 0xC0, 0xC1, 0x00, 0xFF};
  const Bytes frame = EncodeFrame(0x7D, 0x61, payload);
  // 7D -> 7D 5D, C0 -> 7D E0, C1 -> 7D E1 inside the body.
  const Bytes expected = {0x7D, 0x5D, 0x7D, 0xE0, 0x7D, 0xE1};
  EXPECT_NE(std::search(frame.begin(), frame.end(), expected.begin(), expected.end()), frame.end());
  EXPECT_EQ(std::count(frame.begin(), frame.end(), 0xC0), 1);
  EXPECT_EQ(frame, simtest::Request(0x7D, 0x61, payload));

  FrameDecoder decoder;
  // Noise, a stray C1 and a frame abandoned by a new C0 come first.
  for (std::uint8_t b : Bytes{0x11, 0xC1, 0x22, 0xC0, 0x01, 0x02}) EXPECT_FALSE(decoder.Feed(b));
  bool done = false;
  for (std::uint8_t b : frame) done = decoder.Feed(b);
  ASSERT_TRUE(done);
  const DecodedBody d = DecodeBody(decoder.Body());
  ASSERT_TRUE(d.valid);
  EXPECT_EQ(d.sequence, 0x7D);
  EXPECT_EQ(d.payload, payload);
}

TEST(SimFrame, RejectsBadBodies) {
  Bytes body = {0x35, 0xA3, 0x00, 0x41};
  EXPECT_TRUE(DecodeBody(body).valid);
  body[0] ^= 1;
  EXPECT_FALSE(DecodeBody(body).valid);
  EXPECT_FALSE(DecodeBody(Bytes{0x35, 0xA3, 0x00}).valid);

  // An escape before a marker leaves the marker; over-long bodies are cut at 259 bytes.
  FrameDecoder decoder;
  decoder.Feed(0xC0);
  decoder.Feed(0x01);
  decoder.Feed(0x7D);
  EXPECT_TRUE(decoder.Feed(0xC1));
  EXPECT_EQ(decoder.Body(), Bytes{0x01});
  decoder.Feed(0xC0);
  for (int i = 0; i < 300; ++i) decoder.Feed(0x10);
  EXPECT_TRUE(decoder.Feed(0xC1));
  EXPECT_EQ(decoder.Body().size(), kMaxBody);
  EXPECT_TRUE(decoder.Overflowed());
}

}  // namespace
}  // namespace varrow::sim
