/*
 * Keeps each object's bytes in one owned block: Assign and Resize wipe the old contents first, and
 * Reserve replaces the block when the wanted size exceeds its capacity. A block comes from
 * secret_pages or, when that refuses, from the heap; `excluded` records which, so that Release
 * frees it the matching way. Moves hand the block over and leave the source empty.
 */
#include "base/secret_memory.h"

#include <cstring>
#include <new>

namespace varrow {

void WipeText(std::string& text) {
  WipeMemory(text.data(), text.capacity());
  text.clear();
}

CSecretBytes& CSecretBytes::operator=(const CSecretBytes& other) {
  if (this != &other) Assign(other.View());
  return *this;
}

CSecretBytes::CSecretBytes(CSecretBytes&& other) noexcept
    : block(other.block), used(other.used), capacity(other.capacity), excluded(other.excluded) {
  other.block = nullptr;
  other.used = other.capacity = 0;
  other.excluded = false;
}

CSecretBytes& CSecretBytes::operator=(CSecretBytes&& other) noexcept {
  if (this == &other) return *this;
  Release();
  block = other.block;
  used = other.used;
  capacity = other.capacity;
  excluded = other.excluded;
  other.block = nullptr;
  other.used = other.capacity = 0;
  other.excluded = false;
  return *this;
}

bool CSecretBytes::Reserve(std::size_t size) {
  if (size <= capacity) return true;
  Release();
  // Allocate raises `granted` to whole pages (5000 becomes 8192 with 4096-byte pages); `capacity`
  // must hold that figure because Free unmaps by it.
  std::size_t granted = size;
  if (void* pages = secret_pages::Allocate(granted)) {
    block = static_cast<std::uint8_t*>(pages);
    capacity = granted;
    excluded = true;
    return true;
  }
  block = new (std::nothrow) std::uint8_t[granted]();
  if (!block) return false;
  capacity = granted;
  return true;
}

bool CSecretBytes::Assign(std::string_view bytes) {
  if (!Resize(bytes.size())) return false;
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return true;
}

bool CSecretBytes::Resize(std::size_t size) {
  Wipe();
  if (size == 0) return true;
  if (!Reserve(size)) return false;
  used = size;
  return true;
}

void CSecretBytes::Wipe() {
  // Clearing `used` bytes is enough: blocks start zeroed, so those past `used` are still zero.
  if (block) WipeMemory(block, used);
  used = 0;
}

void CSecretBytes::Release() {
  if (!block) return;
  if (excluded) {
    secret_pages::Free(block, capacity);
  } else {
    WipeMemory(block, capacity);
    delete[] block;
  }
  block = nullptr;
  used = capacity = 0;
  excluded = false;
}

}  // namespace varrow
