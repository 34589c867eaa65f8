// Crash points and I/O errors in every save and load of the sample model, one row per storage
// kind that saves to files: a save interrupted anywhere never leaves a broken file and never
// loses the model saved before; a failed load is reported and leaves nothing behind.
#include <gtest/gtest.h>

#include <string>

#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_sweeps.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/model/rel_host_model.h"
#include "reliability/model/rel_test_model.h"

namespace {

std::string rowName(::testing::TestParamInfo<RelTestPart> const& info) {
  std::string n = relTestPartName(info.param);
  for (char& c : n) {
    if (c == '-') c = '_';
  }
  return n;
}

class TestWriterCrashSweep : public ::testing::TestWithParam<RelTestPart> {};

TEST_P(TestWriterCrashSweep, ReopensTheOldOrTheNewModelAfterACrashAtEveryPoint) {
  RelScratchDir dir("crash");
  RelTestSubject subject(dir.path(), GetParam());
  RelTally tally("crash", subject.name());
  relCrashSweep(subject, dir, tally);
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

class TestWriterIoErrSweep : public ::testing::TestWithParam<RelTestPart> {};

TEST_P(TestWriterIoErrSweep, AFailedSaveIsReportedAndKeepsTheModelAndTheFile) {
  RelScratchDir dir("ioerr-save");
  RelTestSubject subject(dir.path(), GetParam());
  RelTally tally("ioerr", subject.name() + "/save");
  relIoErrSaveSweep(subject, dir, tally);
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

// Loading reads every part, the prototype through the plant's instance managers included, so
// one row covers it.
TEST(TestWriterIoErrSweep, AFailedLoadIsReportedAndLeavesNothingBehind) {
  RelScratchDir dir("ioerr-load");
  RelTestSubject subject(dir.path(), RelTestPart::plant);
  RelTally tally("ioerr", "test/load");
  relIoErrLoadSweep(subject, dir, tally);
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

const RelTestPart kParts[] = {RelTestPart::plant, RelTestPart::library, RelTestPart::results,
                              RelTestPart::cache};

INSTANTIATE_TEST_SUITE_P(Kinds, TestWriterCrashSweep, ::testing::ValuesIn(kParts), rowName);
INSTANTIATE_TEST_SUITE_P(Kinds, TestWriterIoErrSweep, ::testing::ValuesIn(kParts), rowName);

#if defined(MODELDB_REL_HAVE_HOST)

// The reference host's sample model, saved and opened as the host does it.
using HostPart = RelHostSubject::Part;

std::string hostRowName(::testing::TestParamInfo<HostPart> const& info) {
  switch (info.param) {
    case HostPart::plant: return "plant";
    case HostPart::resources: return "library";
    case HostPart::tooling: return "nested_library";
  }
  return "unknown";
}

class HostCrashSweep : public ::testing::TestWithParam<HostPart> {};

TEST_P(HostCrashSweep, ReopensTheOldOrTheNewModelAfterACrashAtEveryPoint) {
  RelScratchDir dir("host-crash");
  RelHostSubject subject(dir.path(), GetParam());
  RelTally tally("crash", subject.name());
  relCrashSweep(subject, dir, tally);
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

class HostIoErrSweep : public ::testing::TestWithParam<HostPart> {};

TEST_P(HostIoErrSweep, AFailedSaveIsReportedAndKeepsTheModelTheModelerAndTheFile) {
  RelScratchDir dir("host-ioerr-save");
  RelHostSubject subject(dir.path(), GetParam());
  RelTally tally("ioerr", subject.name() + "/save");
  relIoErrSaveSweep(subject, dir, tally);
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

// Opening the plant loads both libraries through its instances (and the tooling through the
// resources' instances).
TEST(HostIoErrSweep, AFailedOpenIsReportedAndLeavesNoDatabaseOpen) {
  RelScratchDir dir("host-ioerr-load");
  RelHostSubject subject(dir.path(), HostPart::plant);
  RelTally tally("ioerr", "host/open");
  relIoErrLoadSweep(subject, dir, tally);
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

const HostPart kHostParts[] = {HostPart::plant, HostPart::resources, HostPart::tooling};

INSTANTIATE_TEST_SUITE_P(Parts, HostCrashSweep, ::testing::ValuesIn(kHostParts), hostRowName);
INSTANTIATE_TEST_SUITE_P(Parts, HostIoErrSweep, ::testing::ValuesIn(kHostParts), hostRowName);

#endif  // MODELDB_REL_HAVE_HOST

}  // namespace
