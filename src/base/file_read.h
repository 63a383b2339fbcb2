#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varrow {

enum class FileReadStatus { Ok, CannotOpen, TooLarge, ReadError };

// The whole contents of a regular file, at most `maxBytes` of them. A file larger than that is
// refused unread, so that a size taken from outside is bounded before anything is allocated.
FileReadStatus ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes);
FileReadStatus ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes);

}  // namespace varrow
