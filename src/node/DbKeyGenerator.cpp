#include <cstdint>

#include "DbDomain.h"

#include <modeldb/platform/rw/vstream.h>

DbKeyGenerator::DbKeyGenerator() : maxKey_(0) {}

DbKeyGenerator::DbKeyGenerator(DbKeyGenerator const& other)
    : IdxObject(other), maxKey_(other.maxKey_) {}

DbKeyGenerator& DbKeyGenerator::operator=(DbKeyGenerator const& other) {
  if (this != &other) {
    IdxObject::copy(other);
    // The indexed-file default copy goes through the stored form; the counter must arrive
    // whatever that copy did.
    maxKey_ = other.maxKey_;
  }
  return *this;
}

DbKeyGenerator::~DbKeyGenerator() = default;

RWvostream& DbKeyGenerator::write(RWvostream& os) const {
  os << maxKey_;
  return os;
}

RWvistream& DbKeyGenerator::read(RWvistream& is) {
  is >> maxKey_;
  return is;
}

void DbKeyGenerator::generate(ApiKey& key) {
  // The counter never wraps: past the largest proto key it would reach negative keys and then
  // the null key, handing out keys that may be in use.
  key.clear();
  if (maxKey_.value() == INT32_MAX) return;
  maxKey_ = ApiProtoKey(maxKey_.value() + 1);
  key.append(maxKey_);
}

void DbKeyGenerator::generate(ApiProtoKey const& wanted, ApiKey& key) {
  if (!wanted.isNull() && wanted > maxKey_) {
    maxKey_ = wanted;
    key.clear();
    key.append(wanted);
    return;
  }
  generate(key);
}
