// What a sweep case may leave behind beyond the heap: open handles and files.
//
// Handles: every case must end with as many open as it started with, counted twice: the files
// and directory searches the platform seam holds (os::fault::openHandles, every platform) and,
// on Linux, the process's file descriptors (/proc/self/fd), which also sees a descriptor opened
// beside the seam.
//
// Files: after a case, the directory may hold only the names of the old and the new model, and
// the leftovers a crash or a failed cleanup may leave: "<name>.tmp" (the save's backup) and
// "<name>.lock" (its lock file) beside a file of either model, which the next save of that file
// takes over, and the folder a library's failed first save made, empty (its next save fills
// it). After a clean save, only the new model's names.
#ifndef MODELDB_TESTS_RELIABILITY_REL_LEFTOVERS_H
#define MODELDB_TESTS_RELIABILITY_REL_LEFTOVERS_H

#include <string>

#include "reliability/harness/rel_scratch.h"

class RelCase;

// The process's open file descriptors on Linux; elsewhere the seam's open handles.
unsigned relOpenDescriptors();

// Counts the handles open when made; check() fails the case (and notes "fd-leak") when a
// different number is open now.
class RelHandleCheck {
 public:
  RelHandleCheck();
  bool check(RelCase& c, std::string const& when) const;

 private:
  unsigned seam_;
  unsigned fds_;
};

// What may stand beside the files of the old and the new model.
enum RelLeftover : unsigned {
  kRelNothingElse = 0,
  kRelStaleTemporary = 1,  // "<name>.tmp" or "<name>.lock" of a file of either model
  kRelEmptyFolder = 2,     // an empty folder of a file of either model
};

// The entries of `now` that are neither in `a` nor in `b`, nor an allowed leftover of theirs;
// "" when none. For messages: "name, name".
std::string relStrays(RelDiskImage const& now, RelDiskImage const& a, RelDiskImage const& b,
                      unsigned allowed);
// Fails the case (and notes "stray") when relStrays finds any.
bool relCheckStrays(RelCase& c, std::string const& when, RelDiskImage const& now,
                    RelDiskImage const& a, RelDiskImage const& b, unsigned allowed);

#endif  // MODELDB_TESTS_RELIABILITY_REL_LEFTOVERS_H
