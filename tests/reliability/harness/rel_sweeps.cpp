#include "reliability/harness/rel_sweeps.h"

#include <gtest/gtest.h>

#include <sstream>

#include <modeldb/platform/tools/ApiErr.h>

#include "reliability/harness/rel_leftovers.h"
#include "reliability/harness/rel_subject.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/harness/rel_watchdog.h"

namespace fault = os::fault;

namespace {

// Keeps a case's error reports off the console; they are expected by the hundred.
struct Quiet {
  ApiErrCapture capture;
};

std::string caseName(char const* what, unsigned n, char const* mode) {
  std::ostringstream s;
  s << what << " " << n << (mode[0] ? " (" : "") << mode << (mode[0] ? ")" : "");
  return s.str();
}

// Loads the model with no fault armed; "" with `error` set when it does not load.
std::string cleanLoad(RelSubject& s, std::string* error) {
  fault::reset();
  s.drop();
  std::string snap;
  if (s.load(error)) snap = s.snapshot();
  s.drop();
  return snap;
}

// After a case: a clean save of the new model must work and read back as the new model, so
// that no leftover of the case (a stale backup, a read-only file) blocks the next save.
void checkRecovery(RelSubject& s, RelStates const& st, RelCase& c, RelScratchDir const& dir) {
  fault::reset();
  std::string error;
  s.drop();
  if (!s.makeNew(&error)) {
    c.fail("the new model cannot be made again: " + error);
    return;
  }
  if (!s.save(&error)) {
    c.fail("a clean save after the case fails: " + error + "; on disk: " +
           relDescribe(dir.capture()));
    s.drop();
    return;
  }
  s.drop();
  // The clean save removed whatever stale temporary the case left.
  relCheckStrays(c, "after a clean save", dir.capture(), st.newImage, st.newImage, kRelNothingElse);
  const std::string snap = cleanLoad(s, &error);
  if (snap != st.newLoaded) {
    c.fail("after a clean save the model reads back " +
           (snap.empty() ? "as nothing (" + error + ")" : std::string("wrongly")));
  }
}

// Calibrates `dog` on a clean save of the new model over the old one.
void calibrateOnSave(RelWatchdog& dog, RelSubject& s, RelStates const& st, RelScratchDir& dir) {
  std::string error;
  dog.calibrate([&] {
    fault::reset();
    dir.restore(st.oldImage);
    s.drop();
    if (s.makeNew(&error)) s.save(&error);
    s.drop();
  });
  dir.restore(st.oldImage);
}

// Judges what the disk holds after a save that reported `saved`.
void judgeDisk(RelSubject& s, RelStates const& st, RelScratchDir& dir, RelCase& c, bool saved) {
  std::string error;
  const std::string snap = cleanLoad(s, &error);
  if (snap.empty()) {
    c.fail("the model no longer loads: " + error + "; on disk: " + relDescribe(dir.capture()));
  } else if (snap != st.oldModel && snap != st.newLoaded) {
    c.fail("the model reads back as neither the old nor the new one");
  } else if (saved && snap != st.newLoaded) {
    c.fail("the save reported success but the old model is on disk");
  } else {
    c.tally().note(snap == st.newLoaded ? "new" : "old");
  }
}

}  // namespace

bool relPrepare(RelSubject& s, RelScratchDir& dir, RelStates& st) {
  fault::reset();
  Quiet quiet;
  std::string error;
  s.drop();
  dir.restore(RelDiskImage());
  if (!s.writeOld(&error)) {
    ADD_FAILURE() << s.name() << ": cannot write the old model: " << error;
    return false;
  }
  s.drop();
  st.oldImage = dir.capture();
  st.oldModel = cleanLoad(s, &error);
  if (st.oldModel.empty()) {
    ADD_FAILURE() << s.name() << ": the old model does not load: " << error;
    return false;
  }
  if (!s.makeNew(&error)) {
    ADD_FAILURE() << s.name() << ": cannot make the new model: " << error;
    return false;
  }
  st.newModel = s.snapshot();
  if (!s.save(&error)) {
    ADD_FAILURE() << s.name() << ": a clean save fails: " << error;
    return false;
  }
  s.drop();
  st.newImage = dir.capture();
  st.newLoaded = cleanLoad(s, &error);
  if (st.newLoaded.empty()) {
    ADD_FAILURE() << s.name() << ": the new model does not load: " << error;
    return false;
  }
  if (st.newLoaded != st.newModel) {
    ADD_FAILURE() << s.name() << ": the new model reads back differently from how it was saved";
    return false;
  }
  if (st.newLoaded == st.oldModel) {
    ADD_FAILURE() << s.name() << ": the old and the new model cannot be told apart";
    return false;
  }
  dir.restore(st.oldImage);
  return true;
}

