// The page-cache model of the fault layer: what each kind of power loss leaves of writes, syncs,
// renames, removals and new directories; and the count of open handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "modeldb/platform/os/Fault.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/os/Fs.h"

namespace {

namespace fault = os::fault;
namespace fs = std::filesystem;
using fault::Loss;

// Performs file work under the fault layer's durability tracking, simulates a power loss and
// compares what remains in a scratch directory with what should have survived. The fixture offers
// writes, renames and directory syncs, and a listing that reduces the tree to one comparable
// string. A table pairs pieces of work with the listing expected after two kinds of loss, and one
// parameterized test replays each row. Tracking has to start after the baseline file exists and
// before the work, and a loss ends it. The fault state is shared by the process, so the fixture
// resets it before and after each test.
const std::string kNew(5000, 'N');

class PowerLossTest : public ::testing::Test {
 public:
  void SetUp() override {
    fault::reset();
    // Written with a plain stream and before tracking starts, so the model treats this content as
    // already durable.
    std::ofstream(dir_ / "main", std::ios::binary) << "old";
  }
  void TearDown() override { fault::reset(); }

  // Writes `bytes` to `name` (created or emptied), synced when asked.
  void Write(const std::string& name, const std::string& bytes, bool sync) {
    // Opening truncates, so an existing file loses its old bytes in place. A failed ASSERT in
    // these helpers leaves only the helper; the caller carries on.
    std::unique_ptr<os::File> f = os::File::open(dir_ / name, os::File::kWriteTruncate);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write(bytes.data(), bytes.size()));
    if (sync) {
      ASSERT_TRUE(f->sync());
    }
    // Closing does not make the data durable; without the sync above, the bytes can still be lost.
    ASSERT_TRUE(f->close());
  }
  void Rename(const std::string& from, const std::string& to) {
    // Success is 0 here, unlike the neighbouring calls, which return something true.
    ASSERT_EQ(os::renamePath(dir_ / from, dir_ / to), 0);
  }
  void SyncDir(const std::string& sub = std::string()) {
    ASSERT_TRUE(os::syncDirectory(sub.empty() ? dir_.path() : dir_ / sub));
  }

