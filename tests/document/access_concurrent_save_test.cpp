// Savers of one file, one at a time: a second saver waits for the first one's lock and gives up
// with a report naming the file and the lock, touching neither the file nor the first saver's
// backup; a backup that someone else wrote into is never put in place; the byte count of a save
// is what its own handle wrote; and threads saving the same file leave one of their files whole.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Fs.h>

#include "DbDocAccess.h"
#include "DbInit.h"
#include "document/access_support.h"
#include "support/scratch_dir.h"

namespace {

using acctest::exists;
using acctest::put;
using acctest::readAll;
using acctest::writeAll;

class ConcurrentSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbInit();
    base_ = dir_ / "cell";
    file_ = base_ + ".gm";
  }

  // A backed-up access to the model's main file, waiting `waitMillis` for another saver.
  std::unique_ptr<DbBackedUpExternalBufferAccess> Access(
      std::uint32_t waitMillis = DbBackedUpExternalBufferAccess::kDefaultLockWaitMillis) const {
    TestPathDocument doc(base_);
    RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::gmFile);
    auto* backedUp = dynamic_cast<DbBackedUpExternalBufferAccess*>(access.get());
    if (backedUp) access.release();
    std::unique_ptr<DbBackedUpExternalBufferAccess> result(backedUp);
    if (result) result->setLockWait(waitMillis);
    return result;
  }

  TestScratchDir dir_;
  std::string base_;
  std::string file_;
};

TEST_F(ConcurrentSaveTest, ASecondSaverGivesUpNamingTheFileAndTheLockAndTouchesNothing) {
  ASSERT_TRUE(writeAll(file_, "old"));
  auto first = Access();
  ASSERT_TRUE(put(first->outputBuffer(), "first"));

  auto second = Access(50);
  EXPECT_EQ(second->outputBuffer(), nullptr);
  const std::string& why = second->errorText();
  const std::string native = os::toNativePath(file_);
  EXPECT_EQ(why.rfind("lock '" + native + ".lock': held by process ", 0), 0u) << why;
  EXPECT_NE(why.find("writing '" + native + "'"), std::string::npos) << why;
  // Neither using nor removing a backup it did not write gets past the lock.
  EXPECT_FALSE(second->useFileBackup());
  second->removeFileBackup();
  EXPECT_EQ(readAll(file_), "old");
  EXPECT_TRUE(exists(file_ + ".tmp")) << "the first saver's backup was removed";

  ASSERT_TRUE(first->useFileBackup()) << first->errorText();
  EXPECT_EQ(first->backupBytes(), 5u);
  EXPECT_EQ(readAll(file_), "first");
  EXPECT_FALSE(exists(file_ + ".lock")) << "the lock file stays behind";

  ASSERT_TRUE(put(second->outputBuffer(), "second!")) << second->errorText();
  ASSERT_TRUE(second->useFileBackup()) << second->errorText();
  EXPECT_EQ(second->backupBytes(), 7u);
  EXPECT_EQ(readAll(file_), "second!");
}

// A writer that does not take the lock appends to our backup while we write it, or removes it:
// the save must not put foreign bytes in place, nor report success for a file it did not make.
TEST_F(ConcurrentSaveTest, ABackupAnotherWriterChangedIsNeverUsed) {
  ASSERT_TRUE(writeAll(file_, "old"));
  auto access = Access();
  ASSERT_TRUE(put(access->outputBuffer(), "ours"));
  {
    std::unique_ptr<os::File> other = os::File::open(file_ + ".tmp", os::File::kAppend);
    ASSERT_TRUE(other && other->write("theirs", 6) && other->close());
  }
  EXPECT_FALSE(access->useFileBackup());
  EXPECT_NE(access->errorText().find("another writer changed it"), std::string::npos)
      << access->errorText();
  EXPECT_EQ(readAll(file_), "old");
  EXPECT_FALSE(exists(file_ + ".tmp"));

  // Or removes it: a save whose backup is gone did not happen.
  ASSERT_TRUE(put(access->outputBuffer(), "ours again"));
  ASSERT_TRUE(std::filesystem::remove(file_ + ".tmp"));
  EXPECT_FALSE(access->useFileBackup());
  EXPECT_NE(access->errorText().find("the backup is gone"), std::string::npos);
  EXPECT_EQ(readAll(file_), "old");
}

// Regression: the size of a save was read back from the main file after the rename, which may
// be another saver's file by then.
TEST_F(ConcurrentSaveTest, TheBytesOfASaveAreCountedByItsOwnHandle) {
  auto access = Access();
  ASSERT_TRUE(put(access->outputBuffer(), std::string(100000, 'x')));
  ASSERT_TRUE(access->useFileBackup());
  ASSERT_TRUE(writeAll(file_, "replaced by someone right after"));
  EXPECT_EQ(access->backupBytes(), 100000u);
}

// Two threads save different contents of the same file over and over, each through accesses of
// its own; in every round one of them may give up halfway (its access dropped mid-write, as an
// exception would). Every save that reports success wrote all its bytes, and the file is always
// one saver's content, whole.
TEST_F(ConcurrentSaveTest, ThreadsSavingOneFileLeaveOneWholeFile) {
  const std::string contents[2] = {std::string(1 << 20, 'a') + "end of a",
                                   std::string(3 << 19, 'b') + "end of b"};
  std::mt19937 random(20240917u);
  for (int round = 0; round < 20; ++round) {
    const bool abandon = round % 2 == 1;
    const int quitter = static_cast<int>(random() % 2);
    const std::size_t quitAt = random() % contents[quitter].size();
    std::atomic<int> bad{0};
    std::string why[2];
    // Made here: the library's factories are for one thread at a time.
    std::unique_ptr<DbBackedUpExternalBufferAccess> accesses[2] = {Access(), Access()};
    auto saver = [&](int who) {
      std::unique_ptr<DbBackedUpExternalBufferAccess> access = std::move(accesses[who]);
      std::basic_streambuf<char>* sb = access->outputBuffer();
      std::string const& bytes = contents[who];
      if (!sb) {
        why[who] = access->errorText();
        ++bad;
        return;
      }
      if (abandon && who == quitter) {
        put(sb, bytes.substr(0, quitAt));
        return;  // dropped without using the backup
      }
      if (!put(sb, bytes) || !access->useFileBackup()) {
        why[who] = access->errorText();
        ++bad;
        return;
      }
      if (access->backupBytes() != bytes.size()) {
        why[who] = "reported " + std::to_string(access->backupBytes()) + " bytes";
        ++bad;
      }
    };
    std::thread a(saver, 0), b(saver, 1);
    a.join();
    b.join();
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(bad.load(), 0) << why[0] << " | " << why[1];
    const std::string now = readAll(file_);
    if (abandon) {
      EXPECT_TRUE(now == contents[1 - quitter]) << now.size() << " bytes";
    } else {
      EXPECT_TRUE(now == contents[0] || now == contents[1]) << now.size() << " bytes";
    }
  }
}

}  // namespace
