// What a power loss right after a successful save leaves: every file the save wrote, and the
// folder a library's first save made.
#include <gtest/gtest.h>

#include <modeldb/platform/os/Fault.h>

#include "host/HostDocuments.h"
#include "host_fixture.h"

namespace {

namespace fault = os::fault;

class HostDurabilityTest : public HostTest {
 protected:
  void TearDown() override {
    fault::reset();
    HostTest::TearDown();
  }
};

// Regression: the first save of a library created its folder without syncing the directory
// that holds it, so a power loss after the save could take the folder and the saved library.
TEST_F(HostDurabilityTest, ALibrarysFirstSaveSurvivesAPowerLoss) {
  DbDatabase& tooling = Create(docs_.tooling);
  hostBuildTooling(tooling);
  const std::vector<HostNodeSummary> before = hostSummarize(tooling);
  fault::trackDurability();
  HostIoResult r;
  ASSERT_TRUE(hostSave(tooling, HostSaveOptions(), r)) << r.text();
  refs_.clear();
  DbDatabaseMgr::the().clear();
  fault::powerLoss(fault::Loss::unsynced);
  std::unique_ptr<DbDatabaseRef> reopened = hostOpen(docs_.tooling, HostLoadOptions(), r);
  ASSERT_TRUE(reopened) << r.text();
  std::string difference;
  EXPECT_TRUE(hostCompare(before, hostSummarize(reopened->database()), &difference)) << difference;
}

}  // namespace
