// os::File, readFile, writeFileAtomically and the fault injector behind them.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/scratch_dir.h"
#include "modeldb/platform/os/Fault.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/os/Fs.h"

namespace {

using os::File;
namespace fault = os::fault;

// Checks os::File, os::readFile and os::writeFileAtomically against real files in a scratch
// directory, and the fault injector by making chosen operations fail. The Write and Read helpers
// go through the same injected operations as the code under test, so their calls add to the
// counters and can be hit by an armed fault. The usual order is therefore to prepare the file, arm
// the fault, act, and clear the injector before reading back if a crash was simulated. The fixture
// resets the injector around each test, and err_ receives the message of a failing call.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override { fault::reset(); }
  void TearDown() override { fault::reset(); }

  // Writes `data` to `path` through one File; true when every step succeeded.
  bool Write(const std::string& path, const std::string& data,
             File::Mode mode = File::kWriteTruncate) {
    std::unique_ptr<File> f = File::open(path, mode, &err_);
    if (!f) return false;
    // close() belongs to the result, since it can fail on its own. After a failed write it is not
    // called here, so err_ keeps the reason for the write.
    return f->write(data.data(), data.size(), &err_) && f->close(&err_);
  }
  std::string Read(const std::string& path) {
    std::string out;
    EXPECT_TRUE(os::readFile(path, out, &err_)) << err_;
    return out;
  }

  TestScratchDir dir_;
  std::string err_;
};

TEST_F(FileTest, WritesReadsSeeksAndSizes) {
  const std::string p = dir_ / "a.bin";
  ASSERT_TRUE(Write(p, "hello world")) << err_;
  std::unique_ptr<File> f = File::open(p, File::kReadWrite, &err_);
  ASSERT_TRUE(f) << err_;
  EXPECT_EQ(f->size(), 11);
  // Offset 6 leaves five of the eleven bytes, so a request for 16 returns "world" and got = 5.
  ASSERT_TRUE(f->seek(6));
  char buf[16];
  std::size_t got = 0;
  ASSERT_TRUE(f->read(buf, sizeof buf, &got));
  EXPECT_EQ(std::string(buf, got), "world");  // short count only at the end
  ASSERT_TRUE(f->seek(0));
  ASSERT_TRUE(f->write("J", 1));
  ASSERT_TRUE(f->seek(13));  // beyond the end: the gap fills with zeros
  ASSERT_TRUE(f->write("!", 1));
  ASSERT_TRUE(f->sync());
  ASSERT_TRUE(f->close());
  EXPECT_FALSE(f->isOpen());
  // A second close reports failure instead of passing silently.
  EXPECT_FALSE(f->close(&err_));
  // Bytes 11 and 12 are the gap and '!' sits at 13, which makes 14 bytes. The length is passed
  // explicitly because the string would otherwise end at the first zero.
  EXPECT_EQ(Read(p), std::string("Jello world\0\0!", 14));
}

TEST_F(FileTest, ModesCreateTruncateAndAppendAsDocumented) {
  const std::string p = dir_ / "m.txt";
  EXPECT_FALSE(File::open(p, File::kRead, &err_));
  EXPECT_NE(err_.find("open '" + p + "'"), std::string::npos) << err_;
  // kReadWrite needs an existing file just as kRead does.
  EXPECT_FALSE(File::open(p, File::kReadWrite));
  ASSERT_TRUE(Write(p, "12345"));
  ASSERT_TRUE(Write(p, "ab", File::kAppend));
  EXPECT_EQ(Read(p), "12345ab");
  {
    // The File is destroyed at the end of this block, before the path is read back.
    std::unique_ptr<File> f = File::open(p, File::kAppend);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->seek(0));
    ASSERT_TRUE(f->write("Z", 1));  // append ignores the position
  }
  EXPECT_EQ(Read(p), "12345abZ");
  ASSERT_TRUE(Write(p, "x", File::kReadWriteTruncate));
  EXPECT_EQ(Read(p), "x");
  // Writing nothing still truncates, so the file ends up empty rather than keeping "x".
  ASSERT_TRUE(Write(p, "", File::kWriteTruncate));
  EXPECT_EQ(Read(p), "");
  EXPECT_FALSE(File::open(dir_.path(), File::kRead)) << "a directory is not a file";
}

