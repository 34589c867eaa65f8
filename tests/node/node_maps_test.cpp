// Nodes in the identity maps: the domain's remove / restore / destroy and the header's clear
// keep the maps in step with the nodes, and a node never takes another node's entry along.
#include <gtest/gtest.h>

#include <memory>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbIdentityMaps.h"
#include "DbInstanceMgr.h"
#include "support/db_fixture.h"
#include "support/node_classes.h"
#include "support/node_peer.h"

namespace {

ApiGlobalUniqueId guid(std::uint8_t first) {
  ApiGlobalUniqueId::Bytes b{};
  b[0] = first;
  b[15] = 7;
  return ApiGlobalUniqueId::fromBytes(b);
}

class NodeMapsTest : public DbManagerTest {
 protected:
  void SetUp() override {
    DbManagerTest::SetUp();
    dbRegisterNodeTestClasses();
    ref_ = open(dbTestDoc("node-maps"));
  }
  void TearDown() override {
    ref_.reset();
    DbManagerTest::TearDown();
  }

  DbDatabase& db() { return ref_->database(); }
  // The node mapped to `id` in `map`, or null.
  static DbNode* mapped(DbGlobalUniqueIdToNodeMap const& map, ApiGlobalUniqueId const& id) {
    DbNode* n = nullptr;
    return map.getDbNodeById(id, n) ? n : nullptr;
  }
  static DbNode* mapped(DbNodeRelStringIdToNodeMap const& map, RWClassicCString const& id) {
    DbNode* n = nullptr;
    return map.getDbNodeById(id, n) ? n : nullptr;
  }
  // A new test object in `d` carrying `id`, entered in its map.
  DbNode* addWithId(DbDomain& d, ApiGlobalUniqueId const& id) {
    DbNode* n = d.create(DbTestObjNode::kType);
    EXPECT_NE(n, nullptr);
    if (n) DbNodeTestPeer::giveGlobalUniqueId(*n, id);
    return n;
  }

  std::unique_ptr<DbDatabaseRef> ref_;
};

TEST_F(NodeMapsTest, RemoveRestoreAndDestroyKeepTheDatabaseMapInStep) {
  DbNode* n = addWithId(db(), guid(1));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(1)), n);
  ASSERT_TRUE(db().removeNode(n));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(1)), nullptr);
  EXPECT_EQ(n->globalUniqueId(), guid(1));  // the node keeps its identifier
  ASSERT_TRUE(db().restoreRemovedNode(n));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(1)), n);
  ASSERT_TRUE(db().destroyNode(n));
  EXPECT_FALSE(db().globalUniqueIdMap().doesIdExist(guid(1)));
}

TEST_F(NodeMapsTest, RefusedDestroyLeavesTheMapsAlone) {
  auto other = open(dbTestDoc("node-maps-other"));
  DbNode* mine = addWithId(db(), guid(2));
  DbNode* theirs = addWithId(other->database(), guid(2));
  EXPECT_FALSE(db().destroyNode(theirs));
  EXPECT_FALSE(db().removeNode(theirs));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(2)), mine);
  EXPECT_EQ(mapped(other->database().globalUniqueIdMap(), guid(2)), theirs);
}

TEST_F(NodeMapsTest, NodeNeverTakesAnotherNodesEntryAlong) {
  DbNode* first = addWithId(db(), guid(3));
  DbNode* twin = addWithId(db(), guid(3));  // not entered: the first node keeps the entry
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(3)), first);
  ASSERT_TRUE(db().destroyNode(twin));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(3)), first);
}

