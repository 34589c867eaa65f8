// Helpers shared by the os sources: error texts and the fault check every operation makes.
#ifndef PLATFORM_OS_SRC_OSINTERNAL_H
#define PLATFORM_OS_SRC_OSINTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "modeldb/platform/os/Fault.h"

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

// The count behind fault::openHandles(): every File and directory search opened and closed.
void handleOpened();
void handleClosed();

// The page-cache model behind fault::powerLoss (PowerLoss.cpp). Each call does nothing unless
// durability is tracked. Paths are native; handles are the File's own.
namespace durability {
// Before anything that may create, truncate, replace or remove the entry at `path`: the model
// learns what is there while it is still intact.
void before(const std::string& path);
// A file opened for writing (`truncated`: emptied by the open; created when it was absent).
void opened(std::intptr_t handle, const std::string& path, bool truncated);
// Bytes reached the file through `handle` (also a failed or torn write).
void wrote(std::intptr_t handle);
void synced(std::intptr_t handle);
void closed(std::intptr_t handle);
// A file written by path, not through a File (a copy's target): created or emptied, then filled.
void rewritten(const std::string& path);
void renamed(const std::string& from, const std::string& to);
void removed(const std::string& path);
void madeDirectory(const std::string& path);
void syncedDirectory(const std::string& path);
// Drops the model (fault::reset).
void stop();
}  // namespace durability

}  // namespace internal
}  // namespace os

#endif  // PLATFORM_OS_SRC_OSINTERNAL_H
