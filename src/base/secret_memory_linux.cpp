#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "base/secret_memory.h"

namespace varrow {

void WipeMemory(void* data, std::size_t size) {
  if (data && size) ::explicit_bzero(data, size);
}

namespace secret_pages {

void* Allocate(std::size_t& size) {
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
  const std::size_t rounded = (size + unit - 1) / unit * unit;
  void* block = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  // Without the exclusion the block is no better than the heap.
  if (::madvise(block, rounded, MADV_DONTDUMP) != 0) {
    ::munmap(block, rounded);
    return nullptr;
  }
  ::mlock(block, rounded);  // kept out of swap when the lock limit allows; dumps are what matter
  size = rounded;
  return block;
}

void Free(void* block, std::size_t size) {
  WipeMemory(block, size);
  ::munlock(block, size);
  ::munmap(block, size);
}

}  // namespace secret_pages
}  // namespace varrow
