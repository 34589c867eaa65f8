/*
 * Routes the global allocation operators through one decision and then to malloc-based helpers.
 * Each operator new first asks shouldFail, which counts the call while the hook is armed and picks
 * the one to refuse; the throwing forms turn a refusal or a null from malloc into std::bad_alloc.
 * The mode, count, target and fired flag are shared atomics set by the arming functions.
 * Over-aligned blocks have their own layout, so they must come back through the aligned deletes.
 */
#include "rel_alloc_hook.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace relalloc {
namespace {

enum Mode : int { kOff = 0, kCounting = 1, kFailing = 2 };

// Constant-initialized, so allocations made during static initialization already find the hook
// off.
std::atomic<int> gMode{kOff};
std::atomic<std::uint64_t> gCount{0};
std::atomic<std::uint64_t> gTarget{0};
std::atomic<bool> gFired{false};

}  // namespace

// Out of line and never inlined away, so that a debugger can stop in it.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void onFire() {
  // The atomic write gives the body an effect, so calls to it are not dropped; it allocates
  // nothing, so it cannot re-enter the hook.
  static std::atomic<int> sink{0};
  sink.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// True when this allocation must fail.
bool shouldFail() {
  const int mode = gMode.load(std::memory_order_relaxed);
  if (mode == kOff) return false;
  // fetch_add returns the old value, so the first allocation after failAt gets n = 1. The refused
  // one is counted too.
  const std::uint64_t n = gCount.fetch_add(1, std::memory_order_relaxed) + 1;
  if (mode == kFailing && n == gTarget.load(std::memory_order_relaxed) &&
      !gFired.exchange(true, std::memory_order_relaxed)) {
    onFire();
    return true;
  }
  return false;
}

// malloc(0) may return null, which the callers would take for exhausted memory.
void* plain(std::size_t n) { return std::malloc(n ? n : 1); }

// Over-aligned blocks keep the malloc'ed address just before the aligned one, so that any
// alignment works on every platform without a platform call.
void* aligned(std::size_t n, std::size_t align) {
  // The slot before the block must itself be aligned for a pointer. With 8-byte pointers, align 64
  // and raw 0x1010: extra is 72, at goes from 0x1018 to 0x1040, and raw is stored at 0x1038.
  if (align < alignof(void*)) align = alignof(void*);
  const std::size_t extra = align + sizeof(void*);
  void* raw = std::malloc((n ? n : 1) + extra);
  if (!raw) return nullptr;
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  at = (at + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
  reinterpret_cast<void**>(at)[-1] = raw;
  return reinterpret_cast<void*>(at);
}

// Null has no slot before it to read.
void freeAligned(void* p) {
  if (p) std::free(static_cast<void**>(p)[-1]);
}

}  // namespace

void startCounting() {
  gFired = false;
  gCount = 0;
  gMode = kCounting;
}

// The mode is set last, once count and target are ready.
void failAt(std::uint64_t nth) {
  gFired = false;
  gCount = 0;
  gTarget = nth;
  gMode = kFailing;
}

// Count and fired flag stay readable afterwards.
void disarm() { gMode = kOff; }
std::uint64_t counted() { return gCount.load(); }
bool fired() { return gFired.load(); }

// The count is kept, so a pause does not shift which allocation fails; a nested Pause restores
// kOff.
Pause::Pause() : mode_(gMode.exchange(kOff)) {}
Pause::~Pause() { gMode = mode_; }

}  // namespace relalloc

using relalloc::aligned;
using relalloc::freeAligned;
using relalloc::plain;
using relalloc::shouldFail;

void* operator new(std::size_t n) {
  if (shouldFail()) throw std::bad_alloc();
  if (void* p = plain(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (shouldFail()) throw std::bad_alloc();
  if (void* p = plain(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::nothrow_t const&) noexcept {
  return shouldFail() ? nullptr : plain(n);
}
void* operator new[](std::size_t n, std::nothrow_t const&) noexcept {
  return shouldFail() ? nullptr : plain(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (shouldFail()) throw std::bad_alloc();
  if (void* p = aligned(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (shouldFail()) throw std::bad_alloc();
  if (void* p = aligned(n, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, std::nothrow_t const&) noexcept {
  return shouldFail() ? nullptr : aligned(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, std::nothrow_t const&) noexcept {
  return shouldFail() ? nullptr : aligned(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { std::free(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { std::free(p); }
// The pointer is not the one malloc returned, so a bare free would be wrong here.
void operator delete(void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { freeAligned(p); }
void operator delete(void* p, std::align_val_t, std::nothrow_t const&) noexcept { freeAligned(p); }
void operator delete[](void* p, std::align_val_t, std::nothrow_t const&) noexcept {
  freeAligned(p);
}
