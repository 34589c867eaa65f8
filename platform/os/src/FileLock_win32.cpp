// os::FileLock on Windows: LockFileEx on one byte of "<file>.lock", far beyond the holder's
// process id that waiters read. The lock file is opened delete-on-close: it goes when the last
// handle to it closes, also when its holder's process dies.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "OsInternal.h"
#include "modeldb/platform/os/Env.h"
#include "modeldb/platform/os/Fs.h"
#include "modeldb/platform/os/Lock.h"

namespace os {
namespace {

constexpr std::int64_t kMilli = 1000000;
constexpr DWORD kLongestPauseMs = 25;
// The locked byte: beyond anything written into the lock file, so that reading it never meets
// the lock.
constexpr DWORD kLockedByte = 0x40000000;

HANDLE asHandle(std::intptr_t v) { return reinterpret_cast<HANDLE>(v); }

std::string holderOf(HANDLE h) {
  char buf[32];
  DWORD got = 0;
  OVERLAPPED at = {};
  std::string pid;
  if (ReadFile(h, buf, sizeof buf, &got, &at)) {
    for (DWORD i = 0; i < got && buf[i] >= '0' && buf[i] <= '9'; ++i) pid += buf[i];
  }
  return pid.empty() ? std::string("another writer") : "process " + pid;
}

void writeHolder(HANDLE h) {
  const std::string me = std::to_string(static_cast<unsigned long>(GetCurrentProcessId())) + "\n";
  OVERLAPPED at = {};
  DWORD done = 0;
  // Only a courtesy to whoever waits: the lock does not depend on it.
  if (WriteFile(h, me.data(), static_cast<DWORD>(me.size()), &done, &at)) {
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(me.size());
    if (SetFilePointerEx(h, end, nullptr, FILE_BEGIN)) SetEndOfFile(h);
  }
}

bool lockByte(HANDLE h) {
  OVERLAPPED at = {};
  at.Offset = kLockedByte;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::acquire(const std::string& path, std::uint32_t waitMillis,
                                            std::string* err) {
  static const char kOp[] = "lock";
  const std::string lockPath = lockPathOf(path);
  if (!internal::allowed(fault::Op::open)) {
    SetLastError(kErrorGenFailure);
    internal::fail(err, kOp, lockPath, internal::kInjected);
    return nullptr;
  }
  const std::string native = toNativePath(lockPath);
  const std::int64_t deadline = nowNanos() + static_cast<std::int64_t>(waitMillis) * kMilli;
  DWORD pause = 1;
  for (;;) {
    std::string holder;
    HANDLE h = CreateFileA(native.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE |
                               FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // A lock file that its last holder let go of is being deleted: wait for the next one.
      if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) {
        internal::fail(err, kOp, lockPath, internal::systemReason(static_cast<int>(code)));
        SetLastError(code);
        return nullptr;
      }
      holder = "a writer letting go (" + internal::systemReason(static_cast<int>(code)) + ")";
    } else {
      BY_HANDLE_FILE_INFORMATION info;
      const bool known = GetFileInformationByHandle(h, &info) != 0;
      if (!known || (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT |
                                              FILE_ATTRIBUTE_DIRECTORY)) ||
          GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        SetLastError(ERROR_ACCESS_DENIED);
        internal::fail(err, kOp, lockPath, known ? "is a link or no regular file"
                                                 : "its attributes cannot be read");
        return nullptr;
      }
      if (lockByte(h)) {
        try {
          writeHolder(h);
          return std::unique_ptr<FileLock>(
              new FileLock(lockPath, native, reinterpret_cast<std::intptr_t>(h)));
        } catch (...) {
          CloseHandle(h);  // out of memory must not leave the lock held by a lost handle
          throw;
        }
      }
      const DWORD code = GetLastError();
      if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
        CloseHandle(h);
        internal::fail(err, kOp, lockPath, internal::systemReason(static_cast<int>(code)));
        SetLastError(code);
        return nullptr;
      }
      try {
        holder = holderOf(h);
      } catch (...) {
        CloseHandle(h);
        throw;
      }
      CloseHandle(h);
    }
    const std::int64_t now = nowNanos();
    if (now >= deadline) {
      SetLastError(ERROR_SHARING_VIOLATION);
      internal::fail(err, kOp, lockPath,
                     "held by " + holder + " writing '" + path + "'; gave up after " +
                         std::to_string(waitMillis) + " ms");
      return nullptr;
    }
    const std::int64_t leftMs = (deadline - now + kMilli - 1) / kMilli;
    Sleep(static_cast<DWORD>(leftMs < pause ? leftMs : pause));
    pause = pause * 2 < kLongestPauseMs ? pause * 2 : kLongestPauseMs;
  }
}

FileLock::~FileLock() {
  HANDLE h = asHandle(handle_);
  OVERLAPPED at = {};
  at.Offset = kLockedByte;
  UnlockFileEx(h, 0, 1, 0, &at);
  // Delete-on-close removes the lock file once no waiter holds it open either.
  CloseHandle(h);
}

}  // namespace os

#endif  // _WIN32
