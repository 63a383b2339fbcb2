#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace varrow {

struct WindowMessage {
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// A front end's window: a thread-safe queue of posted messages.
class MessageQueue {
 public:
  void Post(const WindowMessage& message);
  // Waits up to timeoutMs (<0: no limit) for the next message.
  std::optional<WindowMessage> Take(int timeoutMs);
  std::size_t Size() const;

 private:
  mutable std::mutex guard;
  std::condition_variable arrived;
  std::deque<WindowMessage> messages;
};

using WindowHandle = MessageQueue*;

constexpr std::uint32_t WM_PAINT_MESSAGE = 15;

// No window means nothing is posted; returns whether the message was queued.
bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

}  // namespace varrow
