#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "package/package.h"

namespace varrow {
namespace {

constexpr std::string_view kCountKey = "NBR_QOR_PACKAGE=0x";
constexpr std::string_view kLineEnd = ";\r\n";
constexpr std::string_view kElementEnd = "\r\n\r\n";
constexpr std::size_t kWriteBuffer = 1 << 20;

bool IsBlankAfterElement(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "NBR_QOR_PACKAGE=0x%4X": blanks before the digits skipped, at most four digits taken;
// `after` gets the offset just past the digits.
bool ReadCount(std::string_view image, int& count, std::size_t& after) {
  if (image.substr(0, kCountKey.size()) != kCountKey) return false;
  std::size_t i = kCountKey.size();
  while (i < image.size() && (image[i] == ' ' || image[i] == '\t')) ++i;
  int value = 0;
  int digits = 0;
  for (; digits < 4 && i < image.size() && HexValue(image[i]) >= 0; ++digits, ++i)
    value = value * 16 + HexValue(image[i]);
  if (digits == 0) return false;
  count = value;
  after = i;
  return true;
}

bool ReadAll(int fd, std::uint8_t* into, std::size_t length) {
  while (length > 0) {
    const ssize_t got = ::read(fd, into, length);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// Gathers small writes into one large buffer and passes large blocks straight through, so a
// package of big elements costs a handful of system calls and no extra copy of the data.
class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd), buffer_(new (std::nothrow) char[kWriteBuffer]) {}

  bool Ok() const { return ok_; }

  void Write(const void* bytes, std::size_t length) {
    if (!ok_) return;
    if (!buffer_ || length >= kWriteBuffer) {
      Flush();
      WriteThrough(static_cast<const char*>(bytes), length);
      return;
    }
    if (used_ + length > kWriteBuffer) Flush();
    std::memcpy(buffer_.get() + used_, bytes, length);
    used_ += length;
  }
  void Write(std::string_view text) { Write(text.data(), text.size()); }

  void Flush() {
    if (used_ > 0 && ok_) WriteThrough(buffer_.get(), used_);
    used_ = 0;
  }

 private:
  void WriteThrough(const char* bytes, std::size_t length) {
    while (ok_ && length > 0) {
      const ssize_t put = ::write(fd_, bytes, length);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok_ = false;
        break;
      }
      bytes += put;
      length -= static_cast<std::size_t>(put);
    }
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace

ResultCode CPackage::Load(const std::string& path, int* count) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastResult = kFileNotFound;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_size < 0) {
    ::close(fd);
    return lastResult = kFileSizeError;
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return lastResult = kFileNotFound;
  }
  const auto length = static_cast<std::size_t>(info.st_size);
  std::unique_ptr<std::uint8_t[]> image(new (std::nothrow) std::uint8_t[length == 0 ? 1 : length]);
  if (!image) {
    ::close(fd);
    return lastResult = kNoMemory;
  }
  const bool read = ReadAll(fd, image.get(), length);
  ::close(fd);
  if (!read) return lastResult = kFileReadError;
  return LoadFromMemory(image.get(), length, count);
}

ResultCode CPackage::LoadFromMemory(const std::uint8_t* bytes, std::size_t length, int* count) {
  const std::string_view image =
      bytes ? std::string_view(reinterpret_cast<const char*>(bytes), length) : std::string_view("", 0);
  int declared = 0;
  std::size_t afterCount = 0;
  if (!ReadCount(image, declared, afterCount)) return lastResult = kFormatError;
  if (count) *count = declared;

  // The count line is the first field of the first header; its key is ignored there.
  ResultCode result = 0;
  std::size_t offset = 0;
  for (int i = 0; i < declared && result == 0; ++i) {
    const std::string_view rest = image.substr(offset);
    // Nothing but line ends left (after the count line, for the first element): the file
    // declares more elements than it holds.
    std::size_t firstText = 0;
    if (i == 0) {
      firstText = afterCount;
      if (firstText < rest.size() && rest[firstText] == ';') ++firstText;
    }
    while (firstText < rest.size() && IsBlankAfterElement(rest[firstText])) ++firstText;
    if (firstText == rest.size()) {
      result = kWrongElementCount;
      break;
    }
    std::unique_ptr<CELEMENT> element(new (std::nothrow) CELEMENT);
    if (!element) {
      result = kNoMemory;
      break;
    }
    std::size_t end = 0;
    result = element->LoadFromText(rest, end);
    if (result == 0) {
      result = AddTail(std::move(element));
      offset += end;
    }
  }
  return lastResult = result;
}

ResultCode CPackage::Save(const std::string& path) {
  // Refused before the file is touched: a name with ";" would corrupt the header, and a count
  // above four hexadecimal digits would be read back short.
  for (const auto& element : elements_)
    if (!IsHeaderSafeName(element->name)) return lastResult = kFieldFormat;
  if (Count() > 0xFFFF) return lastResult = kWrongElementCount;

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return lastResult = kFileExists;

  FileWriter out(fd);
  char countLine[40];
  std::snprintf(countLine, sizeof countLine, "NBR_QOR_PACKAGE=0x%4X;\r\n", static_cast<unsigned>(Count()));
  out.Write(std::string_view(countLine));
  bool ok = out.Ok();
  if (ok) {
    std::string header;
    for (const auto& element : elements_) {
      header.clear();
      element->AppendHeader(header, kLineEnd);
      header += ";;";
      out.Write(header);
      // An element whose buffer does not hold `size` bytes cannot be written.
      bool dataOk = true;
      if (element->size != 0) {
        dataOk = element->data && element->data->size() >= element->size;
        if (dataOk) out.Write(element->data->data(), element->size);
      }
      out.Write(kElementEnd);
      if (!dataOk || !out.Ok()) {
        ok = false;
        break;
      }
    }
  }
  out.Flush();
  ok = ok && out.Ok();
  if (::close(fd) != 0) ok = false;
  return lastResult = ok ? 0 : kFileReadError;
}

}  // namespace varrow
