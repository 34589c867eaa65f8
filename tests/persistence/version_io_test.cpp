// Dump strings and the stored form of versions, including hostile stored lengths; the united
// representation version and its stream operators.
#include "DbDatabaseVersion.h"

#include <gtest/gtest.h>

#include <modeldb/platform/rw/bstream.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/tools/ApiLogLogger.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Gets the number by way of the dump string. std::stoul throws when there are no digits, so a dump
// that is not a number ends the test with an exception.
unsigned numberOf(DbDatabaseVersion const& v) {
  RWClassicCString dump;
  v.getDumpString(dump);
  return static_cast<unsigned>(std::stoul(dump.std()));
}

struct DumpCase {
  const char* text;
  unsigned number;
};

// atoi reading; a negative number is the null version, a huge one is held at the bound.
const DumpCase kDumpCases[] = {
    {"38", 38},           {" 38", 38},         {"\t\n 7", 7},          {"+12", 12},
    {"0055", 55},         {"12abc", 12},       {"abc", 0},             {"", 0},
    {"-5", 0},            {"-0", 0},           {"- 5", 0},             {"56", 56},
    {"65535", 65535},     {"65536", 65535},    {"999999999", 65535},   {"99999999999", 65535},
    {"-99999999999", 0},  {"4294967296", 65535},
};

// A sign must be followed directly by a digit, so "- 5" gives 0. Large values are held at 65535
// before any narrowing: 4294967296 is 2 to the 32nd and would become 0 if it were cut to 32 bits
// first.
TEST(VersionDumpString, ReadsTheNumberAsAtoiDoes) {
  for (const DumpCase& c : kDumpCases) {
    const DbDatabaseVersion v{RWClassicCString(c.text)};
    EXPECT_EQ(numberOf(v), c.number) << '"' << c.text << '"';
  }
}

// A default-made version is the latest one. The number held at the bound sorts after it, but being
// later does not make it the latest or a known Windows version.
TEST(VersionDumpString, HugeNumbersStayAboveTheLatest) {
  const DbDatabaseVersion huge{RWClassicCString("99999999999")};
  EXPECT_TRUE(huge > DbDatabaseVersion());
  EXPECT_TRUE(huge.isAfterVersion101Windows());
  EXPECT_FALSE(huge.isLatestVersion());
  EXPECT_FALSE(huge.isFromWindowsVersion());
}

TEST(VersionDumpString, TheLargestNumberConvertsWithoutLoss) {
  // In place before the version is made, so a log entry from the parsing or from the conversion to
  // int would be counted.
  ApiLogCapture log;
  const DbDatabaseVersion v{RWClassicCString("99999999999")};
  ApiDocumentVersionData data;
  v.getVersionData(data);
  EXPECT_EQ(data.versionNumber(), static_cast<int>(DbDatabaseVersion::maxVersionNumber_));
  EXPECT_EQ(log.count(), 0u);
}

// The range runs past the latest number, 55, so numbers without a known version must keep their
// value as well.
TEST(VersionDumpString, DumpOfEveryNumberReadsBack) {
  for (unsigned n = 0; n <= 60; ++n) {
    const DbDatabaseVersion v{RWClassicCString(std::to_string(n))};
    RWClassicCString dump;
    v.getDumpString(dump);
    EXPECT_EQ(dump.std(), std::to_string(n));
  }
}

// Builds stored forms by hand and reads versions back from them.
class VersionStreamTest : public ::testing::Test {
 protected:
  std::string store(DbDatabaseVersion const& v) {
    std::stringbuf buf;
    RWbostream os(&buf);
    v.write(os);
    EXPECT_TRUE(os.good());
    return buf.str();
  }

  // Reads `bytes` into `v`; returns whether the stream stayed good.
  bool restore(std::string const& bytes, DbDatabaseVersion& v) {
    // The target belongs to the caller and already has a value, so a test can see whether a failed
    // read left it alone.
    std::stringbuf buf(bytes);
    RWbistream is(&buf);
    v.read(is);
    return is.good();
  }