TEST_F(NodeMapsTest, NodesOfAnInstanceManagerUseItsMaps) {
  DbInstanceMgr* im = addInstanceMgr(db());
  ASSERT_NE(im, nullptr);
  DbNode* outer = addWithId(db(), guid(4));
  DbNode* inner = addWithId(*im, guid(4));
  DbNodeTestPeer::giveRelStringId(*inner, "inner");
  DbNodeTestPeer::giveRelStringId(*outer, "outer");

  EXPECT_EQ(mapped(im->globalUniqueIdMap(), guid(4)), inner);
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(4)), outer);
  EXPECT_EQ(mapped(im->relStringIdMap(), "inner"), inner);
  EXPECT_FALSE(im->relStringIdMap().doesIdExist("outer"));  // only instance managers map them

  // Removing the inner node clears it from both maps it may be in, but the database's entry
  // belongs to the outer node and stays.
  ASSERT_TRUE(im->removeNode(inner));
  EXPECT_FALSE(im->globalUniqueIdMap().doesIdExist(guid(4)));
  EXPECT_FALSE(im->relStringIdMap().doesIdExist("inner"));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(4)), outer);
  ASSERT_TRUE(im->restoreRemovedNode(inner));
  EXPECT_EQ(mapped(im->relStringIdMap(), "inner"), inner);
  EXPECT_EQ(mapped(im->globalUniqueIdMap(), guid(4)), inner);
}

TEST_F(NodeMapsTest, DatabaseNodeEntryInTheDatabaseMapGoesOnRemoval) {
  DbInstanceMgr* im = addInstanceMgr(db());
  ASSERT_NE(im, nullptr);
  DbNode* inner = addWithId(*im, guid(5));
  // As if an entry had reached the database's map too: removal takes it from both.
  db().globalUniqueIdMap().insertNode(guid(5), inner);
  ASSERT_TRUE(im->destroyNode(inner));
  EXPECT_FALSE(db().globalUniqueIdMap().doesIdExist(guid(5)));
  EXPECT_FALSE(im->globalUniqueIdMap().doesIdExist(guid(5)));
}

// An instance manager drops its own maps whole, but the database's map outlives it: a child's
// entry that reached it still goes when the instance manager is destroyed.
TEST_F(NodeMapsTest, DestroyedInstanceManagerTakesItsChildrenOutOfTheDatabaseMap) {
  DbInstanceMgr* im = addInstanceMgr(db());
  ASSERT_NE(im, nullptr);
  DbNode* inner = addWithId(*im, guid(9));
  DbNode* outer = addWithId(db(), guid(10));
  db().globalUniqueIdMap().insertNode(guid(9), inner);
  ASSERT_TRUE(db().destroyNode(im));
  EXPECT_FALSE(db().globalUniqueIdMap().doesIdExist(guid(9)));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(10)), outer);
}

TEST_F(NodeMapsTest, ResetTakesEveryNodeOutOfTheMapsBeforeDestroyingIt) {
  DbNode* live = addWithId(db(), guid(6));
  DbNode* removed = addWithId(db(), guid(7));
  ASSERT_TRUE(db().removeNode(removed));
  ASSERT_NE(live, nullptr);
  db().reset();
  EXPECT_EQ(db().numOfNodes(), 0u);
  EXPECT_FALSE(db().globalUniqueIdMap().doesIdExist(guid(6)));
  EXPECT_FALSE(db().globalUniqueIdMap().doesIdExist(guid(7)));
}

TEST_F(NodeMapsTest, InstanceManagerResetEmptiesItsMaps) {
  DbInstanceMgr* im = addInstanceMgr(db());
  ASSERT_NE(im, nullptr);
  DbNode* inner = addWithId(*im, guid(8));
  DbNodeTestPeer::giveRelStringId(*inner, "x");
  im->reset();
  EXPECT_EQ(im->globalUniqueIdMap().entries(), 0u);
  EXPECT_EQ(im->relStringIdMap().entries(), 0u);
}

TEST_F(NodeMapsTest, NodeKeysOfAnInstanceManagerArePrefixed) {
  DbInstanceMgr* im = addInstanceMgr(db());
  ASSERT_NE(im, nullptr);
  DbNode* inner = im->create(DbTestObjNode::kType);
  ASSERT_NE(inner, nullptr);
  ApiKey expected(im->protoKey());
  expected.append(1);
  EXPECT_EQ(inner->key(), expected);
  EXPECT_EQ(db().databaseKeyToNode(expected), inner);
  EXPECT_EQ(inner->database(), &db());
  EXPECT_EQ(&inner->databaseMgr(), &mgr());
}

}  // namespace
