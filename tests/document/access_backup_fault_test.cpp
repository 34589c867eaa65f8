// A save through the backed-up access never costs the previous good file: a failure injected
// into any file operation of the save (every write, the open, flush, sync, close and rename)
// leaves the original loading and unchanged, no backup behind, and the save reported failed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/os/Fault.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDocAccess.h"
#include "DbInit.h"
#include "document/access_support.h"
#include "support/scratch_dir.h"
#include "support/db_fixture.h"
#include "support/iocmd_roundtrip.h"
#include "support/node_classes.h"

namespace {

using os::fault::Op;

class BackupFaultTest : public DbManagerTest {
 protected:
  static constexpr int kOriginalNodes = 3000;
  static constexpr int kMoreNodes = 500;

  void SetUp() override {
    dbInit();
    DbManagerTest::SetUp();
    dbRegisterNodeTestClasses();
    actions_.reset(new IoRtActionManager());
    base_ = dir_ / "cell";
  }
  void TearDown() override {
    os::fault::reset();
    source_.reset();
    copy_.reset();
    actions_.reset();
    DbManagerTest::TearDown();
  }

  void Build(int nodes) {
    if (!source_) source_ = open(dbTestDoc("source"));
    for (int i = 0; i < nodes; ++i) ASSERT_NE(source_->database().create(DbTestObjNode::kType), nullptr);
  }

  std::unique_ptr<DbBackedUpExternalBufferAccess> Access() {
    TestPathDocument doc(base_);
    RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::gmFile);
    auto* backedUp = dynamic_cast<DbBackedUpExternalBufferAccess*>(access.get());
    if (backedUp) access.release();
    return std::unique_ptr<DbBackedUpExternalBufferAccess>(backedUp);
  }

  // The host's save: the writer writes the database through an indexed file on the access's
  // output buffer, then the backup is used; a failed write drops the backup. False when any
  // part failed.
  bool Save() {
    auto access = Access();
    std::basic_streambuf<char>* sb = access->outputBuffer();
    if (!sb) return false;
    bool written;
    {
      IdxOFile file(sb, IdxFile::portableBinary, "save");
      written = ioRtWriteDatabase(source_->database(), file);
      written = file.close() && written;
    }
    if (!written) {
      access->removeFileBackup();
      return false;
    }
    return access->useFileBackup();
  }

  // Reads the file into a fresh database; the number of its nodes, or -1 when it does not load.
  int Load() {
    copy_.reset();
    copy_ = open(dbTestDoc("copy"));
    auto access = Access();
    std::basic_streambuf<char>* sb = access->inputBuffer();
    if (!sb) return -1;
    IdxIFile file(sb, "load");
    if (!ioRtReadDatabase(copy_->database(), file)) return -1;
    return static_cast<int>(copy_->database().numOfNodes());
  }

  std::string File() const { return acctest::readAll(base_ + ".gm"); }
  bool BackupLeft() const { return acctest::exists(base_ + ".gm.tmp"); }

  TestScratchDir dir_;
  std::string base_;
  std::unique_ptr<IoRtActionManager> actions_;
  std::unique_ptr<DbDatabaseRef> source_;
  std::unique_ptr<DbDatabaseRef> copy_;
};

struct Fault {
  Op op;
  unsigned nth;
  const char* what;
};

TEST_F(BackupFaultTest, AFailureAnywhereInASaveKeepsTheOriginal) {
  Build(kOriginalNodes);
  ASSERT_TRUE(Save());
  const std::string original = File();
  ASSERT_EQ(Load(), kOriginalNodes);

  // The save that fails writes a different database, so a replaced file would show.
  Build(kMoreNodes);
  os::fault::reset();
  ASSERT_TRUE(Save());
  const unsigned writes = os::fault::count(Op::write);
  ASSERT_GE(writes, 3u) << "the sample must take several writes";
  ASSERT_TRUE(acctest::writeAll(base_ + ".gm", original));

  std::vector<Fault> faults;
  for (unsigned i = 1; i <= writes; ++i) faults.push_back({Op::write, i, "write"});
  faults.push_back({Op::open, 1, "open of the backup"});
  faults.push_back({Op::flush, 1, "flush"});
  faults.push_back({Op::sync, 1, "sync of the backup"});
  faults.push_back({Op::close, 1, "close of the backup"});
  faults.push_back({Op::rename, 1, "rename over the file"});

  ApiErrCapture quiet;
  for (Fault const& f : faults) {
    SCOPED_TRACE(::testing::Message() << f.what << " #" << f.nth);
    os::fault::reset();
    os::fault::failAt(f.op, f.nth);
    EXPECT_FALSE(Save()) << "the failure is reported";
    os::fault::reset();
    EXPECT_EQ(File(), original);
    EXPECT_FALSE(BackupLeft());
    EXPECT_EQ(Load(), kOriginalNodes);
  }
}

