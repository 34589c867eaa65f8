// The version table, row by row: display strings, enumeration values, platform, and every
// predicate for every number 0..56 and numbers far above the table.
#include "DbDatabaseVersion.h"

#include <gtest/gtest.h>

#include <modeldb/platform/api/ApiDocumentVersionData.h>
#include <modeldb/platform/rw/cstring.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace {

using Predicate = bool (DbDatabaseVersion::*)() const;

// The name serves twice: the equality test looks it up among the expected names, and it is printed
// when a check fails. A member pointer alone offers neither.
struct NamedPredicate {
  const char* name;
  Predicate test;
};

// A version with the given number, built through its dump string.
DbDatabaseVersion versionNumbered(unsigned n) {
  return DbDatabaseVersion(RWClassicCString(std::to_string(n)));
}

unsigned numberOf(DbDatabaseVersion const& v) {
  RWClassicCString dump;
  v.getDumpString(dump);
  // std::stoul throws when the text has no leading number, so a dump of another form fails the
  // running test instead of giving a wrong number.
  return static_cast<unsigned>(std::stoul(dump.std()));
}

// The table as written for the file format's users: number, display string (null: none),
// enumeration value, Windows, and the equality predicate true for exactly that number.
struct Row {
  unsigned number;
  // Null stands for a number without a display string; the tests then expect an empty string,
  // enumeration 0 and no Windows, whatever the other two columns say.
  const char* display;
  // Differs from the number from row 22 on: rows 20 and 22 share the value 20, so row 23 has 22;
  // row 27 has no value of its own, so row 28 has 26.
  int enumeration;
  bool windows;
  // Compared as text with the names in kEqualityPredicates, so the spelling must match exactly.
  // Null means that every equality predicate must be false for this number.
  const char* equality;
};

