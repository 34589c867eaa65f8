/*
 * Implements a handle whose copies share one reference-counted object: copying raises the count,
 * moving hands the pointer over, and release() deletes the object when the count reaches zero. A
 * handle may hold null, and the getters then return defaults.
 */
#include <modeldb/platform/api/ApiId.h>

#include <ostream>

std::ostream& operator<<(std::ostream& os, const ApiDatabaseId& id) { return os << id.value(); }

ApiIdRefBase::~ApiIdRefBase() = default;

ApiIdDb::ApiIdDb(DbNode* node, const ApiDatabaseId& databaseId, const ApiKey& key)
    : node_(node), databaseId_(databaseId), key_(key) {}

ApiIdDb::~ApiIdDb() = default;

ApiId::ApiId(ApiIdRefBase* ref) : ref_(ref) {
  if (ref_) ++ref_->refCount_;
}

ApiId::ApiId(const ApiId& other) : ref_(other.ref_) {
  if (ref_) ++ref_->refCount_;
}

ApiId::ApiId(ApiId&& other) noexcept : ref_(other.ref_) { other.ref_ = nullptr; }

ApiId& ApiId::operator=(const ApiId& other) {
  // Count the incoming reference first: assigning a copy of the same identity must not
  // release it on the way.
  if (other.ref_) ++other.ref_->refCount_;
  release();
  ref_ = other.ref_;
  return *this;
}

ApiId& ApiId::operator=(ApiId&& other) noexcept {
  if (this != &other) {
    release();
    ref_ = other.ref_;
    other.ref_ = nullptr;
  }
  return *this;
}

ApiId::~ApiId() { release(); }

void ApiId::release() {
  if (ref_ && --ref_->refCount_ == 0) delete ref_;
  // Clearing the pointer keeps a later release() from counting down the same reference twice.
  ref_ = nullptr;
}

ApiDatabaseId ApiId::getDatabaseId() const { return ref_ ? ref_->databaseId() : ApiDatabaseId(); }

const ApiKey& ApiId::getKey() const {
  // Static because the null case must return a reference that outlives the call.
  static const ApiKey kEmpty;
  return ref_ ? ref_->key() : kEmpty;
}

DbNode* ApiId::node() const { return ref_ ? ref_->node() : nullptr; }

// Null also when the shared object is not an ApiIdDb.
ApiIdDb* ApiId::idDb() const { return dynamic_cast<ApiIdDb*>(ref_); }
