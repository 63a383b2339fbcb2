#pragma once
#include <cstdint>
#include <string>

namespace varrow {

// Module in the high 16 bits, condition in the low 16 bits; 0 is the only success.
using ResultCode = std::uint32_t;

constexpr ResultCode kSuccess = 0;
constexpr ResultCode kNoMemory = 0x1000001;
constexpr ResultCode kNotSupported = 0x1000002;
constexpr ResultCode kFileNotFound = 0x1000003;
constexpr ResultCode kFileSizeError = 0x1000004;
constexpr ResultCode kFileEmpty = 0x1000005;
constexpr ResultCode kFileReadError = 0x1000006;
constexpr ResultCode kFileExists = 0x1000007;
constexpr ResultCode kNoObject = 0x1000008;
// Ours: a file could not be written (the reading error's text would mislead).
constexpr ResultCode kFileWriteError = 0x1000009;

// Family of printer failure answers: the low 8 bits carry the answer's flags byte.
constexpr ResultCode kAnsFailureBase = 0x20100;

// The message of `code`; never fails, callable from any thread.
std::string ResultText(ResultCode code);
// The message followed by the operating system's reason for `systemError` (an errno), if any.
std::string ResultText(ResultCode code, int systemError);
// The message followed by `reason` (why a file was refused, ...), if any.
std::string ResultText(ResultCode code, const std::string& reason);
// The operating system's text for an errno, thread-safe.
std::string SystemErrorText(int error);

}  // namespace varrow
