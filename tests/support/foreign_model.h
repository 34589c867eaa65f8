// A three-level model for the foreign-node and climber tests: a database, an instance manager
// in it and a second instance manager inside that one, with a foreign node at each level, and
// a second database for the nodes that lie outside the model.
#ifndef MODELDB_TESTS_SUPPORT_FOREIGN_MODEL_H
#define MODELDB_TESTS_SUPPORT_FOREIGN_MODEL_H

#include <memory>

#include <modeldb/platform/api/ApiKey.h>

#include "DbForeign.h"
#include "support/db_fixture.h"

// Registers the library's foreign node (type 3) and foreign aspect (secondary type 7), for
// tests that run without dbInit. Registrations already there stay.
void foreignRegisterClasses();

// The database key of the direct child `proto` of `domain`.
ApiKey foreignKeyBelow(DbDomain const& domain, int proto);

class ForeignModelTest : public DbManagerTest {
 protected:
  // The node type the model's foreign nodes stand for.
  static constexpr DbNode::Type kRepresented = static_cast<DbNode::Type>(4);

  void SetUp() override;
  void TearDown() override;

  DbDatabase& db() { return dbRef_->database(); }
  DbDatabase& other() { return otherRef_->database(); }
  // A new foreign node for `represented` under proto key `proto` of `domain`; fails the test
  // when none is made.
  static DbForeign* addForeign(DbDomain& domain, int proto, DbNode::Type represented = kRepresented);

  // db -> im1 -> im2; f0, f1, f2 are foreign nodes directly in db, im1 and im2.
  DbInstanceMgr* im1_ = nullptr;
  DbInstanceMgr* im2_ = nullptr;
  DbForeign* f0_ = nullptr;
  DbForeign* f1_ = nullptr;
  DbForeign* f2_ = nullptr;
  // An instance manager beside im2 in im1, and one in the other database (same key as im1).
  DbInstanceMgr* sibling_ = nullptr;
  DbInstanceMgr* otherIm_ = nullptr;

 private:
  std::unique_ptr<DbDatabaseRef> dbRef_;
  std::unique_ptr<DbDatabaseRef> otherRef_;
};

#endif  // MODELDB_TESTS_SUPPORT_FOREIGN_MODEL_H
