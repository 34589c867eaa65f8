// modeldb/platform/os/Memory.h: madvise where there is one; elsewhere nothing is given back.
#include "modeldb/platform/os/Memory.h"

#include <cstdint>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace os {

// Offers the whole pages inside [p, p + n) to the kernel and returns how far from p the released
// range ends, or 0 when nothing was released.
std::size_t releasePages(void* p, std::size_t n) {
#if defined(_WIN32) || !defined(MADV_DONTNEED)
  (void)p;
  (void)n;
  return 0;
#else
  static const long pageSize = sysconf(_SC_PAGESIZE);
  if (!p || pageSize <= 0) return 0;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  if (n > UINTPTR_MAX - begin) return 0;
  // Rounds inward so bytes sharing an edge page survive: with 4096-byte pages, begin 4100 and n
  // 10000 give 8192 to 12288.
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t last = (begin + n) & ~(page - 1);
  if (first >= last) return 0;
  if (madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) return 0;
  return static_cast<std::size_t>(last - begin);
#endif
}

}  // namespace os