// kCreateNew never shares a file with another writer: whatever is at the path already, a file,
// a link (even a dangling one, whose target must not appear) or a directory, makes it fail.
TEST_F(FileTest, CreateNewRefusesAnythingAlreadyThere) {
  const std::string p = dir_ / "new";
  ASSERT_TRUE(Write(p, "mine", File::kCreateNew)) << err_;
  EXPECT_EQ(Read(p), "mine");
  // The refusal comes at open, before anything is written, so "mine" survives.
  EXPECT_FALSE(Write(p, "theirs", File::kCreateNew));
  EXPECT_NE(err_.find("open '" + p + "'"), std::string::npos) << err_;
  EXPECT_EQ(Read(p), "mine");
  EXPECT_FALSE(Write(dir_.path(), "x", File::kCreateNew));
  std::error_code ec;
  std::filesystem::create_symlink(dir_ / "target", dir_ / "dangling", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  EXPECT_FALSE(Write(dir_ / "dangling", "x", File::kCreateNew));
  // The target is tested directly, because exists() follows links and would say false for the
  // dangling link either way.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "target"));
}

#ifndef _WIN32
// Only regular files are opened, at once and in every mode: a FIFO would block the open until a
// peer came, a device could be read without end.
TEST_F(FileTest, AnythingButARegularFileIsRefusedAtOnce) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0666), 0);
  // The link leads to a device, so the check has to judge what the path resolves to, not the link
  // itself.
  std::filesystem::create_symlink("/dev/zero", dir_ / "zero");
  struct Row {
    std::string path;
    const char* reason;
  };
  // "irectory" lacks its first letter so that it matches the word in either case.
  const Row rows[] = {{dir_ / "fifo", "not a regular file (a FIFO)"},
                      {dir_ / "zero", "not a regular file (a character device)"},
                      {"/dev/null", "not a regular file (a character device)"},
                      {dir_.path(), "irectory"}};
  for (Row const& row : rows) {
    for (File::Mode mode : {File::kRead, File::kWriteTruncate, File::kReadWrite, File::kAppend}) {
      SCOPED_TRACE(row.path + " mode " + std::to_string(mode));
      // Clearing the message first proves that the text checked below comes from this open.
      err_.clear();
      EXPECT_FALSE(File::open(row.path, mode, &err_));
      // rfind with position 0 can match only at the start, so this is a starts-with test.
      EXPECT_EQ(err_.rfind("open '" + row.path + "': ", 0), 0u) << err_;
      EXPECT_NE(err_.find(row.reason), std::string::npos) << err_;
    }
    std::string bytes;
    EXPECT_FALSE(os::readFile(row.path, bytes, &err_));
    EXPECT_TRUE(bytes.empty());
  }
}
#endif

TEST_F(FileTest, AcceptsBackslashSeparators) {
  ASSERT_TRUE(Write(dir_.path() + "\\bs.txt", "x"));
  EXPECT_TRUE(os::fileExists(dir_ / "bs.txt"));
}

TEST_F(FileTest, ReadFileRefusesFilesAboveTheLimit) {
  const std::string p = dir_ / "big";
  ASSERT_TRUE(Write(p, std::string(100, 'x')));
  // The old text shows that a refused read empties the output. The limit is inclusive: 100 bytes
  // fail against 99 and pass against 100.
  std::string out = "stale";
  EXPECT_FALSE(os::readFile(p, out, &err_, 99));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(os::readFile(p, out, &err_, 100));
  EXPECT_EQ(out.size(), 100u);
}

// Every kind of operation fails exactly at its armed count, and only there.
struct OpCase {
  // It also becomes the suffix of the test name, so it has to be unique and made of characters
  // that GoogleTest accepts in a name.
  const char* name;
  fault::Op op;
};

// Combines the file helpers with GoogleTest's parameter support, so one test body runs once per
// operation.
class FileFaultTest : public FileTest, public ::testing::WithParamInterface<OpCase> {};

