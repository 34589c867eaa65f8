// Node classes for the node-model tests: a host-kind object (type 4), and a database-like test
// domain that is its own domain at the root and nests like an instance manager when created
// inside another domain (its children's keys begin with its own key). The domain's type value
// 40 lies outside the host's 4-6 so that it collides with no other test class.
#ifndef MODELDB_TESTS_SUPPORT_NODE_CLASSES_H
#define MODELDB_TESTS_SUPPORT_NODE_CLASSES_H

#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbDomain.h"
#include "DbObj.h"

class DbTestObjNode : public DbObj {
 public:
  static constexpr DbNode::Type kType = static_cast<DbNode::Type>(4);

  DbTestObjNode() { ++live_; }
  ~DbTestObjNode() override;

  DbNode::Type type() const override { return kType; }
  bool isDbObj() const override { return true; }

  // Test nodes alive right now.
  static int live() { return live_; }
  // The proto keys of the test nodes in the order they were destroyed.
  static std::vector<int>& destroyedKeys();

 private:
  static int live_;
};

class DbTestDomain : public DbDomain {
 public:
  static constexpr DbNode::Type kType = static_cast<DbNode::Type>(40);

  // A root domain: empty key, its own domain, no database.
  DbTestDomain();
  ~DbTestDomain() override;

  DbNode::Type type() const override { return kType; }
  ApiDocumentRef const& sourceDatabaseDoc() const override;
  RWClassicTPtrOrderedVector<DbDatabaseRef> const& internalDatabases() const override;
  void reset() override { header().clear(); }

  // Both header() overloads public here, for the tests.
  using DbDomain::header;
  using DbDomain::copyHeader;
  using DbDomain::generateUniqueKeyInDomain;
  DbDomainHeader& mutableHeader() { return header(); }
  DbKeyGenerator& keyGenerator() { return header().keyGenerator(); }
  ApiProtoKey maxKey() const { return header().keyGenerator().maxKey(); }

 protected:
  void generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) override;
  void generateUniqueKeyInDatabase(ApiKey& key) override;

 private:
  ApiDocumentRef doc_;
  RWClassicTPtrOrderedVector<DbDatabaseRef> internalDatabases_;
};

// Registers DbTestObjNode under 4 and DbTestDomain under 40 in the node factory, replacing
// whatever those entries held.
void dbRegisterNodeTestClasses();

#endif  // MODELDB_TESTS_SUPPORT_NODE_CLASSES_H
