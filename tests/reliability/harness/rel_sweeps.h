// The fault sweeps over a subject's save and load, through the platform's file seam
// (os/Fault.h). Every sweep first runs the operation once without faults to count its file
// operations, then once per fault point, and checks each outcome against what may happen:
//
// crash  (save): "crash" after the nth operation (n = 0 .. all of them), five ways: the process
//        dies and the system writes out what it was handed (with and without a torn last write),
//        or the power fails and takes what was not yet durable (everything unsynced; unsynced
//        data only; unsynced data torn), os::fault::Loss. What is in memory is dropped with every
//        file operation still failing. Reopening must then give the old or the new model, the
//        new one whenever the save said it succeeded, and a later save must still work.
// ioerr  (save): fail the nth operation of one kind, once or from then on. The save reports
//        the failure (or, having absorbed it, saved the new model), leaves the model in memory
//        as it was, and the disk holds the old or the new model.
// ioerr  (load): the same faults while loading. The load reports the failure and leaves
//        nothing behind (or, having absorbed it, loaded the complete model), and changes nothing
//        on disk.
//
// After every case: no handle left open and no stray file (rel_leftovers.h); after the clean
// save that follows it, no stale temporary either. Each case runs under a watchdog.
//
// Setup failures (the subject cannot even be prepared) fail the test and stop the sweep.
#ifndef MODELDB_TESTS_RELIABILITY_REL_SWEEPS_H
#define MODELDB_TESTS_RELIABILITY_REL_SWEEPS_H

#include <string>
#include <vector>

#include <modeldb/platform/os/Fault.h>

#include "reliability/harness/rel_scratch.h"

class RelSubject;
class RelTally;

// What a sweep compares against, as prepared by relPrepare.
struct RelStates {
  RelDiskImage oldImage;  // the directory with the old model
  RelDiskImage newImage;  // the directory after a clean save of the new model
  std::string oldModel;   // snapshot of the old model, loaded from oldImage
  std::string newModel;   // snapshot of the new model in memory
  std::string newLoaded;  // snapshot of the new model after a clean save and load
};

// Writes the old model, loads it, makes the new one, saves and loads it cleanly. False (with
// a test failure) when any step fails or a clean round trip changes the new model.
bool relPrepare(RelSubject& subject, RelScratchDir& dir, RelStates& states);

// The kinds of file operation an I/O-error sweep fails.
std::vector<os::fault::Op> relIoErrOps();
char const* relOpName(os::fault::Op op);

void relCrashSweep(RelSubject& subject, RelScratchDir& dir, RelTally& tally);
void relIoErrSaveSweep(RelSubject& subject, RelScratchDir& dir, RelTally& tally);
void relIoErrLoadSweep(RelSubject& subject, RelScratchDir& dir, RelTally& tally);

#endif  // MODELDB_TESTS_RELIABILITY_REL_SWEEPS_H
