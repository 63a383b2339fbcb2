#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varrow {

// Zeroes `size` bytes at `data` in a way the compiler may not drop as a dead store.
void WipeMemory(void* data, std::size_t size);
// Zeroes the whole of `text`'s storage, then empties it.
void WipeText(std::string& text);

// Bytes that must not outlive their use: a page-aligned block left out of core dumps (and kept
// out of swap where the system allows it), wiped whenever its contents are dropped. When the
// system refuses such a block, ordinary memory is used; it is wiped all the same.
class CSecretBytes {
 public:
  CSecretBytes() = default;
  explicit CSecretBytes(std::string_view bytes) { Assign(bytes); }
  CSecretBytes(const CSecretBytes& other) { Assign(other.View()); }
  CSecretBytes& operator=(const CSecretBytes& other);
  CSecretBytes(CSecretBytes&& other) noexcept;
  CSecretBytes& operator=(CSecretBytes&& other) noexcept;
  ~CSecretBytes() { Release(); }

  // False (and empty) on memory failure. `bytes` may not lie in this block.
  bool Assign(std::string_view bytes);
  // Room for `size` bytes, zeroed, to be filled through Data(); false (and empty) on memory failure.
  bool Resize(std::size_t size);
  // Zeroes the contents and empties it; the block is kept for the next Assign.
  void Wipe();

  std::uint8_t* Data() { return block; }
  const std::uint8_t* Data() const { return block; }
  std::size_t Size() const { return used; }
  bool Empty() const { return used == 0; }
  std::string_view View() const { return {reinterpret_cast<const char*>(block), used}; }
  // Whether the block is the system's excluded kind rather than the ordinary fallback.
  bool Excluded() const { return excluded; }

 private:
  bool Reserve(std::size_t size);
  void Release();

  std::uint8_t* block = nullptr;
  std::size_t used = 0;
  std::size_t capacity = 0;
  bool excluded = false;
};

namespace secret_pages {
// A zeroed block of at least `size` bytes (`size` is rounded up to whole pages) kept out of core
// dumps; nullptr when the system refuses it.
void* Allocate(std::size_t& size);
// Wipes and returns a block from Allocate.
void Free(void* block, std::size_t size);
}  // namespace secret_pages

}  // namespace varrow