  // Every entry below the directory, in order: "name=content" (long contents by size, an empty
  // one as "<empty>"), directories as "name/".
  std::string Listing() const {
    std::vector<std::string> out;
    for (auto const& e : fs::recursive_directory_iterator(dir_.path())) {
      // Forward slashes on every platform, so that "lib/f" in the table matches.
      const std::string rel = fs::relative(e.path(), dir_.path()).generic_string();
      if (e.is_directory()) {
        out.push_back(rel + "/");
        continue;
      }
      std::ifstream in(e.path(), std::ios::binary);
      std::string c((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (c.empty()) {
        // An empty file is spelled out, which keeps a name that survived without its data distinct
        // from a missing file.
        c = "<empty>";
      } else if (c == kNew) {
        // Shown only when all 5000 bytes match; a damaged copy of the same length appears as
        // "<5000 bytes>".
        c = "NEW";
      } else if (c.size() > 16) {
        c = "<" + std::to_string(c.size()) + " bytes>";
      }
      out.push_back(rel + "=" + c);
    }
    // Directory iteration has no defined order, so the entries are sorted before they are joined.
    std::sort(out.begin(), out.end());
    std::string s;
    for (const std::string& l : out) s += (s.empty() ? "" : " ") + l;
    return s;
  }

  TestScratchDir dir_;
};

// The work receives the running fixture and calls its public helpers. Loss::none needs no column,
// because the listing taken just before the loss is what it must leave.
struct LossRow {
  const char* name;
  std::function<void(PowerLossTest&)> work;
  const char* unsynced;  // what Loss::unsynced leaves
  const char* dataOnly;  // what Loss::dataOnly leaves
};

class PowerLossRows : public PowerLossTest, public ::testing::WithParamInterface<LossRow> {};

TEST_P(PowerLossRows, EachLossLeavesWhatWasDurable) {
  const LossRow& row = GetParam();
  for (Loss loss : {Loss::none, Loss::unsynced, Loss::dataOnly}) {
    SCOPED_TRACE(fault::lossName(loss));
    // The previous pass left its own result behind, so every loss starts from a rebuilt directory
    // that holds only the baseline file.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    std::ofstream(dir_ / "main", std::ios::binary) << "old";
    // Needed in every pass, since the power loss at the end of the previous one switched tracking
    // off.
    fault::trackDurability();
    row.work(*this);
    const std::string before = Listing();
    fault::powerLoss(loss);
    EXPECT_FALSE(fault::trackingDurability());
    const std::string after = Listing();
    const std::string expected = loss == Loss::none       ? before
                                 : loss == Loss::unsynced ? row.unsynced
                                                          : row.dataOnly;
    EXPECT_EQ(after, expected);
  }
}

// A file's sync makes its bytes durable, a directory's sync makes the names in it durable. The
// first expected listing drops whatever lacks its sync, names and bytes alike; the second keeps
// the names and drops only unsynced bytes.
const LossRow kRows[] = {
    {"written synced renamed and the directory synced",
     [](PowerLossTest& t) {
       t.Write("tmp", kNew, true);
       t.Rename("tmp", "main");
       t.SyncDir();
     },
     "main=NEW", "main=NEW"},
    {"renamed and the directory synced but the data never",
     [](PowerLossTest& t) {
       t.Write("tmp", kNew, false);
       // The directory sync makes the rename durable although the bytes never were, so the old
       // content is gone and main is empty after either loss.
       t.Rename("tmp", "main");
       t.SyncDir();
     },
     "main=<empty>", "main=<empty>"},
    {"synced and renamed but the directory never",
     [](PowerLossTest& t) {
       t.Write("tmp", kNew, true);
       // Without the directory sync the rename is undone, and tmp disappears too because its name
       // was never durable. With only data at risk, the synced bytes survive under the new name.
       t.Rename("tmp", "main");
     },
     "main=old", "main=NEW"},
    {"a new file synced in a directory never synced",
     [](PowerLossTest& t) { t.Write("tmp", kNew, true); },
     "main=old", "main=old tmp=NEW"},
    {"overwritten in place without a sync",
     [](PowerLossTest& t) { t.Write("main", kNew, false); },
     "main=old", "main=<empty>"},
    {"copied over, the directory synced",
     [](PowerLossTest& t) {
       t.Write("tmp", kNew, true);
       t.SyncDir();
       // The copy overwrites main without syncing it, and the directory sync that follows covers
       // names, not bytes. So main falls back to its old content or ends up empty.
       ASSERT_TRUE(os::copyFile(t.dir_ / "tmp", t.dir_ / "main", true));
       t.SyncDir();
     },
     "main=old tmp=NEW", "main=<empty> tmp=NEW"},
    {"a new folder whose file and folder are synced, its parent not",
     [](PowerLossTest& t) {
       ASSERT_TRUE(os::createDirectory(t.dir_ / "lib"));
       t.Write("lib/f", kNew, true);
       // This makes f durable inside lib, but lib's own name belongs to the parent, which is never
       // synced; the whole folder is lost with it.
       t.SyncDir("lib");
     },
     "main=old", "lib/ lib/f=NEW main=old"},
    {"a new folder synced all the way up",
     [](PowerLossTest& t) {
       ASSERT_TRUE(os::createDirectory(t.dir_ / "lib"));
       // Makes the name lib durable while the folder is still empty. The file added afterwards
       // needs only its own sync and that of lib.
       t.SyncDir();
       t.Write("lib/f", kNew, true);
       t.SyncDir("lib");
     },
     "lib/ lib/f=NEW main=old", "lib/ lib/f=NEW main=old"},
};

// GoogleTest accepts only letters, digits and underscores in parameter names, so everything else
// becomes an underscore; rows must still differ after that. The cast matters because isalnum is
// undefined for negative char values.
std::string rowName(const ::testing::TestParamInfo<LossRow>& info) {
  std::string n = info.param.name;
  for (char& c : n) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return n;
}

INSTANTIATE_TEST_SUITE_P(Work, PowerLossRows, ::testing::ValuesIn(kRows), rowName);

TEST_F(PowerLossTest, ARemovalWithoutADirectorySyncIsUndone) {
  fault::trackDurability();
  ASSERT_TRUE(os::deleteFile(dir_ / "main"));
  EXPECT_EQ(Listing(), "");
  fault::powerLoss(Loss::unsynced);
  EXPECT_EQ(Listing(), "main=old");
}

TEST_F(PowerLossTest, TornDataKeepsWhatDidNotChangeAndHalfOfTheRestThenGarbage) {
  fault::trackDurability();
  Write("tmp", kNew, false);
  Rename("tmp", "main");
  SyncDir();
  fault::powerLoss(Loss::tornData);
  std::ifstream in(dir_ / "main", std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(got.size(), kNew.size());
  EXPECT_EQ(got.substr(0, kNew.size() / 2), kNew.substr(0, kNew.size() / 2));
  // The size stays 5000: bytes 0 to 2499 are the new ones, and the remaining 2500 must not contain
  // a single N.
  EXPECT_EQ(got.substr(kNew.size() / 2).find('N'), std::string::npos);
}

TEST_F(PowerLossTest, WithoutTrackingALossChangesNothing) {
  Write("tmp", kNew, false);
  // Tracking was never started, so the loss reports 0 and even the unsynced file keeps its
  // content.
  EXPECT_EQ(fault::powerLoss(Loss::unsynced), 0u);
  EXPECT_EQ(Listing(), "main=old tmp=NEW");
}

TEST_F(PowerLossTest, ResetEndsTracking) {
  fault::trackDurability();
  EXPECT_TRUE(fault::trackingDurability());
  fault::reset();
  EXPECT_FALSE(fault::trackingDurability());
}

TEST_F(PowerLossTest, OpenFilesAndSearchesAreCountedUntilClosed) {
  // Counts are compared with this starting value, so handles already open elsewhere in the process
  // do not matter.
  const unsigned base = fault::openHandles();
  {
    std::unique_ptr<os::File> a = os::File::open(dir_ / "main", os::File::kRead);
    std::unique_ptr<os::File> b = os::File::open(dir_ / "main", os::File::kReadWrite);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(fault::openHandles(), base + 2);
    ASSERT_TRUE(a->close());
    EXPECT_EQ(fault::openHandles(), base + 1);
  }  // b closes with its destructor
  // The file closed explicitly must not be counted down again by its destructor, or the total
  // would fall below the base.
  EXPECT_EQ(fault::openHandles(), base);
  os::FindData entry;
  os::FindHandle h = os::findFirstFile(dir_ / "*", entry);
  ASSERT_NE(h, os::kInvalidFindHandle);
  EXPECT_EQ(fault::openHandles(), base + 1);
  os::findClose(h);
  EXPECT_EQ(fault::openHandles(), base);
  // A failed open must leave the count as it was.
  EXPECT_FALSE(os::File::open(dir_ / "missing", os::File::kRead));
  EXPECT_EQ(fault::openHandles(), base);
}

}  // namespace
