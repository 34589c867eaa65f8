// Clang's thread-safety analysis attributes (-Wthread-safety); they expand to nothing elsewhere.
#ifndef PLATFORM_OS_THREADSAFETY_H
#define PLATFORM_OS_THREADSAFETY_H

#if defined(__clang__)
#define OS_TSA(x) __attribute__((x))
#else
#define OS_TSA(x)
#endif

#define OS_CAPABILITY(name) OS_TSA(capability(name))
#define OS_SCOPED_CAPABILITY OS_TSA(scoped_lockable)
#define OS_GUARDED_BY(m) OS_TSA(guarded_by(m))
// Guards what the pointer points to, not the pointer itself.
#define OS_PT_GUARDED_BY(m) OS_TSA(pt_guarded_by(m))
// With no argument the lock meant is the object itself, as on RecursiveMutex::lock().
#define OS_ACQUIRE(...) OS_TSA(acquire_capability(__VA_ARGS__))
#define OS_RELEASE(...) OS_TSA(release_capability(__VA_ARGS__))
// The first argument is the return value that means the lock was taken: true for try_lock().
#define OS_TRY_ACQUIRE(...) OS_TSA(try_acquire_capability(__VA_ARGS__))
#define OS_REQUIRES(...) OS_TSA(requires_capability(__VA_ARGS__))
#define OS_EXCLUDES(...) OS_TSA(locks_excluded(__VA_ARGS__))
// Skips only the function's own body; its callers are still checked.
#define OS_NO_THREAD_SAFETY_ANALYSIS OS_TSA(no_thread_safety_analysis)

#endif  // PLATFORM_OS_THREADSAFETY_H
