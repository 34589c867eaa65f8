/*
 * Keeps type codes sorted and free of duplicates; add() maintains that order, and contains() needs
 * it for its binary search.
 */
#include <modeldb/platform/api/ApiObjType.h>

#include <algorithm>
#include <ostream>

void ApiObjType::add(int code) {
  auto it = std::lower_bound(codes_.begin(), codes_.end(), code);
  // With 3 and 7 held, adding 5 inserts it before 7; adding 7 again changes nothing.
  if (it == codes_.end() || *it != code) codes_.insert(it, code);
}

void ApiObjType::add(const ApiObjType& other) {
  if (&other == this) return;
  for (int c : other.codes_) add(c);
}

bool ApiObjType::contains(int code) const {
  return std::binary_search(codes_.begin(), codes_.end(), code);
}

std::ostream& operator<<(std::ostream& os, const ApiObjType& t) {
  os << '{';
  bool first = true;
  for (int c : t.codes()) {
    if (!first) os << ',';
    os << c;
    first = false;
  }
  return os << '}';
}

ApiObjTypeFilter::~ApiObjTypeFilter() = default;
ApiObjTypeCodeFilter::~ApiObjTypeCodeFilter() = default;