std::vector<fault::Op> relIoErrOps() {
  using fault::Op;
  return {Op::open,   Op::read,   Op::write, Op::flush, Op::sync,   Op::close,
          Op::rename, Op::remove, Op::copy,  Op::mkdir, Op::attrib, Op::find};
}

namespace {

// The I/O operations the run since the last fault::reset() went through, each with how often.
std::vector<std::pair<fault::Op, unsigned>> faultPointsSeen() {
  std::vector<std::pair<fault::Op, unsigned>> counts;
  for (fault::Op op : relIoErrOps()) {
    if (fault::count(op) > 0) counts.emplace_back(op, fault::count(op));
  }
  return counts;
}

// run(case, op, n, sticky) for each fault point the run went through: its n-th call of op
// failing once, and failing from there on.
template <class Run>
void forEachFaultPoint(const std::vector<std::pair<fault::Op, unsigned>>& counts, RelTally& tally,
                       Run run) {
  for (auto const& c : counts) {
    for (bool sticky : {false, true}) {
      for (unsigned n = 1; n <= c.second; ++n) {
        RelCase k(tally, caseName(relOpName(c.first), n, sticky ? "and on" : "once"));
        run(k, c.first, n, sticky);
      }
    }
  }
}

}  // namespace

char const* relOpName(fault::Op op) {
  switch (op) {
    case fault::Op::open: return "open";
    case fault::Op::read: return "read";
    case fault::Op::write: return "write";
    case fault::Op::flush: return "flush";
    case fault::Op::sync: return "sync";
    case fault::Op::close: return "close";
    case fault::Op::rename: return "rename";
    case fault::Op::remove: return "remove";
    case fault::Op::copy: return "copy";
    case fault::Op::mkdir: return "mkdir";
    case fault::Op::attrib: return "attrib";
    case fault::Op::find: return "find";
    case fault::Op::count_: break;
  }
  return "?";
}

namespace {

// How a crash point ends: the process dies (the system keeps what it was handed), perhaps in
// the middle of a write, or the power fails and takes what was not yet durable.
struct CrashWay {
  bool tornWrite;
  fault::Loss loss;
  char const* label;
};

const CrashWay kCrashWays[] = {
    {false, fault::Loss::none, ""},
    {true, fault::Loss::none, "torn write"},
    {false, fault::Loss::unsynced, "power loss, unsynced dropped"},
    {false, fault::Loss::dataOnly, "power loss, unsynced data dropped"},
    {false, fault::Loss::tornData, "power loss, unsynced data torn"},
};

}  // namespace

void relCrashSweep(RelSubject& s, RelScratchDir& dir, RelTally& tally) {
  RelLeakCheck leaks(tally);
  RelStates st;
  if (!relPrepare(s, dir, st)) return;
  Quiet quiet;
  std::string error;

  // The file operations of one clean save.
  s.drop();
  if (!s.makeNew(&error)) return;
  fault::reset();
  const bool cleanSaved = s.save(&error);
  const unsigned total = fault::countAll();
  s.drop();
  if (!cleanSaved || total == 0) {
    ADD_FAILURE() << s.name() << ": the clean save " << (cleanSaved ? "did no file operation"
                                                                     : "failed: " + error);
    return;
  }
  fault::reset();
  tally.note("ops", total);
  RelWatchdog dog;
  calibrateOnSave(dog, s, st, dir);

  // Crash point `total` is the end of a save that finished: only a power loss can hurt it.
  for (CrashWay const& way : kCrashWays) {
    for (unsigned n = 0; n <= total; ++n) {
      if (n == total && way.loss == fault::Loss::none && way.tornWrite) continue;
      RelCase c(tally, caseName("crash after operation", n, way.label));
      const RelHandleCheck handles;
      dir.restore(st.oldImage);
      s.drop();
      if (!s.makeNew(&error)) {
        c.fail("cannot make the new model: " + error);
        continue;
      }
      fault::reset();
      fault::trackDurability();
      fault::crashAfter(n, way.tornWrite);
      bool saved;
      {
        RelWatched watched(dog, s.name() + ": " + c.name());
        saved = s.save(&error);
        s.drop();  // the process dies here: nothing more reaches the disk
      }
      const bool crashed = fault::crashed();
      fault::powerLoss(way.loss);
      fault::reset();
      if (!crashed) tally.note("no-crash");
      if (way.loss != fault::Loss::none) tally.note("power-loss");
      judgeDisk(s, st, dir, c, saved);
      relCheckStrays(c, "after the crash", dir.capture(), st.oldImage, st.newImage,
                     kRelStaleTemporary | kRelEmptyFolder);
      handles.check(c, "after the crash");
      if (!c.failed()) checkRecovery(s, st, c, dir);
      if (!c.failed()) handles.check(c, "after the clean save");
    }
  }
  fault::reset();
  s.drop();
  leaks.finish("the crash sweep");
}

