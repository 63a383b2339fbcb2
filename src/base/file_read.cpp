#include "base/file_read.h"

#include <fstream>

namespace varrow {
namespace {

template <typename Buffer>
FileReadStatus ReadInto(const std::string& path, Buffer& out, std::size_t maxBytes) {
  out.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return FileReadStatus::CannotOpen;
  // Read in pieces rather than trusting a size the file system reports: FIFOs and devices
  // report none, and a file may grow while it is read.
  char piece[64 * 1024];
  while (in) {
    in.read(piece, sizeof piece);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > maxBytes - out.size()) {
      out.clear();
      return FileReadStatus::TooLarge;
    }
    out.insert(out.end(), piece, piece + got);
  }
  if (in.bad()) {
    out.clear();
    return FileReadStatus::ReadError;
  }
  return FileReadStatus::Ok;
}

}  // namespace

FileReadStatus ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes) {
  return ReadInto(path, out, maxBytes);
}

FileReadStatus ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes) {
  return ReadInto(path, out, maxBytes);
}

}  // namespace varrow