// Rows are found by their number, not by position. Two rows may name the same predicate:
// isFromVersion701DevWindows stands on 16 and 18 and must hold for both. Rows such as 17, 19 and
// 25 have a display string but no equality predicate.
const Row kRows[] = {
    {0, "Unknown", 0, false, nullptr},
    {1, "Older 3.8", 1, false, nullptr},
    {2, "3.8", 2, false, "isFromVersion38"},
    {3, "4.5", 3, false, "isFromVersion45"},
    {4, "4.6", 4, false, "isFromVersion46"},
    {5, "5.0", 5, false, "isFromVersion50"},
    {6, "5.5", 6, true, "isFromVersion55"},
    {7, "5.6", 7, false, "isFromVersion56"},
    {8, "Ostrilo 6.0", 8, true, "isFromVersion60Windows"},
    {9, "Kellvo 6.0", 9, false, "isFromVersion60Unix"},
    {10, "Ostrilo 6.1", 10, true, "isFromVersion61Windows"},
    {11, "Kellvo 6.1", 11, false, "isFromVersion61Unix"},
    {12, "Ostrilo 7.0 Dev", 12, true, "isFromVersion70DevWindows"},
    {13, "Kellvo 7.0 Dev", 13, false, "isFromVersion70DevUnix"},
    {14, "Ostrilo 7.0", 14, true, "isFromVersion70Windows"},
    {15, "Kellvo 7.0", 15, false, "isFromVersion70Unix"},
    {16, "Ostrilo 7.0.1 Dev", 16, true, "isFromVersion701DevWindows"},
    {17, "Kellvo 7.0.1 Dev", 17, false, nullptr},
    {18, "Ostrilo 7.0.1 Dev2", 18, true, "isFromVersion701DevWindows"},
    {19, "Kellvo 7.0.1 Dev2", 19, false, nullptr},
    {20, "Ostrilo 7.1", 20, true, "isFromVersion71Windows"},
    {21, "Kellvo 7.1", 21, false, "isFromVersion71Unix"},
    {22, "Ostrilo 7.1", 20, true, "isFromVersion71Zumel"},
    {23, "Kellvo 7.1", 22, false, "isFromVersion71x"},
    {24, "Ostrilo 7.2 Dev", 23, true, "isFromVersion72DevWindows"},
    {25, "Ostrilo 7.2 Dev", 24, false, nullptr},
    {26, "Ostrilo 7.2", 25, true, "isFromVersion72Windows"},
    {27, nullptr, 0, false, nullptr},
    {28, "Ostrilo 7.5 Dev", 26, true, "isFromVersion75DevWindows"},
    {29, "Kellvo 7.5 Dev", 27, false, "isFromVersion75DevUnix"},
    {30, "Ostrilo 7.5", 28, true, "isFromVersion75Windows"},
    {31, "Kellvo 7.5", 29, false, "isFromVersion75Unix"},
    {32, "Ostrilo 7.5.1", 30, true, "isFromVersion751Windows"},
    {33, "Kellvo 7.5.1R", 31, false, "isFromVersion751Unix"},
    {34, "Vantrel 7.6 Dev", 32, true, "isFromVersion76DevWindows"},
    {35, "Kellvo 7.6 Dev", 33, false, "isFromVersion76DevUnix"},
    {36, "Vantrel 7.6", 34, true, "isFromVersion76Windows"},
    {37, "Kellvo 7.6", 35, false, "isFromVersion76Unix"},
    {38, "Vantrel 7.6.1 Zumel", 36, true, "isFromVersion761Zumel"},
    {39, "Vantrel 8.0 Dev", 37, true, "isFromVersion80DevWindows"},
    {40, "Vantrel 8.1", 38, true, "isFromVersion81Windows"},
    {41, "Kellvo 8.0", 39, false, "isFromVersion80Unix"},
    {42, "Vantrel 8.2", 40, true, "isFromVersion82Windows"},
    {43, "Vantrel 9", 41, true, "isFromVersion9Windows"},
    {44, "Vantrel 9.1", 42, true, "isFromVersion91Windows"},
    {45, "Kellvo 9.0", 43, false, "isFromVersion9Unix"},
    {46, "Vantrel 9.1.1", 44, true, "isFromVersion911Windows"},
    {47, "Vantrel 9.1.2", 45, true, "isFromVersion912Windows"},
    {48, "Vantrel 10", 46, true, "isFromVersion10Windows"},
    {49, "Vantrel 10.1", 47, true, "isFromVersion101Windows"},
    {50, "Vantrel 11", 48, true, "isFromVersion11Windows"},
    {51, "Kellvo 9.1", 49, false, "isFromVersion91Unix"},
    {52, "Kellvo 11.0", 50, false, "isFromVersion110Unix"},
    {53, "Vantrel 11.1", 51, true, "isFromVersion111Windows"},
    {54, "Vantrel 12.0", 52, true, "isFromVersion120Windows"},
    {55, "Vantrel 12.1", 53, true, "isFromVersion121Windows"},
};

// Makes the printed name and the member pointer from one token, so the two cannot drift apart. It
// is undefined again after the last table that uses it.
#define DB_PREDICATE(name) NamedPredicate{#name, &DbDatabaseVersion::name}

