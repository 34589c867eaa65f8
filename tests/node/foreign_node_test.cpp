// Foreign nodes: what the creator makes, where each level's data lives, and which action-manager
// operations a foreign node reaches.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DbForeign.h"
#include "DbIterator.h"
#include "DbNodeFactory.h"
#include "support/db_actions.h"
#include "support/foreign_model.h"

namespace {

using ForeignNodeTest = ForeignModelTest;

// Each row makes one foreign node straight below a domain of the chain, then checks its two types,
// its place and both ways of finding it by key.
TEST_F(ForeignNodeTest, CreatorMakesAForeignNodeInEveryDomainOfTheChain) {
  struct Row {
    std::string name;
    DbDomain* domain;
  };
  // The domains nest: im1 lies in the database and im2 in im1, so the rows cover a node at one,
  // two and three levels of depth.
  for (Row const& row : std::vector<Row>{{"database", &db()}, {"im1", im1_}, {"im2", im2_}}) {
    SCOPED_TRACE(row.name);
    // The key is the full one from the database down: below im2, whose key is (1, 1), proto key 60
    // gives (1, 1, 60).
    const ApiKey key = foreignKeyBelow(*row.domain, 60);
    // 5 is the type the node was written under. It survives only as writeType(), while the creator
    // and the node both report foreignNode as their type.
    DbForeignCreator creator(static_cast<DbNode::Type>(5), *row.domain);
    EXPECT_EQ(creator.type(), DbNode::foreignNode);

    DbNode* node = creator.execute(key);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type(), DbNode::foreignNode);
    EXPECT_EQ(node->writeType(), static_cast<DbNode::Type>(5));
    EXPECT_TRUE(node->isDbObj());
    EXPECT_FALSE(node->isDomain());
    EXPECT_EQ(node->domain(), row.domain);
    EXPECT_EQ(node->key(), key);
    // The domain finds the node by the last key part alone, the database by the whole path, and
    // both must reach the same object.
    EXPECT_EQ(row.domain->domainKeyToNode(ApiKey(60)), node);
    EXPECT_EQ(db().databaseKeyToNode(key), node);

    std::unique_ptr<DbIterator> children(node->createIterator(nullptr));
    ASSERT_NE(children, nullptr);
    EXPECT_FALSE(children->nextNode()) << "a foreign node has no children";
  }
}

// Two separate causes of a null result, a proto key in use and a factory without an allocator for
// foreign nodes. Neither may leave a node behind, so the count is compared at the end.
TEST_F(ForeignNodeTest, CreatorReturnsNullWhenTheDomainOrTheFactoryRefuses) {
  const unsigned int before = db().numOfNodes();
  // Proto key 50 is held by f0 already.
  EXPECT_EQ(DbForeignCreator(kRepresented, db()).execute(foreignKeyBelow(db(), 50)), nullptr);
  EXPECT_EQ(db().domainKeyToNode(ApiKey(50)), f0_) << "the holder of the key is left alone";

  // The factory is shared, so the allocator has to be registered again before the test ends. The
  // check in between is an EXPECT, which does not return early and so cannot skip that step.
  DbNodeFactory::the().removeAllocator(DbNode::foreignNode);
  EXPECT_EQ(DbForeignCreator(kRepresented, db()).execute(foreignKeyBelow(db(), 61)), nullptr);
  foreignRegisterClasses();
  EXPECT_EQ(db().numOfNodes(), before);
  // Key 61 was free, so the null came from the factory, and the failed creation must not leave the
  // key occupied.
  EXPECT_EQ(db().domainKeyToNode(ApiKey(61)), nullptr);
}

// A node made by the factory alone has been told no written type, unlike one from
// DbForeignCreator, so it reports unknownType.
TEST_F(ForeignNodeTest, FactoryMadeForeignNodeStandsForTheUnknownType) {
  std::unique_ptr<DbNode> made(DbNodeFactory::the().create(DbNode::foreignNode));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->type(), DbNode::foreignNode);
  EXPECT_EQ(made->writeType(), DbForeign::unknownType);
  EXPECT_LT(static_cast<int>(DbForeign::unknownType), 0) << "no node class uses a negative type";
  EXPECT_EQ(DbNodeFactory::the().create(DbForeign::unknownType), nullptr)
      << "a node written under the unknown type is never read back as a real one";

  // Not placed in any domain: it has no levels at all.
  DbForeign& foreign = dynamic_cast<DbForeign&>(*made);
  // Without an enclosing domain even the computing call creates nothing and returns null.
  EXPECT_EQ(foreign.computeLevelNodeData(db()), nullptr);
  EXPECT_EQ(foreign.getLevelNodeData(db()), nullptr);
}

