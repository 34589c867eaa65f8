// os::RecursiveMutex: a lock the holding thread may take again (a critical section on Windows),
// and its scoped guard. Annotated for clang's -Wthread-safety, which does not model re-entry:
// a function that takes the lock again while it holds it opts out (OS_NO_THREAD_SAFETY_ANALYSIS).
#ifndef PLATFORM_OS_LOCK_H
#define PLATFORM_OS_LOCK_H

#include "os/ThreadSafety.h"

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

}  // namespace os

#endif  // PLATFORM_OS_LOCK_H