// The equality test loops over this list, not over the rows, so a predicate named in a row is
// checked only when it also stands here. Each entry is called for every checked number, which also
// shows that it is false everywhere else.
const NamedPredicate kEqualityPredicates[] = {
    DB_PREDICATE(isFromVersion38),           DB_PREDICATE(isFromVersion45),
    DB_PREDICATE(isFromVersion46),           DB_PREDICATE(isFromVersion50),
    DB_PREDICATE(isFromVersion55),           DB_PREDICATE(isFromVersion56),
    DB_PREDICATE(isFromVersion60Windows),    DB_PREDICATE(isFromVersion60Unix),
    DB_PREDICATE(isFromVersion61Windows),    DB_PREDICATE(isFromVersion61Unix),
    DB_PREDICATE(isFromVersion70DevWindows), DB_PREDICATE(isFromVersion70DevUnix),
    DB_PREDICATE(isFromVersion70Windows),    DB_PREDICATE(isFromVersion70Unix),
    DB_PREDICATE(isFromVersion701DevWindows), DB_PREDICATE(isFromVersion71Windows),
    DB_PREDICATE(isFromVersion71Unix),       DB_PREDICATE(isFromVersion71Zumel),
    DB_PREDICATE(isFromVersion71x),          DB_PREDICATE(isFromVersion72DevWindows),
    DB_PREDICATE(isFromVersion72Windows),    DB_PREDICATE(isFromVersion75DevWindows),
    DB_PREDICATE(isFromVersion75DevUnix),    DB_PREDICATE(isFromVersion75Windows),
    DB_PREDICATE(isFromVersion75Unix),       DB_PREDICATE(isFromVersion751Windows),
    DB_PREDICATE(isFromVersion751Unix),      DB_PREDICATE(isFromVersion76DevWindows),
    DB_PREDICATE(isFromVersion76DevUnix),    DB_PREDICATE(isFromVersion76Windows),
    DB_PREDICATE(isFromVersion76Unix),       DB_PREDICATE(isFromVersion761Zumel),
    DB_PREDICATE(isFromVersion80DevWindows), DB_PREDICATE(isFromVersion80Unix),
    DB_PREDICATE(isFromVersion81Windows),    DB_PREDICATE(isFromVersion82Windows),
    DB_PREDICATE(isFromVersion9Windows),     DB_PREDICATE(isFromVersion9Unix),
    DB_PREDICATE(isFromVersion91Windows),    DB_PREDICATE(isFromVersion91Unix),
    DB_PREDICATE(isFromVersion911Windows),   DB_PREDICATE(isFromVersion912Windows),
    DB_PREDICATE(isFromVersion10Windows),    DB_PREDICATE(isFromVersion101Windows),
    DB_PREDICATE(isFromVersion11Windows),    DB_PREDICATE(isFromVersion110Unix),
    DB_PREDICATE(isFromVersion111Windows),   DB_PREDICATE(isFromVersion120Windows),
    DB_PREDICATE(isFromVersion121Windows),
};

// Ordering predicates: true exactly for numbers in [from, to).
struct RangePredicate {
  NamedPredicate predicate;
  unsigned from;
  // Exclusive, so {0, 2} covers 0 and 1, and {55, 56} covers 55 alone. kNoEnd leaves the range
  // open.
  unsigned to;
};

// The largest unsigned value, used as a mark and not as a bound: the test looks for it before it
// compares a number with the end.
constexpr unsigned kNoEnd = ~0u;

// Similar names can have different bounds: 21 is before 71Zumel (end 22) but not before 71 (end
// 20). isNewWorld starts at 3, exactly where isBeforeVersion45 ends, so each number satisfies one
// of the two and not both. isLatestVersion ends at 56, so a number above the table is not the
// latest.
const RangePredicate kRangePredicates[] = {
    {DB_PREDICATE(isBeforeVersion38), 0, 2},
    {DB_PREDICATE(isOldLayers), 0, 2},
    {DB_PREDICATE(isWmGmLinkCorruption), 0, 2},
    {DB_PREDICATE(isBeforeVersion39), 0, 3},
    {DB_PREDICATE(isBeforeVersion45), 0, 3},
    {DB_PREDICATE(isNewWorld), 3, kNoEnd},
    {DB_PREDICATE(isBeforeVersion61), 0, 10},
    {DB_PREDICATE(isBeforeVersion70), 0, 14},
    {DB_PREDICATE(isBeforeVersion71), 0, 20},
    {DB_PREDICATE(isBeforeVersion71Zumel), 0, 22},
    {DB_PREDICATE(isBeforeVersion72DevWindows), 0, 24},
    {DB_PREDICATE(isBeforeVersion75), 0, 30},
    {DB_PREDICATE(isBeforeVersion751), 0, 32},
    {DB_PREDICATE(isBeforeVersion761Zumel), 0, 38},
    {DB_PREDICATE(isAfterVersion101Windows), 49, kNoEnd},
    {DB_PREDICATE(isLatestVersion), 55, 56},
    {DB_PREDICATE(isFromVersion121Windows), 55, 56},
};

#undef DB_PREDICATE

// The result points into the constant table and stays valid for the whole run. Numbers above 55
// give null, while 27 gives a row whose display string is null, so callers must handle both cases.
const Row* rowFor(unsigned n) {
  for (const Row& r : kRows) {
    if (r.number == n) return &r;
  }
  return nullptr;
}

