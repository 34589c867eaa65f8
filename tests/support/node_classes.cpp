/*
 * Tracks the life of test object nodes, makes keys for the test domain and enters both classes in
 * the node factory. Constructors and destructors keep the live count, and each destructor also
 * logs its proto key. The log lasts across tests until a caller clears it through the returned
 * reference.
 */
#include "support/node_classes.h"

#include "DbNodeFactory.h"

int DbTestObjNode::live_ = 0;

DbTestObjNode::~DbTestObjNode() {
  --live_;
  destroyedKeys().push_back(protoKey().value());
}

std::vector<int>& DbTestObjNode::destroyedKeys() {
  static std::vector<int> keys;
  return keys;
}

DbTestDomain::DbTestDomain() { setData(ApiKey(), this); }

DbTestDomain::~DbTestDomain() = default;

ApiDocumentRef const& DbTestDomain::sourceDatabaseDoc() const { return doc_; }

RWClassicTPtrOrderedVector<DbDatabaseRef> const& DbTestDomain::internalDatabases() const {
  return internalDatabases_;
}

// The generated key is relative to this domain, so the domain's own key goes in front. A null key
// is left null, so the caller can still tell that none was generated.
void DbTestDomain::generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) {
  generateUniqueKeyInDomain(wanted, key);
  if (!key.isNull()) key.prepend(this->key());
}

void DbTestDomain::generateUniqueKeyInDatabase(ApiKey& key) {
  generateUniqueKeyInDatabase(ApiProtoKey::nullKey, key);
}

namespace {

template <class Derived>
class ForcedAllocator : public RTBaseObjAllocator<DbNode> {
 public:
  DbNode* create() const override { return new Derived(); }
  RTBaseObjAllocator<DbNode>* clone() const override { return new ForcedAllocator(); }
};

}  // namespace

void dbRegisterNodeTestClasses() {
  ForcedAllocator<DbTestObjNode> obj;
  ForcedAllocator<DbTestDomain> domain;
  DbNodeFactory::the().forceAllocator(DbTestObjNode::kType, &obj);
  DbNodeFactory::the().forceAllocator(DbTestDomain::kType, &domain);
}
