/*
 * Brings the process-wide manager and factories into a known state around each test, and makes
 * nodes through the domain's own create call. Registration comes first, since creation by type
 * depends on it.
 */
#include "support/db_fixture.h"

#include "DbNodeFactory.h"

std::function<void(DbTestProbeNode&)> DbTestProbeNode::onDestroy;

DbTestProbeNode::~DbTestProbeNode() {
  if (onDestroy) onDestroy(*this);
}

void dbRegisterTestNodes() {
  RTObjAllocator<DbNode, DbInstanceMgr> instanceMgrs(DbNode::instanceManager);
  RTObjAllocator<DbNode, DbTestProbeNode> probes(DbTestProbeNode::kType);
}

void DbManagerTest::SetUp() {
  dbRegisterTestDocuments();
  dbRegisterTestNodes();
  // A fatal failure here makes gtest skip the test body, though TearDown still runs and clears the
  // leftovers.
  ASSERT_EQ(databaseCount(), 0u) << "an earlier test left databases behind";
}

void DbManagerTest::TearDown() {
  // Dropped before the clearing below, which may destroy probes: the callback may refer to locals
  // of the finished test.
  DbTestProbeNode::onDestroy = nullptr;
  mgr().resetRootDatabaseRef();
  mgr().clear();
}

std::size_t DbManagerTest::databaseCount() {
  RWClassicTValOrderedVector<DbDatabase*> all;
  mgr().getAllDatabases(all);
  return all.entries();
}

DbInstanceMgr* DbManagerTest::addInstanceMgr(DbDomain& domain) {
  DbNode* node = domain.create(DbNode::instanceManager);
  EXPECT_NE(node, nullptr);
  // Null passes here, so a failed creation is reported once, by the line above.
  EXPECT_TRUE(node == nullptr || node->type() == DbNode::instanceManager);
  return static_cast<DbInstanceMgr*>(node);
}

DbTestProbeNode* DbManagerTest::addProbe(DbDomain& domain) {
  DbNode* node = domain.create(DbTestProbeNode::kType);
  EXPECT_NE(node, nullptr);
  return static_cast<DbTestProbeNode*>(node);
}