// Numbers checked: every table number, the first above, and far above (the largest a version
// holds). Above the table a number behaves like 27.
std::vector<unsigned> numbersChecked() {
  std::vector<unsigned> out;
  for (unsigned n = 0; n <= 56; ++n) out.push_back(n);
  out.push_back(1000);
  out.push_back(static_cast<unsigned>(DbDatabaseVersion::maxVersionNumber_));
  return out;
}

class VersionTableTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(VersionTableTest, VersionDataMatchesItsRow) {
  const unsigned n = GetParam();
  const Row* row = rowFor(n);
  // Folds two cases into one: a number without a row, such as 56, and row 27, whose display string
  // is null.
  const bool known = row != nullptr && row->display != nullptr;
  const DbDatabaseVersion v = versionNumbered(n);

  ApiDocumentVersionData data;
  // A leftover string is put in first so that a number without a display string must clear it; on
  // a fresh object, an untouched field could look like a correct empty one.
  data.setDisplayString("left over");
  v.getVersionData(data);
  // The number is reported even where nothing else is known: 1000 gives number 1000 with
  // enumeration 0 and an empty string.
  EXPECT_EQ(data.versionNumber(), static_cast<int>(n));
  EXPECT_EQ(static_cast<int>(data.version()), known ? row->enumeration : 0);
  EXPECT_EQ(data.displayString().std(), known ? std::string(row->display) : std::string());
  const bool windows = known && row->windows;
  EXPECT_EQ(v.isFromWindowsVersion(), windows);
  EXPECT_EQ(data.platformCode(), windows ? 2 : 1);
}

TEST_P(VersionTableTest, EqualityPredicatesHoldOnlyOnTheirRows) {
  const unsigned n = GetParam();
  const DbDatabaseVersion v = versionNumbered(n);
  // Holds at most one name. It stays empty for a number above the table or a row without an
  // equality name, and then each predicate must answer false.
  std::set<std::string> expected;
  if (const Row* row = rowFor(n)) {
    if (row->equality != nullptr) expected.insert(row->equality);
  }
  for (const NamedPredicate& p : kEqualityPredicates) {
    EXPECT_EQ((v.*p.test)(), expected.count(p.name) == 1) << p.name << " for " << n;
  }
}

