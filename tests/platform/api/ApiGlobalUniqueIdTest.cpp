/*
 * Checks 16-byte identifiers: the null value, generation from several threads, the text form, the
 * first word used as hash, and the stream form. Several cases compare against one sample with the
 * bytes 0x10 to 0x1f, whose distinct values expose a swapped or misplaced byte. The two ways of
 * reading differ on failure: bad text leaves the target as it was, while a refused stream block
 * leaves it null.
 */
#include <modeldb/platform/api/ApiGlobalUniqueId.h>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "platform/api/MemoryStreams.h"

namespace {

ApiGlobalUniqueId Sample() {
  ApiGlobalUniqueId::Bytes b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0x10 + i);
  return ApiGlobalUniqueId::fromBytes(b);
}

TEST(ApiGlobalUniqueIdTest, AllZeroIsNull) {
  EXPECT_TRUE(ApiGlobalUniqueId().isNull());
  ApiGlobalUniqueId::Bytes b{};
  b[15] = 1;
  EXPECT_FALSE(ApiGlobalUniqueId::fromBytes(b).isNull());
  EXPECT_EQ(ApiGlobalUniqueId(), ApiGlobalUniqueId::fromBytes(ApiGlobalUniqueId::Bytes{}));
}

TEST(ApiGlobalUniqueIdTest, GeneratesDistinctNonNullIdsFromManyThreads) {
  std::vector<std::vector<ApiGlobalUniqueId>> perThread(4);
  std::vector<std::thread> threads;
  // Each thread fills its own vector, so no lock is needed; the outer vector has its full size
  // from the start, so the captured references stay valid.
  for (auto& out : perThread)
    threads.emplace_back([&out] {
      for (int i = 0; i < 500; ++i) out.push_back(ApiGlobalUniqueId::generate());
    });
  for (auto& t : threads) t.join();
  std::set<ApiGlobalUniqueId> all;
  for (const auto& ids : perThread)
    for (const auto& id : ids) {
      EXPECT_FALSE(id.isNull());
      all.insert(id);
    }
  EXPECT_EQ(all.size(), 2000u);
}

TEST(ApiGlobalUniqueIdTest, TextFormRoundTrips) {
  ApiGlobalUniqueId id = Sample();
  EXPECT_EQ(id.toString(), "10111213-1415-1617-1819-1a1b1c1d1e1f");
  ApiGlobalUniqueId back;
  ASSERT_TRUE(ApiGlobalUniqueId::fromString("10111213-1415-1617-1819-1A1B1C1D1E1F", back));
  EXPECT_EQ(back, id);
  ApiGlobalUniqueId fresh = ApiGlobalUniqueId::generate();
  ASSERT_TRUE(ApiGlobalUniqueId::fromString(fresh.toString(), back));
  EXPECT_EQ(back, fresh);
}

TEST(ApiGlobalUniqueIdTest, RejectsMalformedText) {
  ApiGlobalUniqueId out = Sample();
  // In turn: empty, one digit short, one digit too many, a wrong separator, a digit outside hex,
  // and braces.
  for (const char* bad : {"", "10111213-1415-1617-1819-1a1b1c1d1e1",
                          "10111213-1415-1617-1819-1a1b1c1d1e1f0",
                          "10111213+1415-1617-1819-1a1b1c1d1e1f",
                          "1011121g-1415-1617-1819-1a1b1c1d1e1f",
                          "{0111213-1415-1617-1819-1a1b1c1d1e1f}"}) {
    EXPECT_FALSE(ApiGlobalUniqueId::fromString(bad, out)) << bad;
    EXPECT_EQ(out, Sample()) << bad;
  }
}

TEST(ApiGlobalUniqueIdTest, FirstWordIsLittleEndianAndTheHash) {
  // The first four bytes are 10 11 12 13 in hex, and the first is the least significant, giving
  // 0x13121110.
  EXPECT_EQ(Sample().firstWord(), 0x13121110u);
  EXPECT_EQ(Sample().hash(), 0x13121110u);
  EXPECT_EQ(ApiGlobalUniqueId().firstWord(), 0u);
}

TEST(ApiGlobalUniqueIdTest, StreamsAsOneSixteenByteBlock) {
  apitest::Sink sink;
  sink.os << Sample();
  const std::string bytes = sink.bytes();
  ASSERT_EQ(bytes.size(), 4u + 16u);
  EXPECT_EQ(bytes.substr(0, 4), apitest::U32(16));
  apitest::Source source(bytes);
  ApiGlobalUniqueId back;
  source.is >> back;
  EXPECT_TRUE(source.is.good());
  EXPECT_EQ(back, Sample());
}

TEST(ApiGlobalUniqueIdTest, ReadRefusesBlocksOfOtherSizes) {
  // The payload is complete in each case, so only the length itself can be the ground for refusal.
  for (std::size_t n : {0u, 15u, 17u}) {
    std::string block(n, '\x5a');
    apitest::Source source(apitest::U32(static_cast<std::uint32_t>(n)) + block);
    ApiGlobalUniqueId id = Sample();
    source.is >> id;
    EXPECT_FALSE(source.is.good()) << n;
    EXPECT_TRUE(id.isNull()) << n;
  }
}

}  // namespace
