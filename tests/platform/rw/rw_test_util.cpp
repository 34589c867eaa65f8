#include "rw_test_util.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_probing{false};
std::atomic<std::size_t> g_largest{0};
}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RWTEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RWTEST_ASAN 1
#endif

namespace {
void record(std::size_t n) {
  if (g_probing.load(std::memory_order_relaxed)) {
    std::size_t cur = g_largest.load(std::memory_order_relaxed);
    while (n > cur && !g_largest.compare_exchange_weak(cur, n)) {
    }
  }
}
}  // namespace

#ifdef RWTEST_ASAN
// Under ASan the sanitizer's own operator new stays in place (it checks new/delete pairing);
// its allocation hook feeds the probe.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*onMalloc)(const volatile void*, std::size_t), void (*onFree)(const volatile void*));
namespace {
void onMalloc(const volatile void*, std::size_t n) { record(n); }
void onFree(const volatile void*) {}
[[maybe_unused]] const int g_hooks = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}  // namespace
#else
namespace {
void* probedAlloc(std::size_t n) noexcept {
  record(n);
  return std::malloc(n ? n : 1);
}
}  // namespace

// Replaced for the whole test program (every ordinary form, so that allocation and release
// always pair up) so that the probe sees allocations made inside the library too.
void* operator new(std::size_t n) {
  if (void* p = probedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = probedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return probedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return probedAlloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif  // RWTEST_ASAN

namespace rwtest {

std::string bytes(const std::string& hexText) {
  std::string out;
  std::istringstream in(hexText);
  std::string pair;
  while (in >> pair) out += static_cast<char>(std::stoul(pair, nullptr, 16));
  return out;
}

std::string hex(const std::string& raw) {
  std::string out;
  char b[4];
  for (unsigned char c : raw) {
    std::snprintf(b, sizeof b, "%02x", c);
    if (!out.empty()) out += ' ';
    out += b;
  }
  return out;
}

AllocProbe::AllocProbe() {
  g_largest = 0;
  g_probing = true;
}
AllocProbe::~AllocProbe() { g_probing = false; }
std::size_t AllocProbe::largest() const { return g_largest.load(); }

}  // namespace rwtest
