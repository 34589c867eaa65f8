// The action manager: installation by construction, and which manager operation each node
// class reaches for its reader and writer.
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "DbAction.h"
#include "DbNode.h"
#include "DbObj.h"
#include "support/db_actions.h"
#include "support/obj_fixtures.h"

namespace {

// A plain node of the host's kind (not an object).
class ActionTestNode : public DbNode {
 public:
  Type type() const override { return DbNode::Type(4); }
  bool isDbObj() const override { return false; }
};

class ActionManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DbActionManager::manager_, nullptr) << "a manager leaked"; }
  void TearDown() override { EXPECT_EQ(DbActionManager::manager_, nullptr); }
};

TEST_F(ActionManagerTest, WithoutManagerReadersAndWritersAreEmpty) {
  ActionTestNode node;
  ObjTestObject obj;
  ObjTestDomain domain;
  DbTestAction outer;
  for (RTAutoPtr<DbAction> a :
       {node.createReader(outer), static_cast<const DbNode&>(node).createWriter(outer),
        obj.createReader(outer), static_cast<const DbObj&>(obj).createWriter(outer),
        domain.createReader(outer), static_cast<const DbDomain&>(domain).createWriter(outer)}) {
    EXPECT_TRUE(a.isNull());
  }
}

TEST_F(ActionManagerTest, EachNodeClassReachesItsSlotWithTheSameNodeAndAction) {
  DbRecordingActionManager manager;
  ActionTestNode node;
  ObjTestObject obj;
  ObjTestDomain domain;
  DbTestAction outer;

  struct Row {
    std::string what;
    const void* node;
    std::function<RTAutoPtr<DbAction>()> call;
    int slot;
  };
  const Row rows[] = {
      {"node reader", &node, [&] { return node.createReader(outer); }, 1},
      {"node writer", &node, [&] { return static_cast<const DbNode&>(node).createWriter(outer); }, 2},
      {"object reader", &obj, [&] { return obj.createReader(outer); }, 3},
      {"object writer", &obj, [&] { return static_cast<const DbObj&>(obj).createWriter(outer); }, 4},
      {"domain reader", &domain, [&] { return domain.createReader(outer); }, 3},
      {"domain writer", &domain,
       [&] { return static_cast<const DbDomain&>(domain).createWriter(outer); }, 4},
      // Through the base class, as the library and the host call it.
      {"object reader via DbNode&", &obj,
       [&] { return static_cast<DbNode&>(obj).createReader(outer); }, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    manager.lastSlot = 0;
    RTAutoPtr<DbAction> made = row.call();
    EXPECT_EQ(manager.lastSlot, row.slot);
    EXPECT_EQ(manager.lastNode, row.node);
    EXPECT_EQ(manager.lastAction, &outer);
    EXPECT_FALSE(made.isNull());
    EXPECT_TRUE(made.isOwner());  // the caller owns the new action
  }
}

TEST_F(ActionManagerTest, LaterManagerReplacesTheInstalledOne) {
  auto first = std::make_unique<DbRecordingActionManager>();
  EXPECT_EQ(&DbActionManager::the(), first.get());
  {
    DbRecordingActionManager second;
    EXPECT_EQ(&DbActionManager::the(), &second);
    // Destroying a manager that is not installed changes nothing.
    first.reset();
    EXPECT_EQ(&DbActionManager::the(), &second);
  }
  // The installed one is gone: nothing is installed, the earlier one does not come back.
  EXPECT_EQ(DbActionManager::manager_, nullptr);
}

TEST_F(ActionManagerTest, CopyingAManagerDoesNotInstallTheCopy) {
  DbRecordingActionManager installed;
  {
    DbRecordingActionManager copy(installed);
    EXPECT_EQ(&DbActionManager::the(), &installed);
    copy = installed;
    EXPECT_EQ(&DbActionManager::the(), &installed);
  }
  EXPECT_EQ(&DbActionManager::the(), &installed);
}

TEST_F(ActionManagerTest, DisplayNameMapActionsOfAnObjectOwnNothing) {
  DbRecordingActionManager manager;
  ObjTestObject obj;
  for (RTAutoPtr<DbAction> a : {obj.createDbDisplayNameMapAdder(), obj.createDbDisplayNameMapRemover()}) {
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(a.isOwner());
  }
  EXPECT_EQ(manager.lastSlot, 0);
}

}  // namespace