void relIoErrSaveSweep(RelSubject& s, RelScratchDir& dir, RelTally& tally) {
  RelLeakCheck leaks(tally);
  RelStates st;
  if (!relPrepare(s, dir, st)) return;
  Quiet quiet;
  std::string error;

  s.drop();
  if (!s.makeNew(&error)) return;
  fault::reset();
  s.save(&error);
  const std::vector<std::pair<fault::Op, unsigned>> counts = faultPointsSeen();
  fault::reset();
  s.drop();
  RelWatchdog dog;
  calibrateOnSave(dog, s, st, dir);

  forEachFaultPoint(counts, tally, [&](RelCase& k, fault::Op op, unsigned n, bool sticky) {
    const RelHandleCheck handles;
    dir.restore(st.oldImage);
    s.drop();
    if (!s.makeNew(&error)) {
      k.fail("cannot make the new model: " + error);
      return;
    }
    const std::string before = s.memory();
    const std::string model = s.snapshot();
    const unsigned long reports = ApiErrStream::reportCount();
    fault::reset();
    fault::failAt(op, n, sticky);
    error.clear();
    bool saved;
    {
      RelWatched watched(dog, s.name() + ": " + k.name());
      saved = s.save(&error);
    }
    fault::reset();
    if (!saved && error.empty() && ApiErrStream::reportCount() == reports)
      k.fail("the save failed without saying why");
    if (!saved && s.memory() != before) k.fail("the failed save changed what is in memory");
    if (saved && s.snapshot() != model) k.fail("the save changed the model in memory");
    if (saved) tally.note("absorbed");
    s.drop();
    handles.check(k, "after the save");
    // Only a failed removal may leave the save's temporary behind; a failed first save
    // of a library may leave the folder it made, empty, for the next save.
    relCheckStrays(k, "after the save", dir.capture(), st.oldImage, st.newImage,
                   kRelEmptyFolder | (op == fault::Op::remove ? kRelStaleTemporary : 0u));
    judgeDisk(s, st, dir, k, saved);
    if (!k.failed()) checkRecovery(s, st, k, dir);
    if (!k.failed()) handles.check(k, "after the clean save");
  });
  fault::reset();
  s.drop();
  leaks.finish("the save sweep");
}

void relIoErrLoadSweep(RelSubject& s, RelScratchDir& dir, RelTally& tally) {
  RelLeakCheck leaks(tally);
  RelStates st;
  if (!relPrepare(s, dir, st)) return;
  Quiet quiet;
  std::string error;

  dir.restore(st.oldImage);
  s.drop();
  fault::reset();
  s.load(&error);
  const std::vector<std::pair<fault::Op, unsigned>> counts = faultPointsSeen();
  fault::reset();
  s.drop();
  RelWatchdog dog;
  dog.calibrate([&] { cleanLoad(s, &error); });

  forEachFaultPoint(counts, tally, [&](RelCase& k, fault::Op op, unsigned n, bool sticky) {
    const RelHandleCheck handles;
    s.drop();
    const unsigned long reports = ApiErrStream::reportCount();
    fault::reset();
    fault::failAt(op, n, sticky);
    error.clear();
    bool loaded;
    {
      RelWatched watched(dog, s.name() + ": " + k.name());
      loaded = s.load(&error);
    }
    fault::reset();
    if (loaded) {
      tally.note("absorbed");
      if (s.snapshot() != st.oldModel) k.fail("the load gave a wrong model");
    } else {
      if (error.empty() && ApiErrStream::reportCount() == reports)
        k.fail("the load failed without saying why");
      const std::string left = s.residue();
      if (!left.empty()) k.fail("the failed load left behind: " + left);
    }
    s.drop();
    handles.check(k, "after the load");
    if (dir.capture() != st.oldImage) k.fail("the load changed what is on disk");
    // Nothing of the failed load may spoil the next one.
    if (cleanLoad(s, &error) != st.oldModel) k.fail("a clean load after the case fails: " + error);
  });
  fault::reset();
  s.drop();
  leaks.finish("the load sweep");
}
