// RWCRegexp: first-match positions, anchoring, and the old-library name ending "/.gm$".
#include <modeldb/platform/rw/regexp.h>

#include <gtest/gtest.h>

#include <modeldb/platform/rw/cstring.h>

namespace {

// Checks match position, match length and pattern status against small literal strings. Searches
// return npos when nothing matches, and the same pattern object serves both index() and
// replaceFirst().
constexpr std::size_t npos = RWClassicCString::npos;

TEST(Regexp, FindsTheNameEndingOnlyAtTheEnd) {
  struct Case {
    const char* name;
    std::size_t at;
  };
  // The dot stands for one arbitrary character, so "lib/xgm" matches while "lib/a.gm" has one
  // character too many after the slash. In "a/.gm/b/.gm" the candidate at 1 is not at the end, so
  // the answer is 7.
  const Case cases[] = {
      {"lib/.gm", 3},   {"lib/xgm", 3},   {"lib/a.gm", npos}, {"lib.gm", npos},
      {"lib/.gm/x", npos}, {"a/.gm/b/.gm", 7}, {"/.gm", 0},   {"", npos},
  };
  const RWCRegexp re("/.gm$");
  ASSERT_EQ(re.status(), RWCRegexp::OK);
  for (const Case& c : cases) {
    // The 99 shows that the length is written on failure too, as 0.
    std::size_t len = 99;
    EXPECT_EQ(re.index(c.name, &len), c.at) << c.name;
    EXPECT_EQ(len, c.at == npos ? 0u : 4u) << c.name;
  }
}

TEST(Regexp, ReplaceFirstCutsTheEnding) {
  const RWCRegexp re("/.gm$");
  RWClassicCString s("lib/.gm");
  EXPECT_TRUE(re.replaceFirst(s, ""));
  EXPECT_EQ(s, "lib");
  RWClassicCString t("lib/a.gm");
  EXPECT_FALSE(re.replaceFirst(t, ""));
  EXPECT_EQ(t, "lib/a.gm");
}

TEST(Regexp, StartOffsetSearchesTheRestOfTheWholeString) {
  const RWCRegexp re("ab");
  // The result counts from the start of the whole string: 3, not 2 from the offset.
  EXPECT_EQ(re.index("abxab", nullptr, 1), 3u);
  EXPECT_EQ(re.index("abxab", nullptr, 5), npos);
  EXPECT_EQ(re.index("ab", nullptr, 9), npos);
  // '^' still means the start of the string, not of the searched part.
  EXPECT_EQ(RWCRegexp("^a").index("aa", nullptr, 1), npos);
}

TEST(Regexp, IllegalPatternMatchesNothing) {
  const RWCRegexp bad("(unclosed");
  EXPECT_EQ(bad.status(), RWCRegexp::ILLEGAL);
  // Even text identical to the pattern is not found.
  EXPECT_EQ(bad.index("(unclosed"), npos);
  RWCRegexp copy(bad);
  EXPECT_EQ(copy.status(), RWCRegexp::ILLEGAL);
  copy = RWCRegexp("x");
  EXPECT_EQ(copy.status(), RWCRegexp::OK);
  EXPECT_EQ(copy.index("ax"), 1u);
  EXPECT_EQ(RWCRegexp(static_cast<const char*>(nullptr)).index("abc"), 0u);  // empty pattern
}

}  // namespace
