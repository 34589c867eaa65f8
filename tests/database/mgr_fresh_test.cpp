// A fresh manager beside the process-wide one: its own databases, ids from a range of its own,
// a modeler that looks into its own root database, and a deleter that leaves nothing behind.
#include <gtest/gtest.h>

#include <modeldb/platform/api/ApiId.h>

#include "DbDatabase.h"
#include "DbDatabaseDocumentModeler.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "support/path_document.h"
#include "support/db_fixture.h"

namespace {

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class FreshManagerTest : public DbManagerTest {};

TEST_F(FreshManagerTest, OpensItsOwnDatabaseOfADocumentWithAnIdNoOtherManagerGives) {
  const ApiDocumentRef doc = dbTestDoc("shared");
  std::unique_ptr<DbDatabaseRef> inThe = open(doc);
  DbDatabaseMgr::FreshPtr fresh = DbDatabaseMgr::createFresh();
  DbDatabaseMgr::FreshPtr another = DbDatabaseMgr::createFresh();
  // Declared after both managers, the references are destroyed before them when the test ends.
  DbDatabaseRef mine(doc, *fresh, nullptr);
  DbDatabaseRef theirs(doc, *another, nullptr);

  EXPECT_NE(&mine.database(), &inThe->database());
  EXPECT_EQ(&mine.database().databaseMgr(), fresh.get());
  const int ids[] = {inThe->database().databaseId().value(), mine.database().databaseId().value(),
                     theirs.database().databaseId().value()};
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_NE(ids[0], ids[2]);
  // Three databases are open, yet the process-wide manager still counts only its own.
  EXPECT_EQ(databaseCount(), 1u);

  // A node's ApiId resolves through its own manager, and to nothing through another.
  DbTestProbeNode* probe = addProbe(mine.database());
  ApiId id;
  probe->getApiId(id);
  EXPECT_EQ(dbNodeNonConstFromApiId(*fresh, id), probe);
  // The overload without a manager argument looks in the process-wide manager, where this id is
  // unknown.
  EXPECT_EQ(dbNodeNonConstFromApiId(id), nullptr);
  EXPECT_EQ(dbNodeNonConstFromApiId(*another, id), nullptr);
}

TEST_F(FreshManagerTest, ModelerLooksIntoItsOwnManagersRootDatabase) {
  DbDatabaseMgr::FreshPtr fresh = DbDatabaseMgr::createFresh();
  // The manager takes over the reference, so the test never deletes it.
  fresh->setRootDatabaseRef(new DbDatabaseRef(dbTestDoc("root"), *fresh, nullptr));
  DbInstanceMgr* im = addInstanceMgr(fresh->rootDatabase());
  im->setSourceDatabase(dbTestDoc("library"));
  EXPECT_TRUE(fresh->documentModeler()->instanceModificationApplied(im->key()));
  // The same key is put to both modelers. Only the fresh manager has a root database with an
  // instance manager under that key, so only its modeler answers true.
  EXPECT_FALSE(mgr().documentModeler()->instanceModificationApplied(im->key()));
}

TEST_F(FreshManagerTest, DeleterDestroysEveryDatabaseAndLeavesHeldReferencesSafe) {
  int destroyed = 0;
  DbTestProbeNode::onDestroy = [&destroyed](DbTestProbeNode&) { ++destroyed; };
  DbDatabaseMgr::FreshPtr fresh = DbDatabaseMgr::createFresh();
  // Held on the heap so that it can outlive the manager and be released at a chosen moment after
  // it.
  auto held = std::make_unique<DbDatabaseRef>(dbTestDoc("held"), *fresh, nullptr);
  addProbe(held->database());
  fresh->setRootDatabaseRef(new DbDatabaseRef(dbTestDoc("root"), *fresh, nullptr));
  addProbe(fresh->rootDatabase());
  // Runs the deleter while held still refers to one of the databases. Both probes must go, one in
  // the held database and one in the root, although an outside reference is left.
  fresh.reset();
  EXPECT_EQ(destroyed, 2);
  EXPECT_FALSE(held->isValid());
  held.reset();
}

}  // namespace
