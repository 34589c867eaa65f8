// RWClassicCString and RWClassicWString: search, case rules, hashing and printing.
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/wstring.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <stdexcept>

#include <modeldb/platform/rw/hash.h>

#include "rw_test_util.h"

namespace {

// Pins the behaviour of the narrow and wide strings with literal inputs: clipping and range
// errors, ASCII case rules, hashing, restoring from a stream and conversion to UTF-8. Hashing gets
// the most attention because the dictionary case depends on it together with equality: spellings
// that differ in letter case have to stay separate keys.
TEST(CStringTest, SubstringIsClippedToTheString) {
  const RWClassicCString s("abcdef");
  EXPECT_EQ(s(2, 3), "cde");
  EXPECT_EQ(s(4, 100), "ef");
  EXPECT_EQ(s(6, 1), "");
  EXPECT_EQ(s(99, 1), "");
}

TEST(CStringTest, RemoveAndReplaceRefusePositionsPastTheEnd) {
  RWClassicCString s("abcdef");
  s.remove(1, 2);
  EXPECT_EQ(s, "adef");
  s.replace(1, 1, "XY");
  EXPECT_EQ(s, "aXYef");
  // Without a length, everything from position 3 on is removed.
  s.remove(3);
  EXPECT_EQ(s, "aXY");
  // Three characters remain, so 4 lies past the end; the final comparison shows that the refused
  // calls changed nothing.
  EXPECT_THROW(s.remove(4), std::out_of_range);
  EXPECT_THROW(s.replace(4, 0, "z"), std::out_of_range);
  EXPECT_EQ(s, "aXY");
}

TEST(CStringTest, CaseFoldingIsAsciiOnly) {
  // Byte c9 would be an accented capital in Latin-1, yet both conversions leave it alone. The
  // space before the 9 ends the hex escape, which would otherwise take in that digit.
  RWClassicCString s("MiXeD\xc9 9");
  RWClassicCString lower(s);
  lower.toLower();
  EXPECT_EQ(lower, "mixed\xc9 9");
  lower.toUpper();
  EXPECT_EQ(lower, "MIXED\xc9 9");
}

TEST(CStringTest, IndexAndCompareHonourTheCaseRule) {
  const RWClassicCString s("C:/Models/Cell.GM");
  EXPECT_EQ(s.index("cell"), RWClassicCString::npos);
  EXPECT_EQ(s.index("cell", 0, RWClassicCString::ignoreCase), 10u);
  EXPECT_EQ(s.index("/", 3), 9u);
  // The G is at 15, so a search from 16 sees only the M.
  EXPECT_EQ(s.index("gm", 16, RWClassicCString::ignoreCase), RWClassicCString::npos);
  EXPECT_EQ(s.index("x", 99, RWClassicCString::ignoreCase), RWClassicCString::npos);
  EXPECT_TRUE(s.contains(".gm", RWClassicCString::ignoreCase));

  EXPECT_EQ(RWClassicCString("abc").compareTo("ABC", RWClassicCString::ignoreCase), 0);
  EXPECT_GT(RWClassicCString("abc").compareTo("ABC"), 0);
  EXPECT_LT(RWClassicCString("ab").compareTo("abc"), 0);
  // Bytes compare as unsigned: a high byte sorts after ASCII.
  EXPECT_GT(RWClassicCString("\xe9").compareTo("z"), 0);
}

TEST(CStringTest, HashIsCaseSensitiveUnlessAskedOtherwise) {
  const RWClassicCString a("C:/Models/Cell"), b("c:/models/cell");
  EXPECT_NE(a.hash(), b.hash());
  EXPECT_EQ(a.hash(RWClassicCString::ignoreCase), b.hash(RWClassicCString::ignoreCase));
  EXPECT_EQ(RWClassicCString::hash(a), a.hash(RWClassicCString::exact));
  // FNV-1a of the empty string and of "a": fixed values, the same on every platform.
  EXPECT_EQ(RWClassicCString().hash(), 2166136261u);
  // One FNV-1a round: the start value is XORed with 0x61 and multiplied by the 32-bit prime,
  // wrapping modulo 2^32.
  EXPECT_EQ(RWClassicCString("a").hash(), 0xe40c292cu);
}

TEST(CStringTest, HashSpreadsSimilarNames) {
  std::set<unsigned> buckets;
  // Modulo 64 keeps only the low six bits, so names that differ in a few trailing digits must
  // still vary there enough to reach all 64 buckets.
  for (int i = 0; i < 1000; ++i) buckets.insert(RWClassicCString("node" + std::to_string(i)).hash() % 64);
  EXPECT_EQ(buckets.size(), 64u);
}

TEST(CStringTest, FailedRestoreLeavesTheStringEmpty) {
  // The first two declare more data than follows, 5 and 4294967295; the third ends inside the
  // count itself.
  const char* inputs[] = {"05 00 00 00 61 62", "ff ff ff ff 61 62 63 64", "02 00"};
  for (const char* in : inputs) {
    rwtest::MemReader r(rwtest::bytes(in));
    // Old text is put in first so that a restore which fails without clearing would be noticed.
    RWClassicCString s("previous");
    s.restoreFrom(r.is());
    EXPECT_TRUE(r.is().fail()) << in;
    EXPECT_TRUE(s.isNull()) << in;

    rwtest::MemReader r2(rwtest::bytes(in));
    RWClassicWString w(u"previous");
    w.restoreFrom(r2.is());
    EXPECT_TRUE(w.isNull()) << in;
  }
}

TEST(CStringTest, PrintsEveryByte) {
  std::ostringstream os;
  // The explicit length keeps the zero byte in the string; printing it as a C string would stop
  // after "a".
  os << RWClassicCString(std::string("a\0b", 3));
  EXPECT_EQ(os.str(), std::string("a\0b", 3));
}

TEST(WStringTest, HashDistinguishesLetterCase) {
  const char16_t* pairs[][2] = {{u"Name", u"name"}, {u"Cell", u"CELL"}, {u"a", u"A"},
                                {u"Robot_1", u"robot_1"}};
  for (auto& p : pairs) EXPECT_NE(RWClassicWString(p[0]).hash(), RWClassicWString(p[1]).hash());
  EXPECT_EQ(RWClassicWString(u"x").hash(), RWClassicWString::hash(RWClassicWString(u"x")));
}

TEST(WStringTest, CaseVariantsAreDifferentDictionaryKeys) {
  // The static hash is passed as a plain function, which is why it has to agree with the member
  // hash checked above.
  RWClassicTValHashDictionary<RWClassicWString, int> names(&RWClassicWString::hash, 499);
  EXPECT_TRUE(names.insertKeyAndValue(u"Robot", 1));
  EXPECT_TRUE(names.insertKeyAndValue(u"robot", 2));
  EXPECT_TRUE(names.insertKeyAndValue(u"ROBOT", 3));
  EXPECT_EQ(names.entries(), 3u);
  int v = 0;
  ASSERT_TRUE(names.findValue(u"robot", v));
  EXPECT_EQ(v, 2);
  // This spelling was not inserted, so a lookup that ignored case would wrongly find it.
  EXPECT_FALSE(names.contains(u"RoBoT"));
}

TEST(WStringTest, ConvertsToAndFromNarrowText) {
  // Each byte widens to the code unit of the same value, so e9 becomes U+00E9 rather than an
  // error.
  EXPECT_EQ(RWClassicWString::fromAscii("a\xe9"), RWClassicWString(u"a\u00e9"));
  EXPECT_EQ(RWClassicWString::fromAscii(nullptr).length(), 0u);
  // The three characters need one, two and three bytes in UTF-8.
  EXPECT_EQ(RWClassicWString(u"a\u00e9\u4e2d").toUtf8(), "a\xc3\xa9\xe4\xb8\xad");
  // A surrogate pair becomes one 4-byte sequence; a lone surrogate becomes U+FFFD.
  EXPECT_EQ(RWClassicWString(u"\U0001F600").toUtf8(), "\xf0\x9f\x98\x80");
  const char16_t lone[] = {0xD800, u'x', 0};
  EXPECT_EQ(RWClassicWString(lone).toUtf8(), "\xef\xbf\xbdx");
  std::ostringstream os;
  os << RWClassicWString(u"R\u00e9");
  EXPECT_EQ(os.str(), "R\xc3\xa9");
}

}  // namespace