TEST_P(FileFaultTest, FailsTheArmedOperationOnlyOnce) {
  const std::string p = dir_ / "f";
  ASSERT_TRUE(Write(p, "seed"));
  auto run = [&]() -> bool {
    std::unique_ptr<File> f = File::open(p, File::kReadWrite, &err_);
    if (!f) return false;
    char c;
    std::size_t got;
    bool ok = f->read(&c, 1, &got, &err_);
    // The call stands left of && so that it runs even after an earlier step failed. Otherwise a
    // read fault would skip write, sync and close.
    ok = f->write("w", 1, &err_) && ok;
    ok = f->sync(&err_) && ok;
    ok = f->close(&err_) && ok;
    return ok;
  };
  // The seed's own open, write and close must not count, so that the count of 1 below belongs to
  // run().
  fault::reset();
  fault::failAt(GetParam().op, 1);
  EXPECT_FALSE(run());
  EXPECT_NE(err_.find("injected"), std::string::npos) << err_;
  // With a read fault, write, sync and close still succeed afterwards, so this also shows that
  // later successes do not wipe the error code.
  EXPECT_EQ(os::lastError(), os::kErrorGenFailure);
  EXPECT_EQ(fault::count(GetParam().op), 1u);
  EXPECT_TRUE(run()) << "a non-sticky fault fires once: " << err_;
}

TEST_P(FileFaultTest, StickyFaultKeepsFailing) {
  const std::string p = dir_ / "g";
  ASSERT_TRUE(Write(p, "seed"));
  // Counting starts at the arming, so the seed does not use the fault up. Round 1 makes the first
  // call of the kind and passes; rounds 2, 3 and 4 fail, which gives the 3 expected below.
  fault::failAt(GetParam().op, 2, /*sticky=*/true);
  int failures = 0;
  for (int i = 0; i < 4; ++i) {
    std::unique_ptr<File> f = File::open(p, File::kReadWrite);
    if (!f) {
      ++failures;
      // A failed open is one failure for the round, and there is no file for the other steps.
      continue;
    }
    char c;
    std::size_t got;
    bool ok = f->read(&c, 1, &got);
    ok = f->write("w", 1) && ok;
    ok = f->sync() && ok;
    ok = f->close() && ok;
    if (!ok) ++failures;
  }
  EXPECT_EQ(failures, 3);
}

INSTANTIATE_TEST_SUITE_P(Ops, FileFaultTest,
                         ::testing::Values(OpCase{"open", fault::Op::open},
                                           OpCase{"read", fault::Op::read},
                                           OpCase{"write", fault::Op::write},
                                           OpCase{"sync", fault::Op::sync},
                                           OpCase{"close", fault::Op::close}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTest, FailedWriteLeavesNothingAndCountsPerKind) {
  const std::string p = dir_ / "w";
  fault::failAt(fault::Op::write, 2);
  std::unique_ptr<File> f = File::open(p, File::kWriteTruncate);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->write("a", 1));
  EXPECT_FALSE(f->write("b", 1));
  // The failed write did not move the position, so "c" lands directly behind "a".
  EXPECT_TRUE(f->write("c", 1));
  EXPECT_TRUE(f->close());
  EXPECT_EQ(Read(p), "ac");
  // The failed write counts as well: a, b and c make 3.
  EXPECT_EQ(fault::count(fault::Op::write), 3u);
  EXPECT_EQ(fault::count(fault::Op::open), 2u);  // the reader's open too
  // Two opens, three writes and one close make 6, and reading the file back adds at least one
  // more.
  EXPECT_GE(fault::countAll(), 7u);
}

TEST_F(FileTest, TornWriteKeepsAPrefixThenGarbageAndFails) {
  const std::string p = dir_ / "torn";
  std::unique_ptr<File> f = File::open(p, File::kWriteTruncate);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write("head", 4));
  // Zero operations may still succeed, so the next write is the one that tears. Arming comes after
  // "head" to keep those four bytes intact.
  fault::crashAfter(0, /*tornWrite=*/true);
  const std::string body(64, 'B');
  EXPECT_FALSE(f->write(body.data(), body.size(), &err_));
  EXPECT_NE(err_.find("torn"), std::string::npos);
  EXPECT_TRUE(fault::crashed());
  EXPECT_FALSE(f->close()) << "after the crash nothing succeeds";
  // The simulated crash fails later operations too, so the file cannot be read until it is
  // cleared.
  fault::reset();
  const std::string got = Read(p);
  ASSERT_EQ(got.size(), 4u + body.size()) << "the garbage stands where the rest should be";
  // Half of the 64 bytes arrive, which puts the end of the good data at 4 + 32 = 36.
  EXPECT_EQ(got.substr(0, 4 + 32), "head" + std::string(32, 'B'));
  EXPECT_NE(got.substr(36), std::string(32, 'B'));
  // The garbage holds no zero bytes, so it cannot be mistaken for a gap that the system filled.
  EXPECT_EQ(got.substr(36).find('\0'), std::string::npos);
}