TEST_P(VersionTableTest, OrderingPredicatesFollowTheNumber) {
  const unsigned n = GetParam();
  const DbDatabaseVersion v = versionNumbered(n);
  for (const RangePredicate& r : kRangePredicates) {
    // The kNoEnd test lets an open range take in even a number equal to the mark. For
    // isAfterVersion101Windows, 49 gives true and 48 gives false.
    const bool expected = n >= r.from && (r.to == kNoEnd || n < r.to);
    EXPECT_EQ((v.*r.predicate.test)(), expected) << r.predicate.name << " for " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryNumber, VersionTableTest, ::testing::ValuesIn(numbersChecked()));

TEST(VersionTable, DefaultIsTheLatestVersion) {
  const DbDatabaseVersion v;
  RWClassicCString dump;
  v.getDumpString(dump);
  // A default version must match row 55, so when the table grows, this test, the isLatestVersion
  // range and the last row have to change together.
  EXPECT_EQ(dump, "55");
  ApiDocumentVersionData data;
  v.getVersionData(data);
  EXPECT_EQ(data.displayString(), "Vantrel 12.1");
  EXPECT_EQ(static_cast<int>(data.version()), 53);
  EXPECT_EQ(data.platformCode(), 2);
  EXPECT_TRUE(v.isLatestVersion());
  EXPECT_TRUE(v.isAfterVersion101Windows());
}

TEST(VersionTable, NullVersionIsUnknownAndOld) {
  DbDatabaseVersion v;
  v.setNullVersion();
  EXPECT_EQ(numberOf(v), 0u);
  ApiDocumentVersionData data;
  v.getVersionData(data);
  EXPECT_EQ(data.displayString(), "Unknown");
  EXPECT_EQ(static_cast<int>(data.version()), 0);
  EXPECT_EQ(data.platformCode(), 1);
  EXPECT_TRUE(v.isOldLayers());
  EXPECT_FALSE(v.isNewWorld());
}

// Enumeration value to number, by the rule the users of the enumeration rely on.
int expectedNumberForEnumeration(int e) {
  if (e >= 1 && e <= 19) return e;
  // Numbers 20 and 22 both report enumeration 20; the way back settles on 22.
  if (e == 20) return 22;
  if (e == 21) return 21;
  // The enumeration lags by one here, because 20 and 22 share a value: 22 gives 23 and 25 gives
  // 26.
  if (e >= 22 && e <= 25) return e + 1;
  // Number 27 has no enumeration value, so the lag grows to two: 26 gives 28 and 53 gives 55.
  if (e >= 26 && e <= 53) return e + 2;
  return 0;
}

TEST(VersionConversion, EnumerationGivesItsNumber) {
  // Values on both sides of the range 0 to 53, the nearest ones included, must turn into number 0
  // rather than be shifted or wrapped.
  std::vector<int> values = {-1000, -1, 54, 100};
  for (int e = 0; e <= 53; ++e) values.push_back(e);
  for (int e : values) {
    const DbDatabaseVersion v(static_cast<ApiDocumentVersionData::Version>(e));
    EXPECT_EQ(numberOf(v), static_cast<unsigned>(expectedNumberForEnumeration(e))) << e;
  }
}

TEST(VersionConversion, NumberTwentyComesBackAsTwentyTwo) {
  ApiDocumentVersionData data;
  versionNumbered(20).getVersionData(data);
  ASSERT_EQ(static_cast<int>(data.version()), 20);
  const DbDatabaseVersion back(data.version());
  // Number 20 gives enumeration 20, which gives number 22, so the predicates for 71Windows and
  // 71Zumel swap their answers.
  EXPECT_EQ(numberOf(back), 22u);
  EXPECT_TRUE(back.isFromVersion71Zumel());
  EXPECT_FALSE(back.isFromVersion71Windows());
  EXPECT_FALSE(back.isBeforeVersion71Zumel());
}

TEST(VersionConversion, EveryKnownEnumerationSurvivesARoundTrip) {
  // Starting from the enumeration nothing is lost, even for 20, which goes to number 22 and back
  // to 20.
  for (int e = 1; e <= 53; ++e) {
    const DbDatabaseVersion v(static_cast<ApiDocumentVersionData::Version>(e));
    ApiDocumentVersionData data;
    v.getVersionData(data);
    EXPECT_EQ(static_cast<int>(data.version()), e);
  }
}

TEST(VersionComparison, ComparesNumbersOnly) {
  const DbDatabaseVersion latest;
  const DbDatabaseVersion fromEnumeration(static_cast<ApiDocumentVersionData::Version>(53));
  // Same number, different bits: neither is before the other.
  EXPECT_FALSE(latest < fromEnumeration);
  EXPECT_FALSE(latest > fromEnumeration);

  DbDatabaseVersion null;
  null.setNullVersion();
  EXPECT_TRUE(null < latest);
  EXPECT_TRUE(latest > null);
  EXPECT_TRUE(versionNumbered(56) > latest);
  EXPECT_TRUE(versionNumbered(1000) > versionNumbered(56));
  // 27 has no display string but keeps its place in the order, since only the numbers count.
  EXPECT_TRUE(versionNumbered(26) < versionNumbered(27));
  EXPECT_TRUE(versionNumbered(27) < versionNumbered(28));
}

TEST(VersionComparison, CopyAndSelfAssignmentKeepTheNumber) {
  DbDatabaseVersion v = versionNumbered(38);
  DbDatabaseVersion copy(v);
  EXPECT_EQ(numberOf(copy), 38u);
  DbDatabaseVersion& alias = v;
  v = alias;
  EXPECT_EQ(numberOf(v), 38u);
  copy = DbDatabaseVersion();
  EXPECT_EQ(numberOf(copy), 55u);
  EXPECT_EQ(numberOf(v), 38u);
}

}  // namespace
