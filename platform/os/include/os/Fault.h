// Fault injection for tests: make the Nth file operation of a kind fail, once or from then on,
// or "crash" after the Nth operation of any kind (every later operation fails, and the last
// write before the crash may be torn). Counting covers only operations made through platform/os.
//
// Not thread-safe by design: tests arm and disarm it around single-threaded work.
#ifndef PLATFORM_OS_FAULT_H
#define PLATFORM_OS_FAULT_H

namespace os {
namespace fault {

enum class Op { open, read, write, flush, sync, close, rename, remove, copy, count_ };

// Fails the nth (1-based) operation of kind `op` from now on; with `sticky`, every later one too.
void failAt(Op op, unsigned nth, bool sticky = false);
// After `nth` operations of any kind, every further operation fails. With `tornWrite`, a write
// that crosses the crash point keeps only a prefix of its bytes, followed by garbage.
void crashAfter(unsigned nth, bool tornWrite = false);
// Removes every armed fault and zeroes the counters.
void reset();
// Operations of a kind (or of all kinds) seen since the last reset.
unsigned count(Op op);
unsigned countAll();
// True once a crash point has been passed.
bool crashed();

// Called by the os implementation before each operation; false means "fail this one".
bool allow(Op op);
// For writes: how many of n bytes may reach the file (n normally; fewer for a torn write).
unsigned long allowWriteBytes(unsigned long n, bool* torn);

}  // namespace fault
}  // namespace os

#endif  // PLATFORM_OS_FAULT_H
