// os::RecursiveMutex: a lock the holding thread may take again (a critical section on Windows),
// and its scoped guard. Annotated for clang's -Wthread-safety, which does not model re-entry:
// a function that takes the lock again while it holds it opts out (OS_NO_THREAD_SAFETY_ANALYSIS).
//
// os::FileLock: an advisory lock that lets one cooperating writer at a time, in any process or
// thread, work on a file.
#ifndef PLATFORM_OS_LOCK_H
#define PLATFORM_OS_LOCK_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "modeldb/platform/os/ThreadSafety.h"

#ifndef _WIN32
#include <mutex>
#endif

namespace os {

class OS_CAPABILITY("mutex") RecursiveMutex {
 public:
  // Throws std::bad_alloc (Windows: the critical section lives on the heap) or std::system_error
  // when the system cannot provide a lock.
  RecursiveMutex();
  // REQUIRES: not held by any thread.
  ~RecursiveMutex();
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  // Blocks until this thread holds the lock; a thread that holds it already takes it once more.
  void lock() OS_ACQUIRE();
  // REQUIRES: held by this thread; each lock() or successful try_lock() needs one unlock().
  void unlock() OS_RELEASE();
  // Takes the lock if that needs no waiting.
  bool try_lock() OS_TRY_ACQUIRE(true);

 private:
#ifdef _WIN32
  struct Section;
  Section* section_;  // owned: the CRITICAL_SECTION
#else
  std::recursive_mutex mu_;
#endif
};

// Holds `m` for the guard's lifetime.
class OS_SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& m) OS_ACQUIRE(m) : m_(m) { m_.lock(); }
  ~RecursiveMutexLock() OS_RELEASE() { m_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& m_;
};

// The advisory lock of one file, held on the lock file "<file>.lock" beside it (flock on POSIX,
// LockFileEx on Windows): every holder, in this process or another, has its own open lock file,
// so threads exclude each other as processes do. The holder's process id is written into the lock
// file for whoever waits. The lock goes with its holder: released by the destructor, or by the
// system when the process dies; the lock file is removed on release (on Windows when the last
// handle closes), and one left behind by a process that died is taken over by the next holder.
//
// Opening the lock file counts as Op::open for fault injection, removing it as Op::remove (a
// failed removal only leaves the lock file behind).
class FileLock {
 public:
  // Takes the lock of `path`, waiting up to waitMillis for another holder to let go. Null on
  // failure, with *err (when given) naming the lock file and the holder:
  // "lock '<path>.lock': held by process 1234 (another save of '<path>'); gave up after 30000 ms".
  // A link or anything but a regular file at the lock file's path is refused, never followed.
  static std::unique_ptr<FileLock> acquire(const std::string& path, std::uint32_t waitMillis,
                                           std::string* err = nullptr);
  // Releases the lock (and removes the lock file). Allocates nothing and never throws.
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The lock file, "<path>.lock".
  const std::string& lockPath() const { return lockPath_; }
  static std::string lockPathOf(const std::string& path) { return path + ".lock"; }

 private:
  FileLock(std::string lockPath, std::string native, std::intptr_t handle)
      : lockPath_(std::move(lockPath)), native_(std::move(native)), handle_(handle) {}

  std::string lockPath_;
  std::string native_;    // lockPath_ as the system wants it: releasing allocates nothing
  std::intptr_t handle_;  // fd on POSIX, HANDLE on Windows
};

}  // namespace os

#endif  // PLATFORM_OS_LOCK_H
