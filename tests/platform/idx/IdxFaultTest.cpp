// Failures of the file system while a file is written or read: every one must be reported by
// good()/close(), and what is left on disk must never be taken for a complete file.
#include <gtest/gtest.h>

#include <string>

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/os/Fault.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "IdxTestSupport.h"

namespace {

using namespace idxtest;
namespace fault = os::fault;

class IdxFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { fault::reset(); }
  void TearDown() override { fault::reset(); }

  // Writes enough small objects for several writes of the file (it goes out in pieces of
  // 256 KiB); returns close()'s result.
  static constexpr int kLeaves = 40000;
  bool Write() {
    IdxOFile f(path_);
    for (int i = 0; i < kLeaves; ++i) f << Leaf(i, "fault injection");
    bool closed = f.close();
    EXPECT_EQ(closed, f.good());
    if (!closed) {
      EXPECT_FALSE(f.errorMessage().empty());
    }
    return closed;
  }
  bool ReadsBack() {
    IdxIFile f(path_);
    Leaf l;
    for (int i = 0; i < kLeaves && f.good(); ++i) f >> l;
    return f.good() && f.atEnd() && l.number == kLeaves - 1;
  }

  TestScratchDir dir_;
  std::string path_ = dir_ / "faults.idx";
  ApiErrCapture quiet_;
};

TEST_F(IdxFaultTest, EachFailedWriteIsReportedAndLeavesNoUsableFile) {
  ASSERT_TRUE(Write());
  const unsigned writes = fault::count(fault::Op::write);
  ASSERT_GE(writes, 5u);  // the first (with the header), the middle ones, the last (trailer)
  ASSERT_TRUE(ReadsBack());
  for (unsigned n = 1; n <= writes; ++n) {
    fault::reset();
    fault::failAt(fault::Op::write, n);
    EXPECT_FALSE(Write()) << "write " << n;
    fault::reset();
    EXPECT_FALSE(ReadsBack()) << "write " << n;
  }
  fault::reset();
  fault::failAt(fault::Op::write, writes + 1);
  EXPECT_TRUE(Write());
}

TEST_F(IdxFaultTest, ACrashAtAnyPointLeavesNoUsableFile) {
  ASSERT_TRUE(Write());
  const unsigned ops = fault::countAll();
  for (unsigned n = 1; n < ops; ++n) {
    fault::reset();
    fault::crashAfter(n, /*tornWrite=*/true);
    EXPECT_FALSE(Write()) << "crash after " << n;
    fault::reset();
    // Only when the crash takes nothing but the final close are all the bytes in place.
    EXPECT_EQ(ReadsBack(), n == ops - 1) << "crash after " << n;
  }
}

TEST_F(IdxFaultTest, OpenCloseAndReadFailuresAreReported) {
  fault::failAt(fault::Op::open, 1);
  {
    IdxOFile f(path_);
    EXPECT_FALSE(f.good());
    f << 1;
    EXPECT_FALSE(f.close());
  }
  fault::reset();
  fault::failAt(fault::Op::close, 1);
  EXPECT_FALSE(Write());

  fault::reset();
  ASSERT_TRUE(Write());
  fault::failAt(fault::Op::read, 1);
  IdxIFile f(path_);
  EXPECT_FALSE(f.good());
  EXPECT_NE(f.errorMessage().find("faults.idx"), std::string::npos) << f.errorMessage();
}

}  // namespace
