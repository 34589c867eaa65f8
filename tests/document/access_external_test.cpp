// The accesses to files of path documents: where their files lie, reading and writing through
// them (also with the backslash paths the format stores), the backup that a save goes through,
// host-specified buffer files, and the shared file operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>

#include <modeldb/platform/api/ApiBufferId.h>
#include <modeldb/platform/api/ApiExternalBufferAccess.h>
#include <modeldb/platform/os/Fs.h>

#include "DbDocAccess.h"
#include "DbDocument.h"
#include "DbIdxBufList.h"
#include "DbInit.h"
#include "document/access_support.h"
#include "support/scratch_dir.h"

namespace {

using acctest::exists;
using acctest::put;
using acctest::take;
using acctest::readAll;
using acctest::writeAll;

class ExternalAccessTest : public ::testing::Test {
 protected:
  void SetUp() override { dbInit(); }

  // The backed-up access of `fileType` for a path document at `path`.
  static std::unique_ptr<DbBackedUpExternalBufferAccess> backedUp(
      std::string const& path, bool folder, ApiDocument::FileType fileType = ApiDocument::gmFile) {
    TestPathDocument doc(path, folder);
    RTAutoPtr<DbDocAccess> access = doc.docAccess(fileType);
    auto* result = dynamic_cast<DbBackedUpExternalBufferAccess*>(access.get());
    if (result) access.release();
    return std::unique_ptr<DbBackedUpExternalBufferAccess>(result);
  }
  // Saves `bytes` through a fresh access, as a host's writer does.
  static bool save(std::string const& path, std::string const& bytes, bool folder = false) {
    auto access = backedUp(path, folder);
    return access && put(access->outputBuffer(), bytes) && access->useFileBackup();
  }
  static std::string load(std::string const& path, bool folder = false) {
    auto access = backedUp(path, folder);
    return access ? take(access->inputBuffer()) : "<no access>";
  }

