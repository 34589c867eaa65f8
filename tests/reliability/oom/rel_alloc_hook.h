// A counting allocation hook: this executable replaces the global operator new and delete (every
// form), so that a test can count the allocations of an operation and then make the nth of
// them fail: the throwing forms throw std::bad_alloc, the nothrow forms return null. Disarmed,
// the hook only forwards to malloc and free.
//
// Counting covers every thread; the sweeps arm it around single-threaded work only.
#ifndef MODELDB_TESTS_RELIABILITY_REL_ALLOC_HOOK_H
#define MODELDB_TESTS_RELIABILITY_REL_ALLOC_HOOK_H

#include <cstdint>

namespace relalloc {

// Starts counting allocations from zero, failing none.
void startCounting();
// Fails the nth allocation (1-based) counted from this call, once; later ones succeed.
void failAt(std::uint64_t nth);
// Stops counting and failing.
void disarm();
// Allocations counted since startCounting / failAt.
std::uint64_t counted();
// Whether the armed failure has happened.
bool fired();

// Called at the moment the armed failure happens: a breakpoint there shows who allocated.
void onFire();

// Disarms the hook for its lifetime (and puts the previous state back afterwards), for the
// checking a test does in the middle of an armed operation.
class Pause {
 public:
  Pause();
  ~Pause();
  Pause(Pause const&) = delete;
  Pause& operator=(Pause const&) = delete;

 private:
  int mode_;
};

}  // namespace relalloc

#endif  // MODELDB_TESTS_RELIABILITY_REL_ALLOC_HOOK_H
