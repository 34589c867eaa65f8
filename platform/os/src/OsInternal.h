// Helpers shared by the os sources: error texts and the fault check every operation makes.
#ifndef PLATFORM_OS_SRC_OSINTERNAL_H
#define PLATFORM_OS_SRC_OSINTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "os/Fault.h"

namespace os {
namespace internal {

constexpr const char* kInjected = "injected fault";

// Stores "<op> '<path>': <reason>" in *err when err is given; always returns false.
bool fail(std::string* err, const char* op, const std::string& path, const std::string& reason);

// The reason text for the platform's last error code (errno on POSIX, GetLastError on Windows).
std::string systemReason(int code);

#ifndef _WIN32
// Maps an errno value to the Windows-style code that lastError() reports.
std::uint32_t errnoToWin(int e);
// Sets lastError() from errno and returns false.
bool failErrno();
// Why a file of type `mode` (st_mode) is refused where only a regular file will do.
std::string notRegularReason(unsigned mode);
#endif

// Asks the fault injector whether `op` may run; when not, sets lastError() to kErrorGenFailure.
bool allowed(fault::Op op);

// For a write of n bytes that allowed(write) let through: how many may land. Below n (and *torn
// set) when the write is torn; the writer then puts garbage(n - prefix) after the prefix.
std::size_t writablePrefix(std::size_t n, bool* torn);
// The garbage that follows a torn write's prefix: n bytes, at most 64 KiB.
std::string garbage(std::size_t n);

}  // namespace internal
}  // namespace os

#endif  // PLATFORM_OS_SRC_OSINTERNAL_H
