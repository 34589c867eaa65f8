// os::FileLock on POSIX: flock on "<file>.lock", checked after taking it to be the file that the
// path still names (a holder removes the lock file before letting go).
#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "OsInternal.h"
#include "modeldb/platform/os/Env.h"
#include "modeldb/platform/os/Fs.h"
#include "modeldb/platform/os/Lock.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace os {
namespace {

constexpr std::int64_t kMilli = 1000000;
// Waiting polls: quickly at first, for short saves, then at most this often.
constexpr std::int64_t kLongestPause = 25 * kMilli;
// The holder's process id, padded with spaces, and a newline.
constexpr std::size_t kHolderWidth = 24;

// "process <pid>" as the holder wrote it into the lock file, or a neutral word.
std::string holderOf(int fd) {
  char buf[kHolderWidth];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  std::string pid;
  for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) pid += buf[i];
  return pid.empty() ? std::string("another writer") : "process " + pid;
}

void writeHolder(int fd) {
  // Only a courtesy to whoever waits: the lock does not depend on it. A fixed width covers any
  // older content without truncating, which some file systems answer with a flush on close.
  std::string me = std::to_string(static_cast<long>(::getpid()));
  me.resize(kHolderWidth - 1, ' ');
  me += '\n';
  [[maybe_unused]] const ssize_t n = ::pwrite(fd, me.data(), me.size(), 0);
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::acquire(const std::string& path, std::uint32_t waitMillis,
                                            std::string* err) {
  static const char kOp[] = "lock";
  const std::string lockPath = lockPathOf(path);
  if (!internal::allowed(fault::Op::open)) {
    internal::fail(err, kOp, lockPath, internal::kInjected);
    return nullptr;
  }
  const std::string native = toNativePath(lockPath);
  const std::int64_t deadline = nowNanos() + static_cast<std::int64_t>(waitMillis) * kMilli;
  std::int64_t pause = kMilli;
  for (;;) {
    const int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          0666);
    if (fd < 0) {
      const int e = errno;
      if (e == EINTR) continue;
      internal::failErrno();
      internal::fail(err, kOp, lockPath, e == ELOOP ? "is a link" : internal::systemReason(e));
      return nullptr;
    }
    struct stat st;
    const bool known = ::fstat(fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
      const std::string why =
          known ? internal::notRegularReason(st.st_mode) : internal::systemReason(errno);
      ::close(fd);
      setLastError(kErrorAccessDenied);
      internal::fail(err, kOp, lockPath, why);
      return nullptr;
    }
    int r;
    do {
      r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r == 0) {
      struct stat named;
      if (::lstat(native.c_str(), &named) == 0 && sameFile(named, st)) {
        try {
          writeHolder(fd);
          return std::unique_ptr<FileLock>(new FileLock(lockPath, native, fd));
        } catch (...) {
          ::close(fd);  // out of memory must not leave the lock held by a lost descriptor
          throw;
        }
      }
      // The holder removed this lock file as it let go; the one at the path now is the lock.
      ::close(fd);
      if (nowNanos() < deadline) continue;
      setLastError(kErrorSharingViolation);
      internal::fail(err, kOp, lockPath, "the lock file keeps being replaced");
      return nullptr;
    }
    const int e = errno;
    if (e != EWOULDBLOCK && e != EAGAIN) {
      ::close(fd);
      internal::failErrno();
      internal::fail(err, kOp, lockPath, internal::systemReason(e));
      return nullptr;
    }
    std::string holder;
    try {
      holder = holderOf(fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
    const std::int64_t now = nowNanos();
    if (now >= deadline) {
      setLastError(kErrorSharingViolation);
      internal::fail(err, kOp, lockPath,
                     "held by " + holder + " writing '" + path + "'; gave up after " +
                         std::to_string(waitMillis) + " ms");
      return nullptr;
    }
    const std::int64_t left = deadline - now;
    std::this_thread::sleep_for(std::chrono::nanoseconds(pause < left ? pause : left));
    pause = pause * 2 < kLongestPause ? pause * 2 : kLongestPause;
  }
}

FileLock::~FileLock() {
  const int fd = static_cast<int>(handle_);
  // Removed while still held, so that a waiter that then takes this file sees it is gone.
  struct stat mine, named;
  if (internal::allowed(fault::Op::remove) && ::fstat(fd, &mine) == 0 &&
      ::lstat(native_.c_str(), &named) == 0 && sameFile(mine, named)) {
    ::unlink(native_.c_str());
  }
  ::close(fd);
}

}  // namespace os

#endif  // !_WIN32