  // A stored bit vector: its length, then a byte block of `blockBytes` bytes.
  std::string rawForm(std::uint64_t length, std::size_t blockBytes) {
    // Length and block size are given separately so that they can contradict each other. putBytes
    // puts its own byte count before the block, so the stored form has two sizes to compare.
    std::stringbuf buf;
    RWbostream os(&buf);
    os.putU64(length);
    const std::string block(blockBytes, '\xff');
    os.putBytes(block.data(), block.size());
    return buf.str();
  }
};

TEST_F(VersionStreamTest, EveryNumberRoundTrips) {
  std::vector<unsigned> numbers;
  for (unsigned n = 0; n <= 56; ++n) numbers.push_back(n);
  // Adds the bound itself, the largest length that a read may accept.
  numbers.push_back(static_cast<unsigned>(DbDatabaseVersion::maxVersionNumber_));
  for (unsigned n : numbers) {
    const DbDatabaseVersion v{RWClassicCString(std::to_string(n))};
    const std::string bytes = store(v);
    DbDatabaseVersion back;
    ASSERT_TRUE(restore(bytes, back)) << n;
    EXPECT_EQ(numberOf(back), n);
    // Equal numbers would not show a lost bit, because the number is only the length. Storing the
    // copy again compares the bits too.
    EXPECT_EQ(store(back), bytes) << n;
  }
}

TEST_F(VersionStreamTest, TheBitsTravelWithTheNumber) {
  // The latest version's bits are set, an enumeration-made one's are clear: stored forms
  // differ while the numbers are equal, and each reads back to its own form.
  const std::string set = store(DbDatabaseVersion());
  const std::string clear =
      store(DbDatabaseVersion(static_cast<ApiDocumentVersionData::Version>(53)));
  EXPECT_NE(set, clear);
  // Starts as version 3, so the read has to replace a shorter vector, both its length and its
  // bits.
  DbDatabaseVersion back{RWClassicCString("3")};
  ASSERT_TRUE(restore(set, back));
  EXPECT_EQ(store(back), set);
}

TEST_F(VersionStreamTest, StoredFormIsTheBitVectorLengthAndBits) {
  // 55 bits: the length as a 64-bit count, then a block of 7 bytes.
  const std::string bytes = store(DbDatabaseVersion());
  // 8 bytes of length, 4 of block size and 7 of bits, as 55 bits round up to 7 bytes: 19 in all.
  ASSERT_EQ(bytes.size(), 8u + 4u + 7u);
  // Both counts are stored low byte first, and 55 is 0x37. The explicit size of 12 is needed
  // because the literal contains zero bytes, at which the string would otherwise end.
  EXPECT_EQ(bytes.substr(0, 12), std::string("\x37\0\0\0\0\0\0\0\x07\0\0\0", 12));
}

// 27 lies below the latest number, 56 just above it and 300 far above. All three read without
// failure and give no known version; only the comparisons tell them apart, since they go by the
// number.
TEST_F(VersionStreamTest, UnknownStoredNumbersBehaveLikeTwentySeven) {
  for (unsigned n : {27u, 56u, 300u}) {
    DbDatabaseVersion v;
    // Rounds up to whole bytes, 4, 7 and 38 for the three numbers, so that length and block agree
    // and the read is accepted.
    ASSERT_TRUE(restore(rawForm(n, (n + 7) / 8), v)) << n;
    ApiDocumentVersionData data;
    v.getVersionData(data);
    EXPECT_EQ(static_cast<int>(data.version()), 0) << n;
    EXPECT_TRUE(data.displayString().isNull()) << n;
    EXPECT_FALSE(v.isLatestVersion()) << n;
    EXPECT_FALSE(v.isFromWindowsVersion()) << n;
    EXPECT_EQ(v > DbDatabaseVersion(), n > 55) << n;
    EXPECT_EQ(v.isAfterVersion101Windows(), n > 55) << n;
  }
}

struct HostileCase {
  const char* what;
  std::uint64_t length;
  std::size_t blockBytes;
};

// Stored lengths that must fail the read without sizing a bit vector after them.
const HostileCase kHostileCases[] = {
    {"above the bound, bytes present", 65536, 8192},
    {"far above the bound, few bytes", 1ull << 40, 4},
    {"all ones", ~0ull, 0},
    {"more bits than the block holds", 64, 2},
    {"fewer bits than the block holds", 8, 5},
};

