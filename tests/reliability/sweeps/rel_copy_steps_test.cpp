// The file copy the prototype directories use (DbManipulateFiles::copyFile, os::copyFile),
// swept step by step: the call, opening the source, creating the target, every read and write,
// the permissions and the close are each a fault point (on Windows the copy is one system call
// and so one point). A failed copy says so, leaves no half-written target (unless removing it
// is what failed) and never touches its source; a crash anywhere leaves the source whole; no
// case leaves a handle open or a stray file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <modeldb/platform/os/Fault.h>
#include <modeldb/platform/os/Fs.h>

#include "DbDocAccess.h"
#include "reliability/harness/rel_leftovers.h"
#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_sweeps.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/harness/rel_watchdog.h"

namespace {

namespace fault = os::fault;

// A source of several read and write chunks, copied over an older target or onto a new name.
class CopyStepSweep : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    source_ = std::string(200000, '\0');
    for (std::size_t i = 0; i < source_.size(); ++i) source_[i] = static_cast<char>(i * 131 + 7);
    before_["results.gmsimperf"] = source_;
    if (overTarget()) before_["copy.gmsimperf"] = "the older copy";
    after_ = before_;
    after_["copy.gmsimperf"] = source_;
  }
  void TearDown() override { fault::reset(); }

  bool overTarget() const { return GetParam(); }
  bool copy() {
    return DbManipulateFiles().copyFile(RWClassicCString(dir_.file("results.gmsimperf")),
                                        RWClassicCString(dir_.file("copy.gmsimperf")));
  }
  // Judges the disk after a copy that said `copied`; `partialTarget` allows any target.
  void judge(RelCase& c, bool copied, bool partialTarget) {
    const RelDiskImage now = dir_.capture();
    auto src = now.find("results.gmsimperf");
    if (src == now.end() || src->second != source_) c.fail("the source was changed");
    auto dst = now.find("copy.gmsimperf");
    if (copied && (dst == now.end() || dst->second != source_))
      c.fail("the copy said it succeeded but the target differs");
    if (!copied && !partialTarget && dst != now.end() && dst->second != before_["copy.gmsimperf"])
      c.fail("a failed copy left a half-written target");
    relCheckStrays(c, "after the copy", now, before_, after_, kRelNothingElse);
  }
  unsigned countOps(std::vector<std::pair<fault::Op, unsigned>>* kinds) {
    dir_.restore(before_);
    fault::reset();
    EXPECT_TRUE(copy());
    const unsigned total = fault::countAll();
    if (kinds) {
      for (fault::Op op : relIoErrOps())
        if (fault::count(op) > 0) kinds->emplace_back(op, fault::count(op));
    }
    fault::reset();
    return total;
  }

  RelScratchDir dir_{"copy"};
  std::string source_;
  RelDiskImage before_, after_;
};

INSTANTIATE_TEST_SUITE_P(Target, CopyStepSweep, ::testing::Bool(),
                         [](::testing::TestParamInfo<bool> const& i) {
                           return i.param ? "OverAnOlderCopy" : "OntoANewName";
                         });

TEST_P(CopyStepSweep, IoErrAtEveryStepIsReportedAndLeavesNoHalfCopy) {
  RelTally tally("ioerr", std::string("copy ") + (overTarget() ? "over a file" : "to a new file"));
  std::vector<std::pair<fault::Op, unsigned>> kinds;
  tally.note("ops", countOps(&kinds));
  RelWatchdog dog;
  dog.calibrate([&] { countOps(nullptr); });
  // The removal of a half-written target only happens after a failure: the third way fails it
  // too.
  enum Way { once, sticky, cleanupToo };
  for (auto const& k : kinds) {
    for (Way way : {once, sticky, cleanupToo}) {
      for (unsigned n = 1; n <= k.second; ++n) {
        RelCase c(tally, std::string(relOpName(k.first)) + " " + std::to_string(n) +
                             (way == once ? " (once)" : way == sticky ? " (and on)" : " (and the removal)"));
        const RelHandleCheck handles;
        dir_.restore(before_);
        fault::reset();
        fault::failAt(k.first, n, way == sticky);
        if (way == cleanupToo) fault::failAt(fault::Op::remove, 1);
        os::setLastError(os::kErrorSuccess);
        bool copied;
        {
          RelWatched watched(dog, c.name());
          copied = copy();
        }
        const std::uint32_t code = os::lastError();
        fault::reset();
        if (!copied && code == os::kErrorSuccess) c.fail("the copy failed without an error code");
        if (copied) tally.note("absorbed");
        judge(c, copied, way == cleanupToo);
        handles.check(c, "after the copy");
      }
    }
  }
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

TEST_P(CopyStepSweep, ACrashAtEveryStepLeavesTheSourceWhole) {
  RelTally tally("crash", std::string("copy ") + (overTarget() ? "over a file" : "to a new file"));
  const unsigned total = countOps(nullptr);
  tally.note("ops", total);
  RelWatchdog dog;
  dog.calibrate([&] { countOps(nullptr); });
  const fault::Loss losses[] = {fault::Loss::none, fault::Loss::unsynced, fault::Loss::tornData};
  for (fault::Loss loss : losses) {
    for (bool torn : {false, true}) {
      if (torn && loss != fault::Loss::none) continue;
      for (unsigned n = 0; n <= total; ++n) {
        RelCase c(tally, "crash after operation " + std::to_string(n) + (torn ? " (torn write)" : "") +
                             " (" + fault::lossName(loss) + ")");
        const RelHandleCheck handles;
        dir_.restore(before_);
        fault::reset();
        fault::trackDurability();
        fault::crashAfter(n, torn);
        bool copied;
        {
          RelWatched watched(dog, c.name());
          copied = copy();
        }
        fault::powerLoss(loss);
        fault::reset();
        if (loss != fault::Loss::none) tally.note("power-loss");
        // A copy promises nothing about durability: after a power loss or a crash the target
        // may hold anything, but the source is whole and nothing else is there.
        judge(c, copied && loss == fault::Loss::none, true);
        handles.check(c, "after the copy");
      }
    }
  }
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

}  // namespace
