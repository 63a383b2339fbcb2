#pragma once
#include <deque>
#include <vector>

#include "ports/port.h"
#include "support/monitor_frame.h"

namespace varrow::test {

// A port whose printer answers from a script: each Write releases the next scripted answer into
// the input; reads past the input time out.
class FakePort : public CPort {
 public:
  FakePort() { address = std::make_unique<EthernetAddress>(9100, "127.0.0.1"); }

  void AnswerNextWrite(Bytes bytes) { answers.push_back(std::move(bytes)); }
  std::vector<Bytes> writes;
  int opens = 0;
  bool flushFails = false;  // every Flush then ends in the flush time-out

  bool Open() override {
    ++opens;
    opened = true;
    lastResult = 0;
    return true;
  }
  bool Close() override {
    opened = false;
    return true;
  }
  PortAddress* GetAddress() override { return address.get(); }
  bool SetAddress(const PortAddress& a) override {
    address = a.Clone();
    return true;
  }
  int Write(const std::uint8_t* bytes, int length) override {
    writes.emplace_back(bytes, bytes + length);
    if (!answers.empty()) {
      input.insert(input.end(), answers.front().begin(), answers.front().end());
      answers.pop_front();
    }
    lastResult = 0;
    return length;
  }
  std::uint8_t ReadByte() override {
    if (input.empty()) {
      lastResult = 0x10020;
      return 0;
    }
    std::uint8_t b = input.front();
    input.pop_front();
    lastResult = 0;
    return b;
  }
  bool Flush() override {
    lastResult = flushFails ? kPortFlushTimeout : 0;
    return !flushFails;
  }
  bool PurgeInput() override {
    input.clear();
    return true;
  }
  bool PurgeOutput() override { return true; }

 private:
  std::unique_ptr<PortAddress> address;
  std::deque<Bytes> answers;
  std::deque<std::uint8_t> input;
};

}  // namespace varrow::test