// getLevelNodeData only looks a level up, while computeLevelNodeData creates it on the first call
// and returns the same object afterwards.
TEST_F(ForeignNodeTest, EachEnclosingDomainHasItsOwnLevelData) {
  struct Row {
    std::string name;
    DbForeign* node;
    std::vector<DbDomain const*> chain;  // own domain first, database last
  };
  const std::vector<Row> rows = {{"f0", f0_, {&db()}},
                                 {"f1", f1_, {im1_, &db()}},
                                 {"f2", f2_, {im2_, im1_, &db()}}};
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<DbForeignNodeData*> seen;
    for (DbDomain const* d : row.chain) {
      // This has to come before the computing call below, which makes the level exist.
      EXPECT_EQ(row.node->getLevelNodeData(*d), nullptr) << "never computed";
      DbForeignNodeData* data = row.node->computeLevelNodeData(*d);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(row.node->computeLevelNodeData(*d), data) << "computed twice, one object";
      EXPECT_EQ(row.node->getLevelNodeData(*d), data);
      EXPECT_EQ(data->nodeData().length(), 0u) << "a new level starts without buffers";
      // Each level is compared with all earlier ones of the node, so the three levels of f2 are
      // shown to be pairwise distinct.
      for (DbForeignNodeData* earlier : seen) EXPECT_NE(earlier, data);
      seen.push_back(data);
    }
  }
  // Levels of one node are its own: f1's level in im1 is not f2's.
  EXPECT_NE(f1_->getLevelNodeData(*im1_), f2_->getLevelNodeData(*im1_));
}

// The level rule works on keys, and the outside database's key (empty) and otherIm_'s key (1)
// are prefixes of f2's key (1, 1, 50): without a walk of the domain chain they would name f2's
// own database and im1 levels.
TEST_F(ForeignNodeTest, DomainsThatDoNotEncloseTheNodeHaveNoLevel) {
  // Both levels are made first, so that a lookup matching on key prefixes alone would find them
  // and return something other than null below.
  DbForeignNodeData* ownDatabaseLevel = f2_->computeLevelNodeData(db());
  DbForeignNodeData* im1Level = f2_->computeLevelNodeData(*im1_);
  ASSERT_TRUE(ownDatabaseLevel && im1Level);

  struct Row {
    std::string name;
    DbForeign* node;
    DbDomain const* domain;
  };
  const std::vector<Row> rows = {{"database of another document", f2_, &other()},
                                 {"instance manager of another database", f2_, otherIm_},
                                 {"sibling instance manager", f2_, sibling_},
                                 {"domain below the node's own", f1_, im2_}};
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.node->computeLevelNodeData(*row.domain), nullptr);
    EXPECT_EQ(row.node->getLevelNodeData(*row.domain), nullptr);
  }
  // The refused calls must neither replace nor drop the levels that were there before.
  EXPECT_EQ(f2_->getLevelNodeData(db()), ownDatabaseLevel);
  EXPECT_EQ(f2_->getLevelNodeData(*im1_), im1Level);
}

// f2 is removed from im2 and then im2 from im1, so the way up to the database leads through two
// removed nodes.
TEST_F(ForeignNodeTest, RemovedNodesKeepTheirLevels) {
  DbForeignNodeData* im1Level = f2_->computeLevelNodeData(*im1_);
  ASSERT_TRUE(im2_->removeNode(f2_));
  ASSERT_TRUE(im1_->removeNode(im2_));
  EXPECT_TRUE(f2_->isRemoved());
  EXPECT_EQ(f2_->getLevelNodeData(*im1_), im1Level);
  // The database level was not computed before, so this shows that new levels can still be made
  // after removal, not just old ones found.
  EXPECT_NE(f2_->computeLevelNodeData(db()), nullptr);
  EXPECT_TRUE(im1_->restoreRemovedNode(im2_));
}

TEST_F(ForeignNodeTest, ReaderAndWriterComeFromTheForeignSlotsOfTheManager) {
  DbTestAction outer;
  EXPECT_TRUE(f2_->createReader(outer).isNull()) << "no manager installed";
  EXPECT_TRUE(static_cast<DbForeign const*>(f2_)->createWriter(outer).isNull());

  // Constructing the manager is enough to install it: the same createReader call that gave null
  // above now reaches it.
  DbRecordingActionManager manager;
  RTAutoPtr<DbAction> reader = f2_->createReader(outer);
  EXPECT_EQ(manager.lastSlot, 7);
  EXPECT_EQ(manager.lastNode, f2_);
  EXPECT_EQ(manager.lastAction, &outer);
  EXPECT_TRUE(reader.isOwner());

  // Through a const DbNode the writer request must still arrive at the foreign slot, 8, and not at
  // one for ordinary nodes.
  DbNode const& asNode = *f2_;
  RTAutoPtr<DbAction> writer = asNode.createWriter(outer);
  EXPECT_EQ(manager.lastSlot, 8);
  EXPECT_EQ(manager.lastNode, f2_);
  EXPECT_EQ(manager.lastAction, &outer);
}

}  // namespace
