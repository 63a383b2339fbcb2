/*
 * Turns messages into escaped frames with a CRC and back. EncodeFrame builds the body and
 * FrameBody escapes it; on the way in, Feed undoes the escaping byte by byte, and DecodeBody then
 * checks the CRC and splits the body, so it expects one that is already unescaped.
 */
#include "sim/frame.h"

#include "results/crc16.h"

namespace varrow::sim {

Bytes EncodeFrame(std::uint8_t sequence, std::uint8_t code, const std::uint8_t* payload, std::size_t length) {
  Bytes body;
  body.reserve(length + 4);
  body.push_back(0);
  body.push_back(0);
  body.push_back(sequence);
  body.push_back(code);
  body.insert(body.end(), payload, payload + length);
  // The CRC skips its own two bytes at the front, which are filled in afterwards.
  const std::uint16_t crc = Crc16(body.data() + 2, body.size() - 2, 0xFFFF);
  body[0] = static_cast<std::uint8_t>(crc);
  body[1] = static_cast<std::uint8_t>(crc >> 8);
  return FrameBody(body);
}

Bytes FrameBody(const Bytes& body) {
  Bytes frame;
  frame.reserve(body.size() * 2 + 2);
  frame.push_back(kFrameStart);
  for (std::uint8_t b : body) {
    if (b == kFrameStart || b == kFrameEnd || b == kEscape) {
      frame.push_back(kEscape);
      // 0xC0 goes out as 7D E0, so a raw C0 or C1 inside the body cannot be mistaken for a frame
      // boundary.
      frame.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      frame.push_back(b);
    }
  }
  frame.push_back(kFrameEnd);
  return frame;
}

void FrameDecoder::Reset() {
  inFrame = escaped = overflowed = false;
  body.clear();
}

bool FrameDecoder::Feed(std::uint8_t byte) {
  if (byte == kFrameStart) {
    // A start inside a frame abandons the frame begun before it.
    inFrame = true;
    escaped = overflowed = false;
    body.clear();
    return false;
  }
  if (!inFrame) return false;
  // Checked before the escape state, so an end byte closes the frame even right after a lone
  // escape.
  if (byte == kFrameEnd) {
    inFrame = escaped = false;
    return true;
  }
  if (escaped) {
    escaped = false;
    byte = static_cast<std::uint8_t>(byte ^ 0x20);
  } else if (byte == kEscape) {
    escaped = true;
    return false;
  }
  if (body.size() < kMaxBody) {
    body.push_back(byte);
  } else {
    // Extra bytes are dropped but the frame still ends normally; the flag lasts until the next
    // start byte or Reset.
    overflowed = true;
  }
  return false;
}

DecodedBody DecodeBody(const Bytes& body) {
  DecodedBody d;
  if (body.size() < 4) return d;
  const std::uint16_t crc = static_cast<std::uint16_t>(body[0] | body[1] << 8);
  if (Crc16(body.data() + 2, body.size() - 2, 0xFFFF) != crc) return d;
  d.valid = true;
  d.sequence = body[2];
  d.code = body[3];
  d.payload.assign(body.begin() + 4, body.end());
  return d;
}

}  // namespace varrow::sim
