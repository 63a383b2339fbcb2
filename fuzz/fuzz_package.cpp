// The package reader on an arbitrary image, from memory and from a file: both must read the
// same image alike, what they read must save and read back unchanged, and the checks must cope
// with whatever was read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "package/package.h"

namespace {

std::string ImagePath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/varrow_fuzz_package." + std::to_string(::getpid());
  }();
  return path;
}

bool WriteImage(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

bool SameElement(const varrow::CELEMENT& a, const varrow::CELEMENT& b) {
  return a.name == b.name && a.type == b.type && a.location == b.location && a.version == b.version &&
         a.architecture == b.architecture && a.crc == b.crc && a.packetSize == b.packetSize && a.size == b.size &&
         a.data == b.data && a.encryption == b.encryption;
}

// Inputs that start with 0xFF stand for large images, so that the file reader's window (which
// grows and moves in steps of 64 KiB) is crossed: each '@' of the rest becomes input[1] KiB of 'A'.
std::vector<std::uint8_t> Stretched(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxImage = 1 << 20;
  std::vector<std::uint8_t> image;
  const std::size_t filler = static_cast<std::size_t>(data[1]) * 1024;
  for (std::size_t i = 2; i < size; ++i) {
    if (data[i] == '@' && image.size() + filler <= kMaxImage)
      image.insert(image.end(), filler, 'A');
    else
      image.push_back(data[i]);
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize) {
  using namespace varrow;
  std::vector<std::uint8_t> stretched;
  const std::uint8_t* data = input;
  std::size_t size = inputSize;
  if (inputSize >= 2 && input[0] == 0xFF) {
    stretched = Stretched(input, inputSize);
    data = stretched.data();
    size = stretched.size();
  }
  CPackage fromMemory;
  int declared = -1;
  const ResultCode memoryResult = fromMemory.LoadFromMemory(data, size, &declared);

  const std::string path = ImagePath();
  if (WriteImage(path, data, size)) {
    CPackage fromFile;
    int fileDeclared = -1;
    const ResultCode fileResult = fromFile.Load(path, &fileDeclared);
    if (fileResult != memoryResult || fileDeclared != declared || fromFile.Count() != fromMemory.Count()) {
      std::fprintf(stderr, "file and memory readers differ: %08X/%08X, %d/%d declared, %d/%d elements\n",
                   static_cast<unsigned>(fileResult), static_cast<unsigned>(memoryResult), fileDeclared, declared,
                   fromFile.Count(), fromMemory.Count());
      std::abort();
    }
    for (int i = 0; i < fromMemory.Count(); ++i) {
      if (!SameElement(*fromMemory.GetAt(i), *fromFile.GetAt(i))) {
        std::fprintf(stderr, "file and memory readers differ at element %d\n", i);
        std::abort();
      }
    }
    // What was read is saved and read back unchanged.
    if (memoryResult == 0 && fromFile.Save(path) == 0) {
      CPackage again;
      const ResultCode againResult = again.Load(path);
      if (againResult != 0 || again.Count() != fromFile.Count()) {
        std::fprintf(stderr, "saved package reads back as %08X with %d of %d elements\n",
                     static_cast<unsigned>(againResult), again.Count(), fromFile.Count());
        std::abort();
      }
      for (int i = 0; i < again.Count(); ++i) {
        if (!SameElement(*again.GetAt(i), *fromFile.GetAt(i))) {
          std::fprintf(stderr, "saved package reads back changed at element %d\n", i);
          std::abort();
        }
      }
    }
    ::unlink(path.c_str());
  }

  // What a front end does next with a package it has read.
  fromMemory.Validate(true);
  fromMemory.CountIncompatible(false, false);
  fromMemory.RemoveInvalid();
  fromMemory.AddMissingParams();
  fromMemory.HasFirmware();
  fromMemory.HasPlugins();
  fromMemory.CountParamsCustom();
  fromMemory.HasParamsFact();
  fromMemory.CountIncompatible(true, false);
  return 0;
}
