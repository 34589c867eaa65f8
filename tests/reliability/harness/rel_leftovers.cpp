/*
 * Turns what a case leaves open or on disk into a failed RelCase. Handle counts taken at
 * construction are compared with fresh ones in check(), while files are judged from captured
 * images: relStrays() filters out names known to either model, then asks leftoverOf() about the
 * rest.
 */
#include "reliability/harness/rel_leftovers.h"

#include <filesystem>
#include <system_error>

#include <modeldb/platform/os/Fault.h>

#include "reliability/harness/rel_tally.h"

unsigned relOpenDescriptors() {
#if defined(__linux__)
  std::error_code ec;
  unsigned n = 0;
  // The iterator's own descriptor is counted too, but in both counts, so it cancels out of the
  // comparison. An error abandons this count for the seam's.
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
       it.increment(ec))
    ++n;
  if (!ec) return n;
#endif
  return os::fault::openHandles();
}

RelHandleCheck::RelHandleCheck() : seam_(os::fault::openHandles()), fds_(relOpenDescriptors()) {}

bool RelHandleCheck::check(RelCase& c, std::string const& when) const {
  const unsigned seam = os::fault::openHandles();
  const unsigned fds = relOpenDescriptors();
  if (seam == seam_ && fds == fds_) return true;
  c.tally().note("fd-leak");
  // The signed casts keep a drop readable: 3 before and 2 now gives -1.
  c.fail(when + ": " + std::to_string(static_cast<long>(seam) - static_cast<long>(seam_)) +
         " handles of the file seam and " +
         std::to_string(static_cast<long>(fds) - static_cast<long>(fds_)) +
         " file descriptors more open than before the case");
  return false;
}

namespace {

bool leftoverOf(std::string const& name, RelDiskImage const& a, RelDiskImage const& b,
                unsigned allowed) {
  if (allowed & kRelStaleTemporary) {
    for (std::string const suffix : {".tmp", ".lock"}) {
      // A bare ".tmp" has no base name and stays a stray; "m.db.tmp" passes only if "m.db" is in
      // an image.
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string base = name.substr(0, name.size() - suffix.size());
        if (a.count(base) || b.count(base)) return true;
      }
    }
  }
  if ((allowed & kRelEmptyFolder) && !name.empty() && name.back() == '/') {
    for (RelDiskImage const* image : {&a, &b}) {
      for (auto const& f : *image) {
        // The trailing '/' is part of the prefix, so "lib/" matches "lib/x" but not "library/x".
        if (f.first.compare(0, name.size(), name) == 0) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string relStrays(RelDiskImage const& now, RelDiskImage const& a, RelDiskImage const& b,
                      unsigned allowed) {
  std::string out;
  for (auto const& f : now) {
    if (a.count(f.first) || b.count(f.first)) continue;
    if (leftoverOf(f.first, a, b, allowed)) continue;
    out += (out.empty() ? "" : ", ") + f.first;
  }
  return out;
}

bool relCheckStrays(RelCase& c, std::string const& when, RelDiskImage const& now,
                    RelDiskImage const& a, RelDiskImage const& b, unsigned allowed) {
  const std::string strays = relStrays(now, a, b, allowed);
  if (strays.empty()) return true;
  c.tally().note("stray");
  c.fail(when + ": stray files " + strays);
  return false;
}
