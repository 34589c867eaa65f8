// The version table and the conversions and predicates that read it.
#include "DbDatabaseVersion.h"

#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/tools/ApiSizeConversion.h>

#include <climits>
#include <cstdio>

namespace {

// One row per version number, in number order. A null display string marks a number that is
// not a version (27): it keeps a caller's string and has no enumeration value.
struct VersionRow {
  unsigned char number;
  const char* display;
  // Equal to the number up to 21, then it falls behind: 22 repeats 20, 23 has 22, and from 28 on
  // the value is two below the number (55 has 53).
  int enumeration;
  // Decides the platform code in getVersionData; false gives the Unix code, also for "Unknown".
  bool windows;
};

constexpr VersionRow kVersions[] = {
    {0, "Unknown", 0, false},
    {1, "Older 3.8", 1, false},
    {2, "3.8", 2, false},
    {3, "4.5", 3, false},
    {4, "4.6", 4, false},
    {5, "5.0", 5, false},
    {6, "5.5", 6, true},
    {7, "5.6", 7, false},
    {8, "Ostrilo 6.0", 8, true},
    {9, "Kellvo 6.0", 9, false},
    {10, "Ostrilo 6.1", 10, true},
    {11, "Kellvo 6.1", 11, false},
    {12, "Ostrilo 7.0 Dev", 12, true},
    {13, "Kellvo 7.0 Dev", 13, false},
    {14, "Ostrilo 7.0", 14, true},
    {15, "Kellvo 7.0", 15, false},
    {16, "Ostrilo 7.0.1 Dev", 16, true},
    {17, "Kellvo 7.0.1 Dev", 17, false},
    {18, "Ostrilo 7.0.1 Dev2", 18, true},
    {19, "Kellvo 7.0.1 Dev2", 19, false},
    {20, "Ostrilo 7.1", 20, true},
    {21, "Kellvo 7.1", 21, false},
    {22, "Ostrilo 7.1", 20, true},
    {23, "Kellvo 7.1", 22, false},
    {24, "Ostrilo 7.2 Dev", 23, true},
    {25, "Ostrilo 7.2 Dev", 24, false},
    {26, "Ostrilo 7.2", 25, true},
    {27, nullptr, 0, false},
    {28, "Ostrilo 7.5 Dev", 26, true},
    {29, "Kellvo 7.5 Dev", 27, false},
    {30, "Ostrilo 7.5", 28, true},
    {31, "Kellvo 7.5", 29, false},
    {32, "Ostrilo 7.5.1", 30, true},
    {33, "Kellvo 7.5.1R", 31, false},
    {34, "Vantrel 7.6 Dev", 32, true},
    {35, "Kellvo 7.6 Dev", 33, false},
    {36, "Vantrel 7.6", 34, true},
    {37, "Kellvo 7.6", 35, false},
    {38, "Vantrel 7.6.1 Zumel", 36, true},
    {39, "Vantrel 8.0 Dev", 37, true},
    {40, "Vantrel 8.1", 38, true},
    {41, "Kellvo 8.0", 39, false},
    {42, "Vantrel 8.2", 40, true},
    {43, "Vantrel 9", 41, true},
    {44, "Vantrel 9.1", 42, true},
    {45, "Kellvo 9.0", 43, false},
    {46, "Vantrel 9.1.1", 44, true},
    {47, "Vantrel 9.1.2", 45, true},
    {48, "Vantrel 10", 46, true},
    {49, "Vantrel 10.1", 47, true},
    {50, "Vantrel 11", 48, true},
    {51, "Kellvo 9.1", 49, false},
    {52, "Kellvo 11.0", 50, false},
    {53, "Vantrel 11.1", 51, true},
    {54, "Vantrel 12.0", 52, true},
    {55, "Vantrel 12.1", 53, true},
};

constexpr std::size_t kVersionCount = sizeof(kVersions) / sizeof(kVersions[0]);
// The last index is also the highest version number, because the rows run from 0 without gaps: 56
// rows give 55.
constexpr std::size_t kLatestNumber = kVersionCount - 1;

// Evaluated at compile time: row i must describe number i, since rowOf uses the number as an
// index. A row inserted, dropped or moved out of order breaks the build instead of shifting every
// later version.
constexpr bool rowsInNumberOrder() {
  for (std::size_t i = 0; i < kVersionCount; ++i) {
    if (kVersions[i].number != i) return false;
  }
  return true;
}
static_assert(rowsInNumberOrder(), "the table is indexed by version number");
// Adding a row stops the build here on purpose of the fixed 55. isLatestVersion, and
// isFromVersion121Windows through it, follow the last row, so with a row 56 both would hold for 56
// and no longer for 55.
static_assert(kLatestNumber == 55, "the latest version is 55");
static_assert(DbDatabaseVersion::maxVersionNumber_ <= static_cast<std::size_t>(INT_MAX),
              "every number converts to int without loss");

// Numbers outside the table behave like 27: no row.
const VersionRow* rowOf(std::size_t number) {
  if (number >= kVersionCount || kVersions[number].display == nullptr) return nullptr;
  return &kVersions[number];
}

}  // namespace

