// RWClassicWString from UTF-8: characters of every length, and every kind of byte sequence that
// is not UTF-8 replaced, so that the result always narrows back to valid UTF-8.
#include <modeldb/platform/rw/wstring.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// One row: the bytes to decode and the UTF-16 text they must become, with U+FFFD standing where
// bytes were not UTF-8.
struct Utf8Case {
  const char* name;
  std::string in;
  std::u16string wide;
};

// googletest finds this by argument-dependent lookup, so a failing row prints its name.
void PrintTo(Utf8Case const& c, std::ostream* os) { *os << c.name; }

class WStringUtf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(WStringUtf8Test, DecodesOrReplacesEachSequence) {
  Utf8Case const& c = GetParam();
  const RWClassicWString w = RWClassicWString::fromUtf8(c.in);
  EXPECT_EQ(w.std(), c.wide);
  const std::string back = w.toUtf8();
  EXPECT_EQ(RWClassicWString::fromUtf8(back).std(), c.wide) << "narrowing is lossless";
  // A replaced sequence cannot give its bytes back: "\xFF" widens to U+FFFD, which narrows to the
  // three bytes EF BF BD. Only rows without a replacement must return the exact input.
  if (c.wide.find(u'\uFFFD') == std::u16string::npos) {
    EXPECT_EQ(back, c.in);
  }
}

// U+1F527 becomes the pair D83D DD27. Literals are split before "b" and "A" because a hex escape
// would otherwise take those letters as further digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, WStringUtf8Test,
    ::testing::Values(
        Utf8Case{"Empty", "", u""},
        Utf8Case{"Ascii", "Station 10", u"Station 10"},
        Utf8Case{"TwoAndThreeBytes", "caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC"},
        Utf8Case{"FourBytesBecomeASurrogatePair", "\xF0\x9F\x94\xA7", u"\U0001F527"},
        Utf8Case{"StrayContinuationByte", "a\x80" "b", u"a\uFFFDb"},
        Utf8Case{"SequenceCutShort", "\xE2\x82" "A", u"\uFFFDA"},
        Utf8Case{"CutAtTheEnd", "ok\xF0\x9F", u"ok\uFFFD"},
        Utf8Case{"OverlongForm", "\xC0\xAF", u"\uFFFD\uFFFD"},
        Utf8Case{"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD"},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD"},
        Utf8Case{"AboveTheLastCharacter", "\xF4\x90\x80\x80", u"\uFFFD"},
        Utf8Case{"ByteThatStartsNothing", "\xFF", u"\uFFFD"}),
    [](::testing::TestParamInfo<Utf8Case> const& i) { return i.param.name; });

}  // namespace
