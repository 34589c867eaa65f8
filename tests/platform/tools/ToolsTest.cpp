// The logger, the guarded size conversion, the performance log and the file helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <thread>

#include "modeldb/platform/os/Env.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/tools/ApiLogLogger.h"
#include "modeldb/platform/tools/ApiPerfLog.h"
#include "modeldb/platform/tools/ApiSizeConversion.h"
#include "modeldb/platform/tools/ApiSysFile.h"

#include "support/scratch_dir.h"

namespace {

TEST(ApiLogLoggerTest, SendsLevelChannelAndMessageToTheSink) {
  ApiLogCapture capture;
  ApiLogLogger("db").log(ApiLogLogger::Warning, "careful");
  // A level without a name of its own is passed on unchanged, and levelName falls back to its
  // number.
  ApiLogLogger().log(7, "odd level");
  const std::vector<ApiLogRecord> got = capture.records();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].level, 2);
  EXPECT_EQ(got[0].channel, "db");
  EXPECT_EQ(got[0].message, "careful");
  EXPECT_EQ(got[1].level, 7);
  EXPECT_EQ(ApiLogLogger::levelName(2), "warning");
  EXPECT_EQ(ApiLogLogger::levelName(7), "level 7");
}

// An input size, the int it must become, and whether the conversion must log a warning.
struct SizeCase {
  unsigned long long in;
  int want;
  bool logged;
};

class SizeConversionTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeConversionTest, LogsOnlyWhatDoesNotFitAndGoesOnTruncated) {
  ApiLogCapture capture;
  EXPECT_EQ(ApiSizeConversion::toInt(GetParam().in), GetParam().want);
  const std::vector<ApiLogRecord> got = capture.records();
  // Asserted rather than expected, because got[0] is read next and must exist.
  ASSERT_EQ(got.size(), GetParam().logged ? 1u : 0u);
  if (GetParam().logged) {
    EXPECT_EQ(got[0].level, 2);
    EXPECT_EQ(got[0].message, "Data lost from converting size_t to int.");
  }
}

// The result is the low 32 bits read as a signed int. 2147483648 is 0x80000000, one past INT_MAX,
// and gives INT_MIN; 4294967301 is 2^32 + 5 and gives 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeConversionTest,
    ::testing::Values(SizeCase{0, 0, false}, SizeCase{42, 42, false},
                      SizeCase{2147483647ull, INT_MAX, false},
                      SizeCase{2147483648ull, INT_MIN, true},
                      SizeCase{4294967295ull, -1, true},  // the largest 32-bit size
                      SizeCase{4294967296ull, 0, true},   // 64-bit only: low bits zero
                      SizeCase{4294967296ull + 5, 5, true},
                      SizeCase{0xFFFFFFFFFFFFFFFFull, -1, true}));

// Casting -1 gives the largest size_t of whatever width, whose low 32 bits are all ones, hence -1.
// Only that call logs, as 7 fits.
TEST(SizeConversionTest, SizeTOverloadAgrees) {
  ApiLogCapture capture;
  EXPECT_EQ(apiSizeToInt(std::size_t(7)), 7);
  EXPECT_EQ(apiSizeToInt(static_cast<std::size_t>(-1)), -1);
  EXPECT_EQ(capture.count(), 1u);
}

// The performance log is one shared object, so each test starts and ends with it disabled and
// empty; otherwise records would pass from one test to the next.
class PerfLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApiPerfLogMgr::the().enable(false);
    ApiPerfLogMgr::the().clear();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(PerfLogTest, RecordsCallsOnlyWhileEnabled) {
  ApiPerfLogMgr& log = ApiPerfLogMgr::the();
  EXPECT_FALSE(log.isEnabled());
  { ApiPerfLogCall call("Ignored"); }
  EXPECT_EQ(log.callCount(), 0u);
  log.enable(true);
  {
    ApiPerfLogCall call("GetStream");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    ApiPerfLogCall call("Late");
    log.enable(false);  // decided at construction: still recorded
  }
  const std::vector<ApiPerfLogRecord> got = log.calls();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "GetStream");
  // The sleep lasts at least 2 ms, which is 2,000,000 ns. There is no upper bound because the
  // scheduler may wake the thread much later.
  EXPECT_GE(got[0].nanos, 2000000);
  EXPECT_EQ(got[1].name, "Late");
}

struct PathCase {
  const char* path;
  const char* fileName;
  const char* directory;
  const char* extension;
};

// Each row gives a path and the three parts expected from it; a part that is absent is an empty
// string, not null.
class SysFilePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(SysFilePathTest, SplitsAtTheLastSeparatorOfEitherKind) {
  const ApiSysFilePath p{RWClassicCString(GetParam().path)};
  EXPECT_EQ(p.fileName(), GetParam().fileName);
  EXPECT_EQ(p.directory(), GetParam().directory);
  EXPECT_EQ(p.extension(), GetParam().extension);
}

// The separator is dropped from the directory except at a root: "dir/" gives "dir", but "/top"
// gives "/" and "C:\top.x" keeps "C:\". In "a/b\c" the backslash comes last, so the directory is
// "a/b". A name that starts with its only dot, ".gm", still has the extension "gm".
INSTANTIATE_TEST_SUITE_P(
    Cases, SysFilePathTest,
    ::testing::Values(PathCase{"C:/models/cell.gm", "cell.gm", "C:/models", "gm"},
                      PathCase{"a/b\\c", "c", "a/b", ""},
                      PathCase{"a\\b/c.d.e", "c.d.e", "a\\b", "e"}, PathCase{"abc", "abc", "", ""},
                      PathCase{"C:/p/.gm", ".gm", "C:/p", "gm"}, PathCase{"dir/", "", "dir", ""},
                      PathCase{"/top", "top", "/", ""}, PathCase{"C:\\top.x", "top.x", "C:\\", "x"},
                      PathCase{"", "", "", ""}));

// Only the last dot counts, so "cell.gm.tmp" keeps "cell.gm" as its base name.
TEST(SysFileNameTest, SplitsAtTheLastDot) {
  EXPECT_EQ(ApiSysFileName("cell.gm.tmp").baseName(), "cell.gm");
  EXPECT_EQ(ApiSysFileName("cell.gm.tmp").extension(), "tmp");
  EXPECT_EQ(ApiSysFileName("cell").baseName(), "cell");
}

TEST(SysFileAccessTest, TellsFilesFromDirectories) {
  TestScratchDir scratch("tools");
  const std::string& dir = scratch.path();
  // The file is created empty in a scope of its own, so that its handle is released before the
  // queries run.
  const std::string file = dir + "/f.gm";
  { std::unique_ptr<os::File> f = os::File::open(file, os::File::kWriteTruncate); }
  EXPECT_TRUE(ApiSysFileAccess::exists(file));
  EXPECT_TRUE(ApiSysFileAccess::fileExists(file));
  // The same file is found through a backslash, on any platform the test runs on.
  EXPECT_TRUE(ApiSysFileAccess::fileExists(dir + "\\f.gm"));
  EXPECT_TRUE(ApiSysFileAccess::exists(dir));
  // exists accepts both kinds, whereas fileExists must refuse a directory.
  EXPECT_FALSE(ApiSysFileAccess::fileExists(dir));
  EXPECT_TRUE(ApiSysFileAccess::directoryExists(dir));
  EXPECT_FALSE(ApiSysFileAccess::exists(dir + "/none"));
}

}  // namespace