// A crash in the middle of a save (the last write torn, nothing after it done) leaves the
// original and a stale backup; the next save goes through as if nothing had happened.
TEST_F(BackupFaultTest, ASaveAfterACrashedOneSucceeds) {
  Build(kOriginalNodes);
  ASSERT_TRUE(Save());
  const std::string original = File();
  Build(kMoreNodes);
  os::fault::reset();
  ASSERT_TRUE(Save());
  const unsigned operations = os::fault::countAll();
  ASSERT_TRUE(acctest::writeAll(base_ + ".gm", original));

  ApiErrCapture quiet;
  // The last three operations are the rename, the directory's sync and the lock file's removal.
  for (unsigned at : {operations / 3, operations / 2, operations - 3}) {
    SCOPED_TRACE(::testing::Message() << "crash after " << at << " of " << operations);
    os::fault::reset();
    os::fault::crashAfter(at, true);
    EXPECT_FALSE(Save());
    os::fault::reset();
    EXPECT_EQ(File(), original);
  }
  EXPECT_TRUE(Save());
  EXPECT_FALSE(BackupLeft());
  EXPECT_EQ(Load(), kOriginalNodes + kMoreNodes);
}

// Only the directory's synchronisation after the rename failed: the new file is in place, but
// it might not survive a power loss, so the save still answers false.
TEST_F(BackupFaultTest, AFailedDirectorySyncIsReportedWithTheNewFileInPlace) {
  Build(kOriginalNodes);
  ASSERT_TRUE(Save());
  Build(kMoreNodes);
  os::fault::reset();
  os::fault::failAt(Op::sync, 2);
  ApiErrCapture quiet;
  EXPECT_FALSE(Save());
  os::fault::reset();
  EXPECT_FALSE(BackupLeft());
  EXPECT_EQ(Load(), kOriginalNodes + kMoreNodes);
}

// A caller that uses the backup although its write failed still keeps the original: the access
// knows the backup is broken.
TEST_F(BackupFaultTest, UsingABrokenBackupKeepsTheOriginal) {
  Build(kOriginalNodes);
  ASSERT_TRUE(Save());
  const std::string original = File();
  Build(kMoreNodes);
  auto access = Access();
  std::basic_streambuf<char>* sb = access->outputBuffer();
  ASSERT_NE(sb, nullptr);
  ApiErrCapture quiet;
  os::fault::failAt(Op::write, 2);
  {
    IdxOFile file(sb, IdxFile::portableBinary, "save");
    ioRtWriteDatabase(source_->database(), file);
    file.close();
  }
  EXPECT_FALSE(access->useFileBackup());
  os::fault::reset();
  EXPECT_EQ(File(), original);
  EXPECT_FALSE(BackupLeft());
}

// A host that gives up after a failed write, without removing the backup, leaves none either.
TEST_F(BackupFaultTest, ABrokenBackupGoesWithItsAccess) {
  Build(kOriginalNodes);
  ApiErrCapture quiet;
  {
    auto access = Access();
    std::basic_streambuf<char>* sb = access->outputBuffer();
    ASSERT_NE(sb, nullptr);
    os::fault::failAt(Op::write, 1);
    IdxOFile file(sb, IdxFile::portableBinary, "save");
    ioRtWriteDatabase(source_->database(), file);
    file.close();
    EXPECT_TRUE(BackupLeft());
  }
  os::fault::reset();
  EXPECT_FALSE(BackupLeft());
}

}  // namespace
