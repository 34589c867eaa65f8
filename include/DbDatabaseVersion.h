// DbDatabaseVersion: the format version a database's document was written in, with the
// predicates other libraries ask of it. DbDatabaseUnitedRepVersion: a separate small version.
#ifndef MODELDB_DBDATABASEVERSION_H
#define MODELDB_DBDATABASEVERSION_H

#include <modeldb/platform/api/ApiDocumentVersionData.h>
#include <modeldb/platform/rw/bitvec.h>

#include <cstddef>

#include "DbExport.h"

class RWClassicCString;
class RWvistream;
class RWvostream;

// A plain value. The version number is the length of the bit vector (the stored form is the
// bit vector's); the bits themselves carry no meaning. Numbers run 0 (null) .. 55 (latest);
// 27 and every number above 55 are not versions: no display string, no enumeration value.
// Every comparison is an unsigned comparison of the numbers.
class DB_EXPORT DbDatabaseVersion {
 public:
  // The largest number a version takes from a stream or a dump string. It keeps a hostile
  // input from sizing a huge bit vector while numbers above the latest still compare greater.
  static constexpr std::size_t maxVersionNumber_ = 65535;

  // The latest version (55 bits, all set).
  DbDatabaseVersion();
  // The number for the enumeration value (bits clear); 0 for a value without a number.
  DbDatabaseVersion(ApiDocumentVersionData::Version value);  // NOLINT: converting by design
  // The decimal number of `text`, read as atoi does (bits clear). A negative number gives the
  // null version; a number above maxVersionNumber_ gives maxVersionNumber_.
  DbDatabaseVersion(RWClassicCString const& text);  // NOLINT: converting by design
  DbDatabaseVersion(DbDatabaseVersion const& other);
  DbDatabaseVersion& operator=(DbDatabaseVersion const& other);
  ~DbDatabaseVersion();

  bool operator<(DbDatabaseVersion const& other) const;
  bool operator>(DbDatabaseVersion const& other) const;

  void setNullVersion();

  // The number as unsigned decimal text, e.g. "55" for the latest version.
  void getDumpString(RWClassicCString& out) const;
  // Fills number, enumeration value, display string (empty for a number without one) and
  // platform code (2 Windows, 1 otherwise), in that order.
  void getVersionData(ApiDocumentVersionData& out) const;

  // Restores the stored form. On a failed read, or a stored number above maxVersionNumber_,
  // the stream is failed and this version keeps its value.
  RWvistream& read(RWvistream& is);
  RWvostream& write(RWvostream& os) const;

  // Ordering predicates.
  bool isBeforeVersion38() const;
  bool isOldLayers() const;
  bool isWmGmLinkCorruption() const;
  bool isBeforeVersion39() const;
  bool isBeforeVersion45() const;
  bool isNewWorld() const;
  bool isBeforeVersion61() const;
  bool isBeforeVersion70() const;
  bool isBeforeVersion71() const;
  bool isBeforeVersion71Zumel() const;
  bool isBeforeVersion72DevWindows() const;
  bool isBeforeVersion75() const;
  bool isBeforeVersion751() const;
  bool isBeforeVersion761Zumel() const;
  bool isAfterVersion101Windows() const;