// In the first row 65536 bits do fill 8192 bytes, so only the bound can refuse it. In the last two
// the length is small but disagrees with the block: 64 bits need 8 bytes where 2 are present, and
// 8 bits need 1 where 5 are.
TEST_F(VersionStreamTest, HostileLengthsFailAndKeepTheVersion) {
  for (const HostileCase& c : kHostileCases) {
    DbDatabaseVersion v{RWClassicCString("38")};
    EXPECT_FALSE(restore(rawForm(c.length, c.blockBytes), v)) << c.what;
    EXPECT_EQ(numberOf(v), 38u) << c.what;
  }
}

TEST_F(VersionStreamTest, TruncatedInputFailsAndKeepsTheVersion) {
  const std::string bytes = store(DbDatabaseVersion());
  // Cuts after 0 to 18 of the 19 bytes, so the input ends in the length, in the block size and in
  // the bits. The old 38 must survive each cut, so nothing may be replaced until all has been
  // read.
  for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
    DbDatabaseVersion v{RWClassicCString("38")};
    EXPECT_FALSE(restore(bytes.substr(0, keep), v)) << keep;
    EXPECT_EQ(numberOf(v), 38u) << keep;
  }
}

// A version number with the answers expected from its three predicates.
struct UnitedCase {
  int version;
  bool latest;
  bool beforeKeyReserving;
  bool compatible;
};

const UnitedCase kUnitedCases[] = {
    {-1, false, true, false}, {0, false, true, false}, {3, false, true, false},
    {4, false, true, true},   {5, false, true, true},  {6, false, true, true},
    {7, true, false, true},   {8, false, false, false},
};

// The latest is 7. Versions 4 to 7 are compatible, those below 7 come before key reserving, and 8
// is newer than this code knows and gets false from all three.
TEST(UnitedRepVersion, PredicatesFollowTheVersion) {
  EXPECT_EQ(DbDatabaseUnitedRepVersion().version(), 7);
  for (const UnitedCase& c : kUnitedCases) {
    DbDatabaseUnitedRepVersion v(c.version);
    EXPECT_EQ(v.isLatestVersion(), c.latest) << c.version;
    EXPECT_EQ(v.isBeforeKeyReservingVersion(), c.beforeKeyReserving) << c.version;
    EXPECT_EQ(v.isCompatibleWithLatestVersion(), c.compatible) << c.version;
  }
}

// Compared as unsigned, -1 would be the largest value and the first check would fail.
TEST(UnitedRepVersion, ComparesSigned) {
  EXPECT_TRUE(DbDatabaseUnitedRepVersion(-1) < DbDatabaseUnitedRepVersion(0));
  EXPECT_FALSE(DbDatabaseUnitedRepVersion(7) < DbDatabaseUnitedRepVersion(7));
  EXPECT_TRUE(DbDatabaseUnitedRepVersion(7) == DbDatabaseUnitedRepVersion());
  DbDatabaseUnitedRepVersion v(3);
  v.setVersion(5);
  // Assigning through this reference is a self-assignment, which must leave the 5 in place.
  DbDatabaseUnitedRepVersion& alias = v;
  v = alias;
  EXPECT_EQ(v.version(), 5);
}

TEST(UnitedRepVersion, StreamsAsOneInt) {
  std::stringbuf buf;
  RWbostream os(&buf);
  os << DbDatabaseUnitedRepVersion(-3) << DbDatabaseUnitedRepVersion(5);
  ASSERT_TRUE(os.good());
  // Two versions of 4 bytes each, with nothing before or between them.
  EXPECT_EQ(buf.str().size(), 8u);

  RWbistream is(&buf);
  // The third starts at 6, so a failed read that wrote to its target would show.
  DbDatabaseUnitedRepVersion a, b, c(6);
  is >> a >> b;
  // All 8 bytes are used up by now, yet the stream is still good; it fails only when a read asks
  // for more.
  EXPECT_TRUE(is.good());
  EXPECT_EQ(a.version(), -3);
  EXPECT_EQ(b.version(), 5);
  is >> c;  // nothing left
  EXPECT_FALSE(is.good());
  EXPECT_EQ(c.version(), 6);
}

}  // namespace