  TestScratchDir dir_;
};

// The path the format stores for a file, seen through the specified access (its buffer path
// with no identifier is that path).
TEST_F(ExternalAccessTest, FilesOfAPathDocumentLieBesideOrInsideIt) {
  struct Row {
    const char* path;
    bool folder;
    ApiDocument::FileType fileType;
    const char* stored;
  } const rows[] = {
      {"C:/models/cell", false, ApiDocument::gmperfFile, "C:\\models\\cell.gmperf"},
      {"C:/models/cell", true, ApiDocument::gmperfFile, "C:\\models\\cell\\.gmperf"},
      {"rel/cell", false, ApiDocument::appFile, "rel\\cell.app"},
      {"C:\\already\\back", true, ApiDocument::gmsimperfFile, "C:\\already\\back\\.gmsimperf"},
  };
  for (Row const& r : rows) {
    TestPathDocument doc(r.path, r.folder);
    RTAutoPtr<DbDocAccess> access = doc.docAccess(r.fileType);
    auto* specified = dynamic_cast<DbSpecifiedExternalBufferAccess*>(access.get());
    ASSERT_NE(specified, nullptr) << r.path;
    EXPECT_EQ(specified->getBufferPath(), r.stored);
    specified->setBufferId(ApiBufferId("#7"));
    EXPECT_EQ(specified->getBufferPath(), std::string(r.stored) + "#7");
  }
}

TEST_F(ExternalAccessTest, SaveWritesTheBackupThenPutsItInPlace) {
  const std::string base = dir_ / "cell";
  ASSERT_TRUE(writeAll(base + ".gm", "old"));
  auto access = backedUp(base, false);
  ASSERT_TRUE(access);
  ASSERT_TRUE(put(access->outputBuffer(), "new content"));
  EXPECT_EQ(readAll(base + ".gm"), "old") << "the file is untouched until the backup is used";
  EXPECT_TRUE(exists(base + ".gm.tmp"));
  EXPECT_TRUE(access->useFileBackup());
  EXPECT_EQ(readAll(base + ".gm"), "new content");
  EXPECT_FALSE(exists(base + ".gm.tmp"));
  EXPECT_EQ(load(base), "new content");
}

TEST_F(ExternalAccessTest, FolderDocumentsKeepTheirFilesInsideTheFolder) {
  ASSERT_TRUE(os::createDirectory(dir_ / "cell"));
  ASSERT_TRUE(save(dir_ / "cell", "in the folder", true));
  EXPECT_EQ(readAll(dir_ / "cell/.gm"), "in the folder");
  EXPECT_EQ(load(dir_ / "cell", true), "in the folder");
}

// The format stores paths with backslashes; on every system the file system sees its own form.
TEST_F(ExternalAccessTest, BackslashPathsReachTheNativeFile) {
  const std::string stored = acctest::backslashed(dir_ / "cell");
  ASSERT_TRUE(save(stored, "through backslashes"));
  EXPECT_EQ(readAll(dir_ / "cell.gm"), "through backslashes");
  EXPECT_EQ(load(stored), "through backslashes");
}

TEST_F(ExternalAccessTest, UseFileBackupWithoutABackupLeavesTheFileAlone) {
  const std::string base = dir_ / "cell";
  ASSERT_TRUE(writeAll(base + ".gm", "kept"));
  auto access = backedUp(base, false);
  EXPECT_TRUE(access->useFileBackup());
  EXPECT_EQ(readAll(base + ".gm"), "kept");
}

TEST_F(ExternalAccessTest, MissingFilesGiveNoBuffer) {
  auto access = backedUp(dir_ / "absent", false);
  EXPECT_EQ(access->inputBuffer(), nullptr);
  auto nowhere = backedUp(dir_ / "no/such/dir/cell", false);
  EXPECT_EQ(nowhere->outputBuffer(), nullptr);
  EXPECT_TRUE(nowhere->useFileBackup());
}

// A document that is no path document names no file: nothing is created in the working
// directory (the backup would otherwise be ".tmp" there).
TEST_F(ExternalAccessTest, AnAccessOfNoPathDocumentOpensNothing) {
  DbBackedUpExternalBufferAccess access;
  DbNullDocument null;
  access.setData(null, "gm");
  EXPECT_EQ(access.outputBuffer(), nullptr);
  EXPECT_EQ(access.inputBuffer(), nullptr);
  EXPECT_TRUE(access.useFileBackup());
  EXPECT_FALSE(exists(".tmp"));
}

TEST_F(ExternalAccessTest, TheFirstReadGoesThroughTheAccessBlock) {
  const std::string base = dir_ / "cell";
  const std::string big(200000, 'x');
  ASSERT_TRUE(writeAll(base + ".gm", big));
  auto access = backedUp(base, false);
  std::basic_streambuf<char>* sb = access->inputBuffer();
  auto* fileBuf = dynamic_cast<DbFileBuf*>(sb);
  ASSERT_NE(fileBuf, nullptr);
  char* block = fileBuf->ioBlock();
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(take(sb), big);
  // Opened again, the access reads the file from its start once more with the same block.
  EXPECT_EQ(take(access->inputBuffer()), big);
  EXPECT_EQ(fileBuf->ioBlock(), block);
}

// Regression: a backup left by a crash, even read-only, stopped every later save.
TEST_F(ExternalAccessTest, AStaleBackupIsNoObstacle) {
  const std::string base = dir_ / "cell";
  ASSERT_TRUE(writeAll(base + ".gm", "old"));
  ASSERT_TRUE(writeAll(base + ".gm.tmp", "half a save"));
  std::filesystem::permissions(base + ".gm.tmp", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  ASSERT_TRUE(save(base, "fresh"));
  EXPECT_EQ(readAll(base + ".gm"), "fresh");
  EXPECT_FALSE(exists(base + ".gm.tmp"));
}

// A backup that is a link must not carry the save into the file it points to.
TEST_F(ExternalAccessTest, AStaleBackupLinkIsRemovedNotFollowed) {
  const std::string base = dir_ / "cell";
  const std::string outside = dir_ / "outside";
  ASSERT_TRUE(writeAll(outside, "not ours"));
  std::error_code ec;
  std::filesystem::create_symlink(outside, base + ".gm.tmp", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  ASSERT_TRUE(save(base, "saved"));
  EXPECT_EQ(readAll(outside), "not ours");
  EXPECT_EQ(readAll(base + ".gm"), "saved");
}

TEST_F(ExternalAccessTest, RemoveFileBackupDropsAnUnfinishedSave) {
  const std::string base = dir_ / "cell";
  ASSERT_TRUE(writeAll(base + ".gm", "old"));
  auto access = backedUp(base, false);
  ASSERT_TRUE(put(access->outputBuffer(), "abandoned"));
  access->removeFileBackup();
  EXPECT_FALSE(exists(base + ".gm.tmp"));
  EXPECT_TRUE(access->useFileBackup());
  EXPECT_EQ(readAll(base + ".gm"), "old");
}

// The caller may close the buffer itself before it uses the backup.
TEST_F(ExternalAccessTest, ABackupTheCallerClosedIsStillPutInPlace) {
  const std::string base = dir_ / "cell";
  auto access = backedUp(base, false);
  std::basic_streambuf<char>* sb = access->outputBuffer();
  ASSERT_TRUE(put(sb, "closed by the caller"));
  ASSERT_TRUE(os::closeFileBuf(*dynamic_cast<std::basic_filebuf<char>*>(sb)));
  EXPECT_TRUE(access->useFileBackup());
  EXPECT_EQ(readAll(base + ".gm"), "closed by the caller");
}

// Reading through the access while its backup is open finishes the backup first; the file
// keeps its content until the backup is used.
TEST_F(ExternalAccessTest, ReadingDuringASaveSeesTheOldFile) {
  const std::string base = dir_ / "cell";
  ASSERT_TRUE(writeAll(base + ".gm", "old"));
  auto access = backedUp(base, false);
  ASSERT_TRUE(put(access->outputBuffer(), "new"));
  EXPECT_EQ(take(access->inputBuffer()), "old");
  EXPECT_TRUE(access->useFileBackup());
  EXPECT_EQ(readAll(base + ".gm"), "new");
}

TEST_F(ExternalAccessTest, SpecifiedBuffersOpenTheCallersFileBuffer) {
  const std::string base = dir_ / "cell";
  TestPathDocument doc(base, false);
  RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::appFile);
  auto* specified = dynamic_cast<DbSpecifiedExternalBufferAccess*>(access.get());
  ASSERT_NE(specified, nullptr);
  specified->setBufferId(ApiBufferId("_b1"));
  {
    ApiExternalBufferAccess out;
    ASSERT_TRUE(specified->getOutputBuffer(out));
    EXPECT_FALSE(specified->getOutputBuffer(out)) << "a buffer that is open already";
    ASSERT_TRUE(put(&out, "buffer file"));
    ASSERT_NE(out.close(), nullptr);
  }
  EXPECT_EQ(readAll(base + ".app_b1"), "buffer file");
  ApiExternalBufferAccess in;
  ASSERT_TRUE(specified->getInputBuffer(in));
  EXPECT_EQ(take(&in), "buffer file");
  EXPECT_EQ(take(specified->inputBuffer()), "buffer file");
  specified->setBufferId(ApiBufferId("_none"));
  ApiExternalBufferAccess missing;
  EXPECT_FALSE(specified->getInputBuffer(missing));
}

TEST_F(ExternalAccessTest, RenameFileReplacesTheTargetInOneStep) {
  DbManipulateFiles files;
  const std::string from = dir_ / "from", to = dir_ / "to";
  EXPECT_TRUE(files.renameFile(from, to)) << "nothing to rename";
  EXPECT_FALSE(exists(to));
  ASSERT_TRUE(writeAll(from, "new"));
  ASSERT_TRUE(writeAll(to, "old"));
  // The target is never deleted on its own: with the rename failing, it is still there.
  os::fault::failAt(os::fault::Op::rename, 1);
  EXPECT_FALSE(files.renameFile(from, to));
  os::fault::reset();
  EXPECT_EQ(readAll(to), "old");
  EXPECT_TRUE(files.renameFile(from, to));
  EXPECT_EQ(readAll(to), "new");
  EXPECT_FALSE(exists(from));
}

TEST_F(ExternalAccessTest, CopyFileOverwritesAndRemoveFileIgnoresFailure) {
  DbManipulateFiles files;
  const std::string a = dir_ / "a", b = acctest::backslashed(dir_ / "b");
  ASSERT_TRUE(writeAll(a, "copied"));
  ASSERT_TRUE(writeAll(dir_ / "b", "overwritten"));
  EXPECT_TRUE(files.copyFile(a, b));
  EXPECT_EQ(readAll(dir_ / "b"), "copied");
  EXPECT_FALSE(files.copyFile(dir_ / "absent", b));
  files.removeFile(b);
  EXPECT_FALSE(exists(dir_ / "b"));
  files.removeFile(b);  // gone already: nothing happens
}

}  // namespace
