// Allocation failures while loading and saving the sample model: allocation n fails, for every
// n the clean operation makes. Nothing may crash; a load either fails cleanly (reported, or
// std::bad_alloc passed to the caller, with no database left open and nothing leaked) or yields
// the complete model; a save that fails leaves the model in memory and the old or the new file
// on disk. After every case the clean operation works again.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>

#include <modeldb/platform/os/Env.h>
#include <modeldb/platform/os/Fault.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "rel_alloc_hook.h"
#include "reliability/harness/rel_leftovers.h"
#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_subject.h"
#include "reliability/harness/rel_sweeps.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/model/rel_host_model.h"
#include "reliability/model/rel_test_model.h"

namespace {

// Each armed run is reduced to one of these values, and the sweeps judge the case by it: ok must
// give the complete result, failed and threw must leave things as the sweep allows, and other is a
// failure in itself.
enum class Outcome { ok, failed, threw, other };

// MODELDB_REL_OOM_CASE=<n> runs only case n of each sweep (to debug it: break in
// relalloc::onFire).
bool selected(std::uint64_t n) {
  // The variable is read once, at the first call, and compared as text, so "12" selects case 12
  // while "012" selects none. Both sweeps call this before arming, so its own allocations are
  // never the ones made to fail.
  static const std::string only = os::getEnv("MODELDB_REL_OOM_CASE");
  return only.empty() || std::to_string(n) == only;
}

template <class F>
Outcome runArmed(std::uint64_t n, F&& operation) {
  // The catch-all lets no exception past this function, so disarm() is reached on every path. The
  // string building and model comparisons that follow in the sweeps also allocate and must not
  // meet the injected failure.
  Outcome out = Outcome::other;
  relalloc::failAt(n);
  try {
    out = operation() ? Outcome::ok : Outcome::failed;
  } catch (std::bad_alloc const&) {
    out = Outcome::threw;
  } catch (...) {
    out = Outcome::other;
  }
  relalloc::disarm();
  return out;
}

template <class F>
std::uint64_t countAllocations(F&& operation) {
  relalloc::startCounting();
  operation();
  relalloc::disarm();
  return relalloc::counted();
}

// Outcome::other gets no note because both sweeps record it as a failed case instead.
void noteOutcome(RelTally& tally, Outcome o) {
  switch (o) {
    case Outcome::ok: tally.note("absorbed"); break;
    case Outcome::failed: tally.note("reported"); break;
    case Outcome::threw: tally.note("threw"); break;
    case Outcome::other: break;
  }
}

// Returns an empty string when the load fails, so callers can compare the result with an expected
// snapshot without a separate success flag. The subject is dropped on both sides, so the snapshot
// comes from a fresh load.
std::string cleanLoad(RelSubject& s) {
  s.drop();
  std::string error, snap;
  if (s.load(&error)) snap = s.snapshot();
  s.drop();
  return snap;
}

void loadSweep(RelSubject& s, RelScratchDir& dir, RelTally& tally) {
  RelLeakCheck leaks(tally);
  RelStates st;
  if (!relPrepare(s, dir, st)) return;
  ApiErrCapture quiet;
  std::string error;
  s.drop();
  // The count starts from a dropped subject, as each case below does, so that allocation n here
  // corresponds to allocation n there. Numbering is 1-based: a total of 3 gives cases 1, 2 and 3.
  const std::uint64_t total = countAllocations([&] { return s.load(&error); });
  s.drop();
  tally.note("allocations", total);
  for (std::uint64_t n = 1; n <= total; ++n) {
    if (!selected(n)) continue;
    RelCase c(tally, "load, allocation " + std::to_string(n));
    const RelHandleCheck handles;
    s.drop();
    const Outcome o = runArmed(n, [&] { return s.load(&error); });
    noteOutcome(tally, o);
    if (o == Outcome::other) c.fail("an exception other than std::bad_alloc escaped");
    if (o == Outcome::ok && s.snapshot() != st.oldModel) c.fail("the load gave an incomplete model");
    // The residue has to be read before the drop below, which would clear away what the failed
    // load left.
    if (o == Outcome::failed || o == Outcome::threw) {
      const std::string left = s.residue();
      if (!left.empty()) c.fail("the failed load left behind: " + left);
    }
    s.drop();
    handles.check(c, "after the load");
    if (cleanLoad(s) != st.oldModel) c.fail("a clean load after the case fails");
  }
  // Drop first, so that a model still held by the subject is not taken for a leak.
  s.drop();
  leaks.finish("the load sweep");
}

void saveSweep(RelSubject& s, RelScratchDir& dir, RelTally& tally) {
  RelLeakCheck leaks(tally);
  RelStates st;
  if (!relPrepare(s, dir, st)) return;
  ApiErrCapture quiet;
  std::string error;
  s.drop();
  if (!s.makeNew(&error)) {
    ADD_FAILURE() << error;
    return;
  }
  const std::uint64_t total = countAllocations([&] { return s.save(&error); });
  s.drop();
  tally.note("allocations", total);
  for (std::uint64_t n = 1; n <= total; ++n) {
    if (!selected(n)) continue;
    RelCase c(tally, "save, allocation " + std::to_string(n));
    const RelHandleCheck handles;
    // The previous case may have put the new file on disk, so each case starts again from the old
    // image.
    dir.restore(st.oldImage);
    s.drop();
    if (!s.makeNew(&error)) {
      c.fail("cannot make the new model: " + error);
      continue;
    }
    // Taken before arming, so the failure hits only the save and the comparison afterwards has an
    // undisturbed reference.
    const std::string before = s.memory();
    const Outcome o = runArmed(n, [&] { return s.save(&error); });
    noteOutcome(tally, o);
    if (o == Outcome::other) c.fail("an exception other than std::bad_alloc escaped");
    if (o != Outcome::ok && s.memory() != before) c.fail("the failed save changed what is in memory");
    s.drop();
    handles.check(c, "after the save");
    // A save cut short by an exception may leave its temporary for the next save to remove.
    relCheckStrays(c, "after the save", dir.capture(), st.oldImage, st.newImage,
                   kRelStaleTemporary | kRelEmptyFolder);
    // Memory was dropped above, so this shows what the disk holds. After a failed save either
    // model is accepted; after Outcome::ok only st.newLoaded is, and st.oldModel is reported in
    // the second branch.
    const std::string snap = cleanLoad(s);
    if (snap != st.oldModel && snap != st.newLoaded) {
      c.fail(snap.empty() ? "the model no longer loads" : "the model reads back as neither the old nor the new one");
    } else if (o == Outcome::ok && snap != st.newLoaded) {
      c.fail("the save reported success but the old model is on disk");
    }
  }
  s.drop();
  leaks.finish("the save sweep");
}

class OomSweep : public ::testing::Test {
 protected:
  void SetUp() override { os::fault::reset(); }
};

TEST_F(OomSweep, TestWriterLoadFailsCleanlyOrYieldsTheWholeModel) {
  RelScratchDir dir("oom-test-load");
  RelTestSubject subject(dir.path(), RelTestPart::plant, 20000);
  RelTally tally("oom", "test/load");
  loadSweep(subject, dir, tally);
  // Without this check, a sweep that returned early or counted no allocations would pass with
  // nothing tested.
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

TEST_F(OomSweep, TestWriterSaveKeepsTheModelAndAFileThatLoads) {
  RelScratchDir dir("oom-test-save");
  RelTestSubject subject(dir.path(), RelTestPart::plant, 20000);
  RelTally tally("oom", "test/save");
  saveSweep(subject, dir, tally);
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

#if defined(MODELDB_REL_HAVE_HOST)

TEST_F(OomSweep, HostOpenFailsCleanlyOrYieldsTheWholeModel) {
  RelScratchDir dir("oom-host-load");
  RelHostSubject subject(dir.path(), RelHostSubject::Part::plant);
  RelTally tally("oom", "host/open");
  loadSweep(subject, dir, tally);
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

// Runs the same saveSweep as the test subject, through the RelSubject interface, so both are held
// to identical rules.
TEST_F(OomSweep, HostSaveKeepsTheModelTheModelerAndAFileThatLoads) {
  RelScratchDir dir("oom-host-save");
  RelHostSubject subject(dir.path(), RelHostSubject::Part::plant);
  RelTally tally("oom", "host/save");
  saveSweep(subject, dir, tally);
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

#endif  // MODELDB_REL_HAVE_HOST

}  // namespace
