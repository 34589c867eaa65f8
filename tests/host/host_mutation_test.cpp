// Well-formed files with wrong content: every item of a saved sample changed in turn (valid
// containers, checksums made anew) must load or fail cleanly, never crash, and leave nothing
// open. Under the sanitizers this is where a reader that trusts its input shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "host/HostDocuments.h"
#include "host_fixture.h"

namespace {

class HostMutationTest : public HostTest {};

constexpr int kRounds = 400;

TEST_F(HostMutationTest, ChangedContentLoadsOrFailsCleanly) {
  BuildSample(HostSampleShape{1, 2, 2});
  SaveAll();
  refs_.clear();
  DbDatabaseMgr::the().clear();
  const std::string main = hostMainFilePath(docs_.plant);
  std::string logical;
  {
    IdxIFile in(main);
    ASSERT_TRUE(in.readRawRemainder(logical)) << in.errorMessage();
  }
  std::mt19937 random(20240611);
  ApiErrCapture quiet;
  int loaded = 0, refused = 0, written = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::string bytes = logical;
    const int changes = 1 + round % 3;
    for (int c = 0; c < changes; ++c) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 3) {
        case 0: bytes[at] = static_cast<char>(random()); break;
        case 1: bytes[at] = static_cast<char>(bytes[at] ^ (1u << (random() % 8))); break;
        default: bytes[at] = static_cast<char>(random() % 4 == 0 ? 0xff : random() % 8); break;
      }
    }
    {
      IdxOFile out(main);
      if (!out.writeRaw(bytes.data(), bytes.size())) continue;  // not well formed items
      ASSERT_TRUE(out.close());
    }
    ++written;
    HostIoResult r;
    std::unique_ptr<DbDatabaseRef> ref = hostOpen(docs_.plant, HostLoadOptions(), r);
    if (ref) {
      ++loaded;
      ref.reset();
    } else {
      ++refused;
      EXPECT_FALSE(r.message.empty());
    }
    ASSERT_EQ(OpenDatabases(), 0u) << "round " << round << ": " << r.text();
  }
  EXPECT_GT(written, 50);
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0) << written << " written, " << refused << " refused";
}

}  // namespace