TEST_F(FileTest, CrashAfterNFailsEverythingLater) {
  fault::crashAfter(2);
  std::unique_ptr<File> f = File::open(dir_ / "c", File::kWriteTruncate);  // 1
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->write("x", 1));  // 2
  // Using up the two allowed operations is not yet the crash; the first refused one is.
  EXPECT_FALSE(fault::crashed());
  EXPECT_FALSE(f->write("y", 1));  // 3: past the crash point, not torn
  EXPECT_TRUE(fault::crashed());
  EXPECT_FALSE(f->sync());
  EXPECT_FALSE(File::open(dir_ / "d", File::kWriteTruncate));
}

// --- writeFileAtomically: whatever fails, the old file stays whole or the new one is complete.

class AtomicWriteTest : public FileTest {
 protected:
  void SetUp() override {
    // The crash test calls SetUp() again between rounds, so the injector must be cleared before
    // the old file can be written.
    FileTest::SetUp();
    path_ = dir_ / "model.gm";
    ASSERT_TRUE(os::writeFileAtomically(path_, kOld.data(), kOld.size(), &err_)) << err_;
    // Makes operation counts start at Save(), not at the preparation above.
    fault::reset();
  }
  bool Save() { return os::writeFileAtomically(path_, kNew.data(), kNew.size(), &err_); }
  std::string Contents() {
    // Needed after a simulated crash, when reading would fail as well. It also drops the armed
    // fault and the counts, so call this after checking those.
    fault::reset();
    return Read(path_);
  }

  const std::string kOld = "old contents";
  // Differs from kOld in length and in content, so a partial or mixed file equals neither.
  const std::string kNew = std::string(5000, 'N');
  std::string path_;
};

TEST_F(AtomicWriteTest, ReplacesTheFileAndLeavesNoTemporary) {
  ASSERT_TRUE(Save()) << err_;
  EXPECT_EQ(Contents(), kNew);
  EXPECT_FALSE(os::fileExists(path_ + ".tmp"));
}

TEST_F(AtomicWriteTest, KeepsTheOldFileWhenAnyStepFails) {
  const fault::Op ops[] = {fault::Op::open, fault::Op::write, fault::Op::sync, fault::Op::close,
                           fault::Op::rename};
  for (fault::Op op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    fault::reset();
    // The first call of each kind belongs to the temporary file or to its rename, all before the
    // target is replaced, so the old contents must survive.
    fault::failAt(op, 1);
    EXPECT_FALSE(Save());
    EXPECT_EQ(Contents(), kOld);
    EXPECT_FALSE(os::fileExists(path_ + ".tmp")) << "the temporary file is removed";
  }
}

TEST_F(AtomicWriteTest, ReportsAFailedDirectorySyncAfterTheRename) {
  fault::failAt(fault::Op::sync, 2);  // the file's sync passes, the directory's fails
  EXPECT_FALSE(Save());
  EXPECT_NE(err_.find("sync directory"), std::string::npos) << err_;
  // The rename has already happened, so a false result here does not mean that the old file is
  // still in place.
  EXPECT_EQ(Contents(), kNew);
}

TEST_F(AtomicWriteTest, ACrashAtAnyPointLeavesOldOrNew) {
  for (unsigned n = 0; n < 8; ++n) {
    SCOPED_TRACE(n);
    // An earlier round may have left the new contents, so the old file is put back each time.
    SetUp();
    fault::crashAfter(n, /*tornWrite=*/true);
    // The result is taken before Contents() clears the crash. A save that reports success must
    // leave the new contents; one that reports failure may leave either version.
    const bool ok = Save();
    const std::string now = Contents();
    EXPECT_TRUE(now == kOld || now == kNew) << "torn file visible after crash at " << n;
    if (ok) {
      EXPECT_EQ(now, kNew);
    }
  }
}

}  // namespace
