#include <windows.h>

#include "base/secret_memory.h"

namespace varrow {

void WipeMemory(void* data, std::size_t size) {
  if (data && size) ::SecureZeroMemory(data, size);
}

namespace secret_pages {

// Windows cannot leave one region out of the dumps its error reporting writes; a block of its
// own, locked out of the page file and wiped on release, is as far as it goes.
void* Allocate(std::size_t& size) {
  SYSTEM_INFO info;
  ::GetSystemInfo(&info);
  const std::size_t unit = info.dwPageSize ? info.dwPageSize : 4096;
  const std::size_t rounded = (size + unit - 1) / unit * unit;
  void* block = ::VirtualAlloc(nullptr, rounded, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!block) return nullptr;
  ::VirtualLock(block, rounded);
  size = rounded;
  return block;
}

void Free(void* block, std::size_t size) {
  WipeMemory(block, size);
  ::VirtualUnlock(block, size);
  ::VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace secret_pages
}  // namespace varrow