// A version is held as the length of bits_, not as a value in its bits: the default is 55 bits,
// the latest version.
DbDatabaseVersion::DbDatabaseVersion() : bits_(kLatestNumber, true) {}

// Starts as the null version and takes the number found in the table; a value that no row carries
// leaves it at 0.
DbDatabaseVersion::DbDatabaseVersion(ApiDocumentVersionData::Version value) : bits_() {
  setNumber(getVersion(value));
}

// Text that does not begin with a number gives the null version, and so does a negative one,
// because setNumber turns both into length 0.
DbDatabaseVersion::DbDatabaseVersion(RWClassicCString const& text) : bits_() {
  setNumber(getVersionFromDumpString(text));
}

DbDatabaseVersion::DbDatabaseVersion(DbDatabaseVersion const& other) = default;

DbDatabaseVersion& DbDatabaseVersion::operator=(DbDatabaseVersion const& other) {
  if (this != &other) bits_ = other.bits_;
  return *this;
}

DbDatabaseVersion::~DbDatabaseVersion() = default;

bool DbDatabaseVersion::operator<(DbDatabaseVersion const& other) const {
  return number() < other.number();
}

bool DbDatabaseVersion::operator>(DbDatabaseVersion const& other) const {
  return number() > other.number();
}

// Length 0 is number 0, the row displayed as "Unknown".
void DbDatabaseVersion::setNullVersion() { bits_.resize(0); }

// Out-of-range numbers are clamped, not refused: -3 becomes 0, and anything above
// maxVersionNumber_ becomes maxVersionNumber_. This also keeps a huge number read from text from
// asking for a huge bit vector.
void DbDatabaseVersion::setNumber(int n) {
  std::size_t length = 0;
  if (n > 0) {
    length = static_cast<std::size_t>(n);
    if (length > maxVersionNumber_) length = maxVersionNumber_;
  }
  bits_.resize(length);
}

// Writes the plain decimal number, such as "55", the form getVersionFromDumpString reads back. 24
// characters are ample for an unsigned value and its terminator.
void DbDatabaseVersion::getDumpString(RWClassicCString& out) const {
  char text[24];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(number()));
  out = text;
}

void DbDatabaseVersion::getVersionData(ApiDocumentVersionData& out) const {
  out.setVersionNumber(apiSizeToInt(number()));
  out.setVersion(computeVersionEnumeration());
  // A fresh string, because computeVersionString leaves its argument alone for a number without a
  // row: for 27 the display string is then empty, the enumeration 0 and the platform Unix.
  RWClassicCString display;
  computeVersionString(display);
  out.setDisplayString(display);
  out.setPlatformCode(isFromWindowsVersion() ? ApiDocumentVersionData::windowsPlatform
                                             : ApiDocumentVersionData::unixPlatform);
}

// Restores into a local vector first, so that this version keeps its old value when the stream
// fails or the length is too large. In the latter case the stream is marked as failed, which is
// how the caller learns of it.
RWvistream& DbDatabaseVersion::read(RWvistream& is) {
  RWBitVec restored;
  restored.restoreFrom(is);
  if (!is.good()) return is;
  if (restored.length() > maxVersionNumber_) {
    is.setFail();
    return is;
  }
  bits_ = restored;
  return is;
}

RWvostream& DbDatabaseVersion::write(RWvostream& os) const {
  bits_.saveOn(os);
  return os;
}

// A number without a row gives 0, the same value as "Unknown", so the two cannot be told apart by
// the enumeration.
ApiDocumentVersionData::Version DbDatabaseVersion::computeVersionEnumeration() const {
  const VersionRow* row = rowOf(number());
  return static_cast<ApiDocumentVersionData::Version>(row ? row->enumeration : 0);
}

void DbDatabaseVersion::computeVersionString(RWClassicCString& out) const {
  if (const VersionRow* row = rowOf(number())) out = row->display;
}

