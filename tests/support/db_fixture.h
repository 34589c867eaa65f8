// Fixture and helpers for the database tests. The database manager is process-wide: the
// fixture checks that a test starts with no database and leaves none behind (it clears the
// manager and drops the root reference after each test).
#ifndef MODELDB_TESTS_SUPPORT_DB_FIXTURE_H
#define MODELDB_TESTS_SUPPORT_DB_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "DbObj.h"
#include "support/path_document.h"

// A host-kind object (node type 6) that runs a callback from its destructor, so that tests can
// see what still exists while a database destroys its nodes.
class DbTestProbeNode : public DbObj {
 public:
  static constexpr DbNode::Type kType = static_cast<DbNode::Type>(6);

  DbTestProbeNode() = default;
  ~DbTestProbeNode() override;

  DbNode::Type type() const override { return kType; }
  bool isDbObj() const override { return true; }

  // Called (if set) at the start of every probe node's destructor.
  static std::function<void(DbTestProbeNode&)> onDestroy;
};

// Registers the library's instance manager (type 2) and the probe node (type 6) in the node
// factory, for tests that run without dbInit.
void dbRegisterTestNodes();

class DbManagerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static DbDatabaseMgr& mgr() { return DbDatabaseMgr::the(); }
  // The number of registered databases.
  static std::size_t databaseCount();
  // A new reference to `doc`'s database, owned by the caller.
  static std::unique_ptr<DbDatabaseRef> open(ApiDocumentRef const& doc) {
    return std::unique_ptr<DbDatabaseRef>(new DbDatabaseRef(doc, mgr(), nullptr));
  }
  // A new instance manager in `domain` (owned by it). Fails the test when none is made.
  static DbInstanceMgr* addInstanceMgr(DbDomain& domain);
  // A new probe node in `domain` (owned by it).
  static DbTestProbeNode* addProbe(DbDomain& domain);
};

#endif  // MODELDB_TESTS_SUPPORT_DB_FIXTURE_H
