/*
 * Hands messages between threads through a queue under one mutex: Post appends and wakes the
 * waiters, Take removes the oldest, and PostMessage is the entry that accepts a null window.
 */
#include "platform/window.h"

#include <chrono>

namespace varrow {

void MessageQueue::Post(const WindowMessage& message) {
  {
    std::lock_guard<std::mutex> lock(guard);
    messages.push_back(message);
  }
  arrived.notify_all();
}

std::optional<WindowMessage> MessageQueue::Take(int timeoutMs) {
  std::unique_lock<std::mutex> lock(guard);
  auto ready = [this] { return !messages.empty(); };
  // The predicate is tested before sleeping and after each wakeup, so an earlier post is not
  // missed; a timeout of 0 just polls.
  if (timeoutMs < 0)
    arrived.wait(lock, ready);
  else if (!arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
    return std::nullopt;
  WindowMessage m = messages.front();
  messages.pop_front();
  return m;
}

std::size_t MessageQueue::Size() const {
  std::lock_guard<std::mutex> lock(guard);
  return messages.size();
}

bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  if (window == nullptr) return false;
  window->Post({message, wParam, lParam});
  return true;
}

}  // namespace varrow
