// Fault injection for tests: make the Nth file operation of a kind fail, once or from then on,
// or "crash" after the Nth operation of any kind (every later operation fails, and the last
// write before the crash may be torn). Counting covers only operations made through platform/os.
// A crash may also be a power loss: with durability tracking on, the seam models the page cache
// (what was written but not yet synced) and powerLoss() takes from the disk what a power failure
// would take.
//
// Tests arm and disarm it around single-threaded work; the counters themselves are guarded, so
// file operations on other threads stay well-defined (but their order is then up to chance).
#ifndef PLATFORM_OS_FAULT_H
#define PLATFORM_OS_FAULT_H

namespace os {
namespace fault {

// mkdir: creating a directory; attrib: changing a file's attributes or permissions; find: each
// step of a directory search (its start and every further entry).
enum class Op { open, read, write, flush, sync, close, rename, remove, copy, mkdir, attrib, find,
                count_ };

// Fails the nth (1-based) operation of kind `op`, counted from this call; with `sticky`, every
// later one too. Several faults may be armed at once.
void failAt(Op op, unsigned nth, bool sticky = false);
// After `nth` operations of any kind (counted from this call), every further operation fails.
// With `tornWrite`, when the first operation past the crash point is a write, it keeps only a
// prefix of its bytes, followed by garbage, and still reports failure.
void crashAfter(unsigned nth, bool tornWrite = false);
// Removes every armed fault, zeroes the counters and ends durability tracking.
void reset();
// Operations of a kind (or of all kinds) seen since the last reset.
unsigned count(Op op);
unsigned countAll();
// True once a crash point has been passed.
bool crashed();

// Called by the os implementation before each operation; false means "fail this one".
bool allow(Op op);
// For writes, right after allow(Op::write) said yes: how many of n bytes may reach the file. It is
// n normally; for a torn write it is fewer and *torn is set: the writer then puts that prefix and
// garbage (garbageByte) in the file and reports failure.
unsigned long allowWriteBytes(unsigned long n, bool* torn);
// The i-th byte of the garbage that follows a torn write's prefix (deterministic, not all zero).
unsigned char garbageByte(unsigned long i);

// ---- Power loss ---------------------------------------------------------------------------------
// While durability is tracked, every change made through the seam is volatile until it is synced:
// a file's data (writes, truncation) until File::sync on it, a directory entry (a file or
// directory created, removed or renamed) until syncDirectory on the directory that holds it.
// Renames of directories are not modelled (only the entry itself moves).

// What a power loss keeps of the volatile changes.
enum class Loss {
  none,      // only the process dies: the system still writes out everything it was handed
  unsynced,  // every volatile change is gone, data and directory entries alike
  dataOnly,  // directory entries and truncations reached the disk, volatile file data did not
  tornData,  // directory entries reached the disk; of each file's volatile bytes the first half
             // did, the rest is garbage
};

// Starts modelling the page cache, dropping any earlier model: what is on disk now is durable.
void trackDurability();
bool trackingDurability();
// Makes the disk hold what `loss` leaves of the changes made since trackDurability, and ends
// tracking. Call once the work has stopped (after a crash point, or after the work finished).
// Returns how many paths it changed. Bypasses the fault counters.
unsigned powerLoss(Loss loss);
const char* lossName(Loss loss);

// Open files and directory searches the seam holds at the moment (on every platform).
unsigned openHandles();

}  // namespace fault
}  // namespace os

#endif  // PLATFORM_OS_FAULT_H