// Goes from enumeration value back to number, but is not an exact inverse of
// computeVersionEnumeration: number 20 has value 20, which leads back to 22. Values of 0 or less,
// and values in no row, give 0.
int DbDatabaseVersion::getVersion(ApiDocumentVersionData::Version value) const {
  // Two numbers share enumeration value 20; the later one (22) is the value's number.
  const int v = static_cast<int>(value);
  if (v <= 0) return 0;
  // The search must run downwards: it meets row 22 before row 20, and the first match wins.
  for (std::size_t n = kLatestNumber; n > 0; --n) {
    if (kVersions[n].display != nullptr && kVersions[n].enumeration == v) {
      return static_cast<int>(n);
    }
  }
  return 0;
}

// Skips leading white space, takes one optional sign and reads digits up to the first other
// character: " +12abc" gives 12, and text without digits gives 0. Results outside int are clamped
// to its limits.
int DbDatabaseVersion::getVersionFromDumpString(RWClassicCString const& text) const {
  const char* p = text.data();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  // The sign is stepped over whether it is plus or minus; only a minus sets the flag.
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Once the value exceeds INT_MAX, further digits are consumed but not added, so a long digit
    // string cannot overflow `value`. For "99999999999" it stops at 9999999999 after ten digits,
    // and the result is INT_MAX.
    if (value <= static_cast<long long>(INT_MAX)) value = value * 10 + (*p - '0');
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// False for "Unknown" and for numbers without a row as well, so false does not prove that the
// database came from Unix.
bool DbDatabaseVersion::isFromWindowsVersion() const {
  const VersionRow* row = rowOf(number());
  return row != nullptr && row->windows;
}

// Ordering predicates: (name, the first number for which the version is no longer before it).
#define DB_VERSION_BEFORE(name, bound) \
  bool DbDatabaseVersion::name() const { return number() < static_cast<std::size_t>(bound); }
// The comparison goes by number alone, whatever the platform: isBeforeVersion71 holds for 19 but
// not for 20 or 21. The null version, being 0, satisfies every predicate in this group.
DB_VERSION_BEFORE(isBeforeVersion38, 2)
DB_VERSION_BEFORE(isOldLayers, 2)
DB_VERSION_BEFORE(isWmGmLinkCorruption, 2)
DB_VERSION_BEFORE(isBeforeVersion39, 3)
DB_VERSION_BEFORE(isBeforeVersion45, 3)
DB_VERSION_BEFORE(isBeforeVersion61, 10)
DB_VERSION_BEFORE(isBeforeVersion70, 14)
DB_VERSION_BEFORE(isBeforeVersion71, 20)
DB_VERSION_BEFORE(isBeforeVersion71Zumel, 22)
DB_VERSION_BEFORE(isBeforeVersion72DevWindows, 24)
DB_VERSION_BEFORE(isBeforeVersion75, 30)
DB_VERSION_BEFORE(isBeforeVersion751, 32)
DB_VERSION_BEFORE(isBeforeVersion761Zumel, 38)
#undef DB_VERSION_BEFORE

bool DbDatabaseVersion::isNewWorld() const { return number() >= 3; }
// The bound is inclusive, so 49 itself counts. Numbers 51 and 52 count too, although their rows
// are not marked as Windows.
bool DbDatabaseVersion::isAfterVersion101Windows() const { return number() >= 49; }

// The two 7.0.1 development rows marked as Windows; 17 and 19 are their Kellvo counterparts. The
// macro below compares with a single number, so this one is written out.
bool DbDatabaseVersion::isFromVersion701DevWindows() const {
  return number() == 16 || number() == 18;
}

// Equality predicates: (name, the one number for which it holds).
#define DB_VERSION_IS(name, n) \
  bool DbDatabaseVersion::name() const { return number() == static_cast<std::size_t>(n); }
// These compare numbers, not display strings or enumeration values: 20 and 22 agree in both of
// those, yet isFromVersion71Windows holds only for 20 and isFromVersion71Zumel only for 22.
DB_VERSION_IS(isFromVersion38, 2)
DB_VERSION_IS(isFromVersion45, 3)
DB_VERSION_IS(isFromVersion46, 4)
DB_VERSION_IS(isFromVersion50, 5)
DB_VERSION_IS(isFromVersion55, 6)
DB_VERSION_IS(isFromVersion56, 7)
DB_VERSION_IS(isFromVersion60Windows, 8)
DB_VERSION_IS(isFromVersion60Unix, 9)
DB_VERSION_IS(isFromVersion61Windows, 10)
DB_VERSION_IS(isFromVersion61Unix, 11)
DB_VERSION_IS(isFromVersion70DevWindows, 12)
DB_VERSION_IS(isFromVersion70DevUnix, 13)
DB_VERSION_IS(isFromVersion70Windows, 14)
DB_VERSION_IS(isFromVersion70Unix, 15)
DB_VERSION_IS(isFromVersion71Windows, 20)
DB_VERSION_IS(isFromVersion71Unix, 21)
DB_VERSION_IS(isFromVersion71Zumel, 22)
DB_VERSION_IS(isFromVersion71x, 23)
DB_VERSION_IS(isFromVersion72DevWindows, 24)
DB_VERSION_IS(isFromVersion72Windows, 26)
DB_VERSION_IS(isFromVersion75DevWindows, 28)
DB_VERSION_IS(isFromVersion75DevUnix, 29)
DB_VERSION_IS(isFromVersion75Windows, 30)
DB_VERSION_IS(isFromVersion75Unix, 31)
DB_VERSION_IS(isFromVersion751Windows, 32)
DB_VERSION_IS(isFromVersion751Unix, 33)
DB_VERSION_IS(isFromVersion76DevWindows, 34)
DB_VERSION_IS(isFromVersion76DevUnix, 35)
DB_VERSION_IS(isFromVersion76Windows, 36)
DB_VERSION_IS(isFromVersion76Unix, 37)
DB_VERSION_IS(isFromVersion761Zumel, 38)
DB_VERSION_IS(isFromVersion80DevWindows, 39)
DB_VERSION_IS(isFromVersion81Windows, 40)
DB_VERSION_IS(isFromVersion80Unix, 41)
DB_VERSION_IS(isFromVersion82Windows, 42)
DB_VERSION_IS(isFromVersion9Windows, 43)
DB_VERSION_IS(isFromVersion91Windows, 44)
DB_VERSION_IS(isFromVersion9Unix, 45)
DB_VERSION_IS(isFromVersion911Windows, 46)
DB_VERSION_IS(isFromVersion912Windows, 47)
DB_VERSION_IS(isFromVersion10Windows, 48)
DB_VERSION_IS(isFromVersion101Windows, 49)
DB_VERSION_IS(isFromVersion11Windows, 50)
DB_VERSION_IS(isFromVersion91Unix, 51)
DB_VERSION_IS(isFromVersion110Unix, 52)
DB_VERSION_IS(isFromVersion111Windows, 53)
DB_VERSION_IS(isFromVersion120Windows, 54)
DB_VERSION_IS(isLatestVersion, kLatestNumber)
#undef DB_VERSION_IS

bool DbDatabaseVersion::isFromVersion121Windows() const { return isLatestVersion(); }

// ---------------------------------------------------------------------------------------------

namespace {
// A numbering separate from the version table above. Three predicates use it, so raising it moves
// isLatestVersion, isBeforeKeyReservingVersion and the upper bound of
// isCompatibleWithLatestVersion together.
constexpr int kLatestUnitedRepVersion = 7;
}  // namespace

// Any int is stored as given, without the clamping that DbDatabaseVersion applies.
DbDatabaseUnitedRepVersion::DbDatabaseUnitedRepVersion(int version) : version_(version) {}

DbDatabaseUnitedRepVersion::DbDatabaseUnitedRepVersion(DbDatabaseUnitedRepVersion const& other)
    = default;

DbDatabaseUnitedRepVersion& DbDatabaseUnitedRepVersion::operator=(
    DbDatabaseUnitedRepVersion const& other) {
  if (this != &other) version_ = other.version_;
  return *this;
}

bool DbDatabaseUnitedRepVersion::operator==(DbDatabaseUnitedRepVersion const& other) const {
  return version_ == other.version_;
}

bool DbDatabaseUnitedRepVersion::operator<(DbDatabaseUnitedRepVersion const& other) const {
  return version_ < other.version_;
}

bool DbDatabaseUnitedRepVersion::isLatestVersion() const {
  return version_ == kLatestUnitedRepVersion;
}

bool DbDatabaseUnitedRepVersion::isBeforeKeyReservingVersion() {
  return version_ < kLatestUnitedRepVersion;
}

// Accepts 4 to 7, both included: 3 is too old, and 8, from a newer numbering, is refused as well.
bool DbDatabaseUnitedRepVersion::isCompatibleWithLatestVersion() const {
  return version_ >= 4 && version_ <= kLatestUnitedRepVersion;
}

// Reads into a local first, so a failed read leaves version_ as it was. The number is not checked
// here; callers can ask isCompatibleWithLatestVersion.
RWvistream& DbDatabaseUnitedRepVersion::read(RWvistream& is) {
  int v = 0;
  is >> v;
  if (is.good()) version_ = v;
  return is;
}

RWvostream& DbDatabaseUnitedRepVersion::write(RWvostream& os) const {
  os << version_;
  return os;
}

RWvistream& operator>>(RWvistream& is, DbDatabaseUnitedRepVersion& v) { return v.read(is); }

RWvostream& operator<<(RWvostream& os, DbDatabaseUnitedRepVersion const& v) {
  return v.write(os);
}
