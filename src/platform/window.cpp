#include "platform/window.h"

#include <chrono>

namespace varrow {

void MessageQueue::Post(const WindowMessage& message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(message);
  }
  cv_.notify_all();
}

std::optional<WindowMessage> MessageQueue::Take(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return !queue_.empty(); };
  if (timeoutMs < 0)
    cv_.wait(lock, ready);
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return std::nullopt;
  WindowMessage m = queue_.front();
  queue_.pop_front();
  return m;
}

std::size_t MessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (window == nullptr) return false;
  window->Post({message, wParam, lParam});
  return true;
}

}  // namespace varrow
