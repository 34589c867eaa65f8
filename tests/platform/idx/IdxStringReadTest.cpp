// Strings read back as std::string, the way IdxOFile writes them.
#include <gtest/gtest.h>

#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/tools/ApiErr.h>

namespace {

TEST(IdxStringReadTest, ReadsWhatStringAndCStringWritesWroteAndRefusesAnythingElse) {
  const std::string withNul("a\0b", 3);
  IdxBuf buf(64);
  {
    IdxOFile out(&buf, IdxFile::portableBinary, "strings");
    out << withNul << "" << "plain" << 7;
    ASSERT_TRUE(out.close());
  }
  buf.resetAsInputStreamBuf();
  IdxIFile in(&buf, "strings");
  std::string a = "stale", b = "stale", c, d = "stale";
  in >> a >> b >> c;
  EXPECT_EQ(a, withNul);
  EXPECT_EQ(b, "");
  EXPECT_EQ(c, "plain");
  ApiErrCapture quiet;
  in >> d;  // an int is next, not a string
  EXPECT_FALSE(in.good());
  EXPECT_EQ(d, "");
}

}  // namespace
