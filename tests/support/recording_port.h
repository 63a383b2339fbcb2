#pragma once
#include <cstdint>
#include <vector>

namespace varrow::test {

// A port that keeps the bytes of each of its writes.
template <typename Port>
class RecordingPort : public Port {
 public:
  int Write(const std::uint8_t* bytes, int length) override {
    writes.emplace_back(bytes, bytes + length);
    return Port::Write(bytes, length);
  }
  std::vector<std::vector<std::uint8_t>> writes;
};

}  // namespace varrow::test
