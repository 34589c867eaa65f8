// os::RecursiveMutex: std::recursive_mutex on POSIX, a heap-held critical section on Windows.
#include "modeldb/platform/os/Lock.h"

#ifdef _WIN32
#include <windows.h>

#include <new>
#endif

namespace os {

#ifdef _WIN32

// Each member forwards to a lock the owning thread may take again, and every successful lock or
// try_lock needs its own unlock. On Windows the section lives from constructor to destructor.
struct RecursiveMutex::Section {
  CRITICAL_SECTION cs;
};

RecursiveMutex::RecursiveMutex() : section_(new Section) {
  InitializeCriticalSection(&section_->cs);
}

RecursiveMutex::~RecursiveMutex() {
  // The section must be deleted before its memory is freed, and no thread may still own it.
  DeleteCriticalSection(&section_->cs);
  delete section_;
}

void RecursiveMutex::lock() OS_NO_THREAD_SAFETY_ANALYSIS { EnterCriticalSection(&section_->cs); }
void RecursiveMutex::unlock() OS_NO_THREAD_SAFETY_ANALYSIS { LeaveCriticalSection(&section_->cs); }
// Never waits: false means another thread owns the lock.
bool RecursiveMutex::try_lock() OS_NO_THREAD_SAFETY_ANALYSIS {
  return TryEnterCriticalSection(&section_->cs) != 0;
}

#else

RecursiveMutex::RecursiveMutex() = default;
RecursiveMutex::~RecursiveMutex() = default;

void RecursiveMutex::lock() OS_NO_THREAD_SAFETY_ANALYSIS { mu_.lock(); }
void RecursiveMutex::unlock() OS_NO_THREAD_SAFETY_ANALYSIS { mu_.unlock(); }
bool RecursiveMutex::try_lock() OS_NO_THREAD_SAFETY_ANALYSIS { return mu_.try_lock(); }

#endif

}  // namespace os
