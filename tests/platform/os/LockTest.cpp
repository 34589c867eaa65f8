// os::FileLock: one holder at a time per file, across threads as across processes; a waiter that
// gives up names the lock file and its holder; a lock file left behind is taken over; a link at
// the lock file's path is never followed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "support/scratch_dir.h"
#include "modeldb/platform/os/Env.h"
#include "modeldb/platform/os/Fault.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/os/Lock.h"

namespace {

using os::FileLock;

class FileLockTest : public ::testing::Test {
 protected:
  void TearDown() override { os::fault::reset(); }

  static long Pid() {
#ifdef _WIN32
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
  }
  bool LockFileThere() const { return std::filesystem::exists(file_ + ".lock"); }

  TestScratchDir dir_;
  const std::string file_ = dir_ / "plant.gm";
  std::string err_;
};

TEST_F(FileLockTest, ASecondHolderWaitsThenGivesUpNamingTheLockAndItsHolder) {
  std::unique_ptr<FileLock> first = FileLock::acquire(file_, 0, &err_);
  ASSERT_TRUE(first) << err_;
  EXPECT_EQ(first->lockPath(), file_ + ".lock");
  EXPECT_TRUE(LockFileThere());

  const std::int64_t start = os::nowNanos();
  EXPECT_FALSE(FileLock::acquire(file_, 100, &err_));
  EXPECT_GE(os::nowNanos() - start, 100 * 1000000LL) << "it did not wait";
  EXPECT_EQ(err_.rfind("lock '" + file_ + ".lock': held by process " + std::to_string(Pid()), 0),
            0u)
      << err_;
  EXPECT_NE(err_.find("writing '" + file_ + "'"), std::string::npos) << err_;
  EXPECT_NE(err_.find("100 ms"), std::string::npos) << err_;

  first.reset();
#ifndef _WIN32
  EXPECT_FALSE(LockFileThere()) << "the holder removes its lock file";
#endif
  EXPECT_TRUE(FileLock::acquire(file_, 0, &err_)) << err_;
}

TEST_F(FileLockTest, AWaiterTakesTheLockOnceItsHolderLetsGo) {
  std::unique_ptr<FileLock> first = FileLock::acquire(file_, 0, &err_);
  ASSERT_TRUE(first);
  std::thread letGo([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.reset();
  });
  std::string err;
  std::unique_ptr<FileLock> second = FileLock::acquire(file_, 10000, &err);
  letGo.join();
  EXPECT_TRUE(second) << err;
}

// Many threads, each with its own lock of the same file: never two inside at once.
TEST_F(FileLockTest, HoldersExcludeEachOther) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> failures{0};
  int counter = 0;  // guarded by the file lock alone
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        std::unique_ptr<FileLock> lock = FileLock::acquire(file_, 20000);
        if (!lock) {
          ++failures;
          continue;
        }
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++counter;
        inside.fetch_sub(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, 6 * 40);
}

// A lock file a dead holder left behind is no obstacle; a link there is refused, not followed.
TEST_F(FileLockTest, ALeftoverLockFileIsTakenOverAndALinkIsRefused) {
  {
    std::unique_ptr<os::File> stale = os::File::open(file_ + ".lock", os::File::kWriteTruncate);
    ASSERT_TRUE(stale && stale->write("99999\n", 6) && stale->close());
  }
  EXPECT_TRUE(FileLock::acquire(file_, 0, &err_)) << err_;

  std::error_code ec;
  std::filesystem::create_symlink(dir_ / "elsewhere", dir_ / "linked.gm.lock", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  EXPECT_FALSE(FileLock::acquire(dir_ / "linked.gm", 0, &err_));
  EXPECT_EQ(err_.rfind("lock '" + (dir_ / "linked.gm.lock") + "'", 0), 0u) << err_;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "elsewhere"));
}

TEST_F(FileLockTest, TakingTheLockIsAnOpenForFaultInjection) {
  os::fault::failAt(os::fault::Op::open, 1);
  EXPECT_FALSE(FileLock::acquire(file_, 0, &err_));
  EXPECT_NE(err_.find("injected"), std::string::npos) << err_;
  EXPECT_FALSE(LockFileThere());
  EXPECT_TRUE(FileLock::acquire(file_, 0, &err_)) << err_;
}

}  // namespace
