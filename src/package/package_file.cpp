#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/atomic_file.h"
#include "package/package.h"

namespace varrow {
namespace {

constexpr std::string_view kCountKey = "NBR_QOR_PACKAGE=0x";
constexpr std::string_view kLineEnd = ";\r\n";
constexpr std::string_view kElementEnd = "\r\n\r\n";

bool IsBlankAfterElement(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadAll(int fd, std::uint8_t* into, std::size_t length) {
  while (length > 0) {
    const long got = file_io::ReadSome(fd, into, length);
    if (got <= 0) return false;
    into += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

// What the reader sees of a package image of known length: a window that can grow. A file is
// read once, front to back: headers through the window, large data straight into the element's
// buffer, so a big package costs one pass and no copy of the image.
class ImageSource {
 public:
  explicit ImageSource(std::size_t length) : length(length) {}
  virtual ~ImageSource() = default;

  std::size_t Length() const { return length; }
  // Image bytes [WindowStart(), WindowStart() + Window().size()).
  virtual std::string_view Window() const = 0;
  virtual std::size_t WindowStart() const = 0;
  // Adds more of the image to the window; false at the end of the image or after a failure.
  virtual bool Grow() = 0;
  // Copies image bytes [from, from + count) into `into`; `from` lies inside or just after the window.
  virtual ResultCode Copy(std::size_t from, std::size_t count, std::uint8_t* into) = 0;
  // Nothing before `offset` is needed any more.
  virtual void Release(std::size_t offset) = 0;
  ResultCode Failure() const { return failure; }

  // The byte at `offset`, growing the window as needed; false past the end.
  bool At(std::size_t offset, char& c) {
    while (offset >= WindowStart() + Window().size())
      if (!Grow()) return false;
    c = Window()[offset - WindowStart()];
    return true;
  }

 protected:
  std::size_t length;
  ResultCode failure = 0;
};

class MemorySource : public ImageSource {
 public:
  explicit MemorySource(std::string_view image) : ImageSource(image.size()), image(image) {}
  std::string_view Window() const override { return image; }
  std::size_t WindowStart() const override { return 0; }
  bool Grow() override { return false; }
  ResultCode Copy(std::size_t from, std::size_t count, std::uint8_t* into) override {
    std::memcpy(into, image.data() + from, count);
    return 0;
  }
  void Release(std::size_t) override {}

 private:
  std::string_view image;
};

class FileSource : public ImageSource {
 public:
  FileSource(int fd, std::size_t length) : ImageSource(length), fd(fd) {}
  std::string_view Window() const override { return std::string_view(window.data(), window.size()); }
  std::size_t WindowStart() const override { return start; }

  // The file position is always WindowStart() + Window().size().
  bool Grow() override {
    const std::size_t end = start + window.size();
    if (failure != 0 || end >= length) return false;
    const std::size_t more = std::min(std::max(kReadChunk, window.size()), length - end);
    const std::size_t had = window.size();
    try {
      window.resize(had + more);
    } catch (const std::bad_alloc&) {
      failure = kNoMemory;
      return false;
    }
    if (!ReadAll(fd, reinterpret_cast<std::uint8_t*>(window.data() + had), more)) {
      window.resize(had);
      failure = kFileReadError;
      return false;
    }
    return true;
  }

  ResultCode Copy(std::size_t from, std::size_t count, std::uint8_t* into) override {
    const std::size_t end = start + window.size();
    const std::size_t inWindow = from < end ? std::min(count, end - from) : 0;
    if (inWindow != 0) std::memcpy(into, window.data() + (from - start), inWindow);
    if (inWindow == count) return 0;
    // The rest follows the window in the file: read it in place.
    if (!ReadAll(fd, into + inWindow, count - inWindow)) return failure = kFileReadError;
    window.clear();
    start = from + count;
    return 0;
  }

  void Release(std::size_t offset) override {
    if (offset <= start) return;
    const std::size_t drop = std::min(offset - start, window.size());
    // Shifting the window pays only once most of it is spent.
    if (drop != window.size() && drop * 2 < window.size()) return;
    window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(drop));
    start += drop;
  }

 private:
  static constexpr std::size_t kReadChunk = 64 * 1024;
  int fd;
  std::vector<char> window;
  std::size_t start = 0;
};

// "NBR_QOR_PACKAGE=0x%4X": blanks before the digits skipped, at most four digits taken;
// `after` gets the offset just past the digits.
bool ReadCount(ImageSource& image, int& count, std::size_t& after) {
  char c = 0;
  for (std::size_t i = 0; i < kCountKey.size(); ++i)
    if (!image.At(i, c) || c != kCountKey[i]) return false;
  std::size_t i = kCountKey.size();
  while (image.At(i, c) && (c == ' ' || c == '\t')) ++i;
  int value = 0;
  int digits = 0;
  for (; digits < 4 && image.At(i, c) && HexValue(c) >= 0; ++digits, ++i) value = value * 16 + HexValue(c);
  if (digits == 0) return false;
  count = value;
  after = i;
  return true;
}

// The offset of the first ";;" at or after `from`, or npos.
std::size_t FindHeaderEnd(ImageSource& image, std::size_t from) {
  std::size_t searchFrom = from;
  for (;;) {
    const std::string_view window = image.Window();
    const std::size_t start = image.WindowStart();
    const std::size_t found = window.find(";;", searchFrom - start);
    if (found != std::string_view::npos) return start + found;
    // A ";" at the end of the window may pair with one at the start of the next bytes.
    const std::size_t end = start + window.size();
    searchFrom = std::max(from, end == 0 ? 0 : end - 1);
    if (!image.Grow()) return std::string_view::npos;
  }
}

// Appends the elements of a package image; the loop of Load, on any image source.
ResultCode ReadElements(CPackage& package, ImageSource& image, int* count) {
  int declared = 0;
  std::size_t afterCount = 0;
  if (!ReadCount(image, declared, afterCount))
    return package.lastResult = image.Failure() != 0 ? image.Failure() : kFormatError;
  if (count) *count = declared;

  // The count line is the first field of the first header; its key is ignored there.
  ResultCode result = 0;
  std::size_t offset = 0;
  for (int i = 0; i < declared && result == 0; ++i) {
    // Nothing but line ends left (after the count line, for the first element): the file
    // declares more elements than it holds.
    std::size_t probe = offset;
    char c = 0;
    if (i == 0) {
      probe = afterCount;
      if (image.At(probe, c) && c == ';') ++probe;
    }
    bool more = false;
    while ((more = image.At(probe, c)) && IsBlankAfterElement(c)) ++probe;
    if (!more) {
      result = image.Failure() != 0 ? image.Failure() : kWrongElementCount;
      break;
    }

    // A header must be closed by ";;" inside the image, else the data has no start.
    const std::size_t marker = FindHeaderEnd(image, offset);
    if (marker == std::string_view::npos) {
      result = image.Failure() != 0 ? image.Failure() : kFormatError;
      break;
    }
    std::unique_ptr<CELEMENT> element(new (std::nothrow) CELEMENT);
    if (!element) {
      result = kNoMemory;
      break;
    }
    const std::string_view window = image.Window();
    result = element->ParseHeader(window.substr(offset - image.WindowStart(), marker - offset));
    if (result != 0) break;
    const std::size_t start = marker + 2;
    const std::uint32_t declaredSize = element->size;
    result = element->LoadData(image.Length() - start,
                               [&](std::uint8_t* into, std::size_t n) { return image.Copy(start, n, into); });
    if (result != 0) break;
    result = package.AddTail(std::move(element));
    offset = start + declaredSize;
    image.Release(offset);
  }
  return package.lastResult = result;
}

}  // namespace

ResultCode CPackage::Load(const std::string& path, int* count) {
  lastFileError = 0;
  // Refused before a byte is read: a folder, a FIFO or a device is no package, and a file
  // larger than any printer holds is not read into memory.
  CInputFile file;
  if (!file.Open(path, std::min<std::uint64_t>(kPackageFileLimit, SIZE_MAX))) {
    lastRefusal = file.Refusal();
    lastFileError = lastRefusal.error;
    return lastResult = lastRefusal.Code();
  }
  lastRefusal = {};
  FileSource image(file.Fd(), static_cast<std::size_t>(file.Size()));
  return ReadElements(*this, image, count);
}

ResultCode CPackage::LoadFromMemory(const std::uint8_t* bytes, std::size_t length, int* count) {
  MemorySource image(bytes ? std::string_view(reinterpret_cast<const char*>(bytes), length) : std::string_view("", 0));
  return ReadElements(*this, image, count);
}

ResultCode CPackage::Save(const std::string& path) {
  // Refused before the file is touched: a name with ";" would corrupt the header, and a count
  // above four hexadecimal digits would be read back short.
  for (const auto& element : elements)
    if (!IsHeaderSafeName(element->name)) return lastResult = kFieldFormat;
  if (Count() > 0xFFFF) return lastResult = kWrongElementCount;

  // Written beside the old file and renamed over it only when complete: a failure keeps the
  // previous package.
  CAtomicFile out;
  lastFileError = 0;
  lastRefusal = {};
  if (!out.Open(path)) {
    lastFileError = out.Error();
    return lastResult = kFileExists;
  }
  char countLine[40];
  std::snprintf(countLine, sizeof countLine, "NBR_QOR_PACKAGE=0x%4X;\r\n", static_cast<unsigned>(Count()));
  bool ok = out.Write(std::string_view(countLine));
  std::string header;
  for (const auto& element : elements) {
    if (!ok) break;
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
    ok = dataOk && out.Ok();
  }
  if (!ok) {
    lastFileError = out.Error();
    return lastResult = out.Error() != 0 ? kFileWriteError : kFileReadError;
  }
  if (!out.Commit()) {
    lastFileError = out.Error();
    return lastResult = kFileWriteError;
  }
  return lastResult = 0;
}

}  // namespace varrow
