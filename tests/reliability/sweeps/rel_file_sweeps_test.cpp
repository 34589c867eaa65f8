// Crash points, power losses and I/O errors in every save and load of the sample models, one
// row per storage kind that saves to files and per sweep: a save interrupted anywhere never
// leaves a broken file and never loses the model saved before (nor, once it said it succeeded,
// the new one); a failed load is reported and leaves nothing behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_subject.h"
#include "reliability/harness/rel_sweeps.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/model/rel_host_model.h"
#include "reliability/model/rel_test_model.h"

namespace {

enum class Sweep { crash, ioerrSave, ioerrLoad };

struct SweepRow {
  char const* name;
  Sweep sweep;
  std::function<std::unique_ptr<RelSubject>(std::string const& dir)> subject;
};

std::function<std::unique_ptr<RelSubject>(std::string const&)> testModel(RelTestPart part) {
  return [part](std::string const& dir) { return std::make_unique<RelTestSubject>(dir, part); };
}

#if defined(MODELDB_REL_HAVE_HOST)
std::function<std::unique_ptr<RelSubject>(std::string const&)> hostModel(RelHostSubject::Part part) {
  return [part](std::string const& dir) { return std::make_unique<RelHostSubject>(dir, part); };
}
#endif

class FileSweep : public ::testing::TestWithParam<SweepRow> {};

TEST_P(FileSweep, EveryCaseEndsInALegalOutcome) {
  SweepRow const& row = GetParam();
  RelScratchDir dir(row.sweep == Sweep::crash ? "crash" : "ioerr");
  std::unique_ptr<RelSubject> subject = row.subject(dir.path());
  switch (row.sweep) {
    case Sweep::crash: {
      RelTally tally("crash", subject->name());
      relCrashSweep(*subject, dir, tally);
      EXPECT_GT(tally.cases(), 0u);
      EXPECT_EQ(tally.illegalCount(), 0u);
      break;
    }
    case Sweep::ioerrSave: {
      RelTally tally("ioerr", subject->name() + "/save");
      relIoErrSaveSweep(*subject, dir, tally);
      EXPECT_GT(tally.cases(), 0u);
      EXPECT_EQ(tally.illegalCount(), 0u);
      break;
    }
    case Sweep::ioerrLoad: {
      RelTally tally("ioerr", subject->name() + "/load");
      relIoErrLoadSweep(*subject, dir, tally);
      EXPECT_GT(tally.cases(), 0u);
      EXPECT_EQ(tally.illegalCount(), 0u);
      break;
    }
  }
}

std::vector<SweepRow> rows(bool crash) {
  const Sweep save = crash ? Sweep::crash : Sweep::ioerrSave;
  std::vector<SweepRow> out = {
      {"test_backed_up", save, testModel(RelTestPart::plant)},
      {"test_prototype_directory", save, testModel(RelTestPart::library)},
      {"test_new_prototype_directory", save, testModel(RelTestPart::newLibrary)},
      {"test_specified", save, testModel(RelTestPart::results)},
      {"test_buffer_list_file", save, testModel(RelTestPart::cache)},
  };
  // Loading reads every part, the prototype through the plant's instance managers included,
  // so one row covers it.
  if (!crash) out.push_back({"test_load", Sweep::ioerrLoad, testModel(RelTestPart::plant)});
#if defined(MODELDB_REL_HAVE_HOST)
  // The reference host's sample model, saved and opened as the host does it. Opening the plant
  // loads both libraries through its instances (and the tooling through the resources').
  using Part = RelHostSubject::Part;
  out.push_back({"host_plant", save, hostModel(Part::plant)});
  out.push_back({"host_library", save, hostModel(Part::resources)});
  out.push_back({"host_nested_library", save, hostModel(Part::tooling)});
  out.push_back({"host_new_library", save, hostModel(Part::newLibrary)});
  if (!crash) out.push_back({"host_open", Sweep::ioerrLoad, hostModel(Part::plant)});
#endif
  return out;
}

std::string rowName(::testing::TestParamInfo<SweepRow> const& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(CrashSweep, FileSweep, ::testing::ValuesIn(rows(true)), rowName);
INSTANTIATE_TEST_SUITE_P(IoErrSweep, FileSweep, ::testing::ValuesIn(rows(false)), rowName);

}  // namespace
