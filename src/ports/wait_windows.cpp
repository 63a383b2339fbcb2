#include <windows.h>

#include "ports/wait.h"

namespace varrow {
namespace {
HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
}  // namespace

// Manual reset: the event stays set until Clear, as the wake-up line's contract asks.
WakeSignal::WakeSignal() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  descriptor = event ? reinterpret_cast<std::intptr_t>(event) : -1;
}

WakeSignal::~WakeSignal() {
  if (descriptor != -1) CloseHandle(AsHandle(descriptor));
}

void WakeSignal::Set() {
  if (descriptor != -1) SetEvent(AsHandle(descriptor));
}

void WakeSignal::Clear() {
  if (descriptor != -1) ResetEvent(AsHandle(descriptor));
}

bool WakeSignal::Wait(long long ms) const {
  if (descriptor == -1) return false;
  return WaitForSingleObject(AsHandle(descriptor), static_cast<DWORD>(ms < 0 ? 0 : ms)) == WAIT_OBJECT_0;
}

}  // namespace varrow