  // True for exactly one number each (isFromVersion701DevWindows: 16 or 18).
  bool isFromVersion38() const;
  bool isFromVersion45() const;
  bool isFromVersion46() const;
  bool isFromVersion50() const;
  bool isFromVersion55() const;
  bool isFromVersion56() const;
  bool isFromVersion60Windows() const;
  bool isFromVersion60Unix() const;
  bool isFromVersion61Windows() const;
  bool isFromVersion61Unix() const;
  bool isFromVersion70DevWindows() const;
  bool isFromVersion70DevUnix() const;
  bool isFromVersion70Windows() const;
  bool isFromVersion70Unix() const;
  bool isFromVersion701DevWindows() const;
  bool isFromVersion71Windows() const;
  bool isFromVersion71Unix() const;
  bool isFromVersion71Zumel() const;
  bool isFromVersion71x() const;
  bool isFromVersion72DevWindows() const;
  bool isFromVersion72Windows() const;
  bool isFromVersion75DevWindows() const;
  bool isFromVersion75DevUnix() const;
  bool isFromVersion75Windows() const;
  bool isFromVersion75Unix() const;
  bool isFromVersion751Windows() const;
  bool isFromVersion751Unix() const;
  bool isFromVersion76DevWindows() const;
  bool isFromVersion76DevUnix() const;
  bool isFromVersion76Windows() const;
  bool isFromVersion76Unix() const;
  bool isFromVersion761Zumel() const;
  bool isFromVersion80DevWindows() const;
  bool isFromVersion80Unix() const;
  bool isFromVersion81Windows() const;
  bool isFromVersion82Windows() const;
  bool isFromVersion9Windows() const;
  bool isFromVersion9Unix() const;
  bool isFromVersion91Windows() const;
  bool isFromVersion91Unix() const;
  bool isFromVersion911Windows() const;
  bool isFromVersion912Windows() const;
  bool isFromVersion10Windows() const;
  bool isFromVersion101Windows() const;
  bool isFromVersion11Windows() const;
  bool isFromVersion110Unix() const;
  bool isFromVersion111Windows() const;
  bool isFromVersion120Windows() const;
  bool isFromVersion121Windows() const;
  bool isLatestVersion() const;

  bool isFromWindowsVersion() const;

 private:
  ApiDocumentVersionData::Version computeVersionEnumeration() const;
  // Assigns the display string; leaves `out` as it was for a number without one.
  void computeVersionString(RWClassicCString& out) const;
  // Enumeration value to number; 0 for a value without one. Does not look at the object.
  int getVersion(ApiDocumentVersionData::Version value) const;
  // atoi: leading white space, an optional sign, digits; 0 without leading digits. A number
  // beyond the range of int saturates. Does not look at the object.
  int getVersionFromDumpString(RWClassicCString const& text) const;

  std::size_t number() const { return bits_.length(); }
  // Sizes the (clear) bit vector for a number from an enumeration value or a dump string,
  // within 0 .. maxVersionNumber_.
  void setNumber(int n);

  RWBitVec bits_;  // its length is the version number
};

// An independent integer version; signed comparisons. 7 is the latest and the default.
class DB_EXPORT DbDatabaseUnitedRepVersion {
 public:
  DbDatabaseUnitedRepVersion(int version = 7);  // NOLINT: converting by design
  DbDatabaseUnitedRepVersion(DbDatabaseUnitedRepVersion const& other);
  DbDatabaseUnitedRepVersion& operator=(DbDatabaseUnitedRepVersion const& other);

  int version() const { return version_; }
  void setVersion(int v) { version_ = v; }

  bool operator==(DbDatabaseUnitedRepVersion const& other) const;
  bool operator<(DbDatabaseUnitedRepVersion const& other) const;

  bool isLatestVersion() const;
  bool isBeforeKeyReservingVersion();
  // Versions 4 to 7.
  bool isCompatibleWithLatestVersion() const;

 private:
  friend DB_EXPORT RWvistream& operator>>(RWvistream&, DbDatabaseUnitedRepVersion&);
  friend DB_EXPORT RWvostream& operator<<(RWvostream&, DbDatabaseUnitedRepVersion const&);

  // One int each way; a failed read leaves the version as it was.
  RWvistream& read(RWvistream& is);
  RWvostream& write(RWvostream& os) const;

  int version_;
};

DB_EXPORT RWvistream& operator>>(RWvistream& is, DbDatabaseUnitedRepVersion& v);
DB_EXPORT RWvostream& operator<<(RWvostream& os, DbDatabaseUnitedRepVersion const& v);

#endif  // MODELDB_DBDATABASEVERSION_H
