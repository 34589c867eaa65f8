// The replaced allocation functions. They live in a translation unit of their own: where the
// compiler sees a replacement inlined into the caller, it takes the block header in front of
// each allocation for an access out of the object's bounds, and malloc paired with a delete
// expression for a mismatch.
#include "HeapCount.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::int64_t> liveBytes{0};

// Every block carries its size in a header in front of it, so that a release subtracts exactly
// what its allocation added (temporary tables freed during growth do not count). The header
// keeps the alignment of the largest fundamental type; over-aligned requests keep the address
// malloc gave just before the aligned block.
constexpr std::size_t kHeader = alignof(std::max_align_t);

struct Header {
  std::size_t bytes;
  void* raw;
};
static_assert(sizeof(Header) <= kHeader, "the header fits its slot");

void* countedAlloc(std::size_t n, std::size_t align = kHeader) noexcept {
  if (align < kHeader) align = kHeader;
  void* raw = std::malloc(n + align + kHeader);
  if (!raw) return nullptr;
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + kHeader;
  at = (at + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1);
  Header* h = reinterpret_cast<Header*>(at - kHeader);
  h->bytes = n;
  h->raw = raw;
  liveBytes.fetch_add(static_cast<std::int64_t>(n), std::memory_order_relaxed);
  return reinterpret_cast<void*>(at);
}

void countedFree(void* p) noexcept {
  if (!p) return;
  Header* h = reinterpret_cast<Header*>(static_cast<char*>(p) - kHeader);
  liveBytes.fetch_sub(static_cast<std::int64_t>(h->bytes), std::memory_order_relaxed);
  std::free(h->raw);
}

void* countedOrThrow(std::size_t n, std::size_t align = kHeader) {
  if (void* p = countedAlloc(n, align)) return p;
  throw std::bad_alloc();
}

}  // namespace

std::int64_t bench::heapBytesInUse() { return liveBytes.load(std::memory_order_relaxed); }

void* operator new(std::size_t n) { return countedOrThrow(n); }
void* operator new[](std::size_t n) { return countedOrThrow(n); }
void* operator new(std::size_t n, std::nothrow_t const&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, std::nothrow_t const&) noexcept { return countedAlloc(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  return countedOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
  return countedOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, std::align_val_t a, std::nothrow_t const&) noexcept {
  return countedAlloc(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, std::nothrow_t const&) noexcept {
  return countedAlloc(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, std::nothrow_t const&) noexcept { countedFree(p); }
void operator delete[](void* p, std::nothrow_t const&) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { countedFree(p); }
void operator delete(void* p, std::align_val_t, std::nothrow_t const&) noexcept {
  countedFree(p);
}
void operator delete[](void* p, std::align_val_t, std::nothrow_t const&) noexcept {
  countedFree(p);
}
