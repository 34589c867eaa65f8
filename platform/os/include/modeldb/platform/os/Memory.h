// Handing memory that a program still owns, but will not read again, back to the system.
#ifndef PLATFORM_OS_MEMORY_H
#define PLATFORM_OS_MEMORY_H

#include <cstddef>

namespace os {

// Gives the system back the whole pages inside [p, p + n): they stop counting in the resident
// set, stay allocated, and may read as zero afterwards. REQUIRES: the caller owns the range and
// reads none of it again before writing it. Returns the bytes from p to the end of the last
// page given back (n itself at most), 0 when nothing was: a range without a whole page, or a
// system that cannot (Windows keeps every page).
std::size_t releasePages(void* p, std::size_t n);

}  // namespace os

#endif  // PLATFORM_OS_MEMORY_H
