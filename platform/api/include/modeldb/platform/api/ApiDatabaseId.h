// ApiDatabaseId: the name under which the database manager registers a database. 0 is the id
// of a database that is not registered; the manager never hands it out.
#ifndef PLATFORM_API_APIDATABASEID_H
#define PLATFORM_API_APIDATABASEID_H

#include <cstdint>
#include <iosfwd>

class ApiDatabaseId {
 public:
  constexpr ApiDatabaseId() : value_(0) {}
  constexpr explicit ApiDatabaseId(std::int32_t v) : value_(v) {}

  constexpr std::int32_t value() const { return value_; }
  constexpr bool isRegistered() const { return value_ != 0; }
  // The value reinterpreted as unsigned.
  constexpr unsigned int hash() const { return static_cast<unsigned int>(value_); }

  friend constexpr bool operator==(ApiDatabaseId a, ApiDatabaseId b) { return a.value_ == b.value_; }
  friend constexpr bool operator!=(ApiDatabaseId a, ApiDatabaseId b) { return a.value_ != b.value_; }
  friend constexpr bool operator<(ApiDatabaseId a, ApiDatabaseId b) { return a.value_ < b.value_; }

 private:
  std::int32_t value_;
};

std::ostream& operator<<(std::ostream& os, const ApiDatabaseId& id);

#endif  // PLATFORM_API_APIDATABASEID_H
