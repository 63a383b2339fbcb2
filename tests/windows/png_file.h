/*
 * Builds a PNG byte by byte from RGB rows, and reads such rows off the screen for a window. The
 * capture's width, height and rows fit the writer's parameters unchanged, so a screenshot is one
 * call after the other. Neither part keeps state between calls; failure comes back as false from
 * the writer and as an empty vector from the capture.
 */
#pragma once
#include <windows.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace varrow::test {

// Writes 8-bit RGB rows (top first) as a PNG file: stored (uncompressed) deflate blocks, which
// every PNG reader takes, so that the tests need no image library.
inline bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb) {
  if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * height * 3) return false;
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Reflected CRC-32 as PNG asks for: the low bit goes first, so the register shifts right and
    // the polynomial is in reversed bit order.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  auto crc = [&](const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
  };
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const char* type, const std::string& data) {
    // The CRC covers the type and the data but not the length, so the length stays out of body.
    const std::string body = std::string(type, 4) + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc(body));
  };

  std::string raw;
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    raw.push_back('\0');  // no filter
    raw.append(reinterpret_cast<const char*>(rgb.data()) + y * stride, stride);
  }
  std::string zlib = "\x78\x01";
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  // Adler-32 runs over the unpacked rows, filter bytes included, and not over the block headers
  // added below.
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block holds at most 65535 bytes. An image of 200 by 150 gives 150 * 601 = 90150
  // bytes, so one block of 65535 and a last one of 24615.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + length >= raw.size();
    zlib.push_back(last ? '\1' : '\0');
    // Length and its complement go low byte first, unlike PNG's own numbers: 24615 is 0x6027,
    // written 27 60 D8 9F.
    zlib.push_back(static_cast<char>(length & 0xFF));
    zlib.push_back(static_cast<char>(length >> 8));
    zlib.push_back(static_cast<char>(~length & 0xFF));
    zlib.push_back(static_cast<char>((~length >> 8) & 0xFF));
    zlib.append(raw, at, length);
    if (last) break;
  }
  zlib += be32((b << 16) | a);

  std::string header = be32(static_cast<std::uint32_t>(width)) + be32(static_cast<std::uint32_t>(height));
  header += std::string{8, 2, 0, 0, 0};  // 8 bits, RGB, deflate, no filter, no interlace
  std::ofstream out(path, std::ios::binary);
  out << "\x89PNG\r\n\x1a\n" << chunk("IHDR", header) << chunk("IDAT", zlib) << chunk("IEND", "");
  return static_cast<bool>(out.flush());
}

// What the screen shows of a window, frame and all, as 8-bit RGB rows; empty when it cannot be read.
inline std::vector<std::uint8_t> CaptureWindow(HWND window, int& width, int& height) {
  RECT frame{};
  GetWindowRect(window, &frame);
  width = frame.right - frame.left;
  height = frame.bottom - frame.top;
  std::vector<std::uint8_t> rgb;
  if (width <= 0 || height <= 0) return rgb;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, the row order WritePng expects.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY)) {
      // GDI may batch its drawing, so it must finish before the bits are read directly.
      GdiFlush();
      const auto* pixels = static_cast<const std::uint32_t*>(bits);
      rgb.reserve(static_cast<std::size_t>(width) * height * 3);
      for (int k = 0; k < width * height; ++k) {
        rgb.push_back(static_cast<std::uint8_t>(pixels[k] >> 16));
        rgb.push_back(static_cast<std::uint8_t>(pixels[k] >> 8));
        rgb.push_back(static_cast<std::uint8_t>(pixels[k]));
      }
    }
    // A bitmap still selected into a device context cannot be deleted, so the old one goes back
    // first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return rgb;
}

}  // namespace varrow::test
