// Regression: a node's attribute managers are per enclosing domain. Every database has the empty
// key, so the key rule alone used to give a node a level in a domain of another database.
#include <gtest/gtest.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "support/path_document.h"
#include "support/db_fixture.h"

namespace {

class LevelAttrTest : public DbManagerTest {};

TEST_F(LevelAttrTest, OnlyEnclosingDomainsHaveALevel) {
  auto home = open(dbTestDoc("home"));
  auto other = open(dbTestDoc("other"));
  DbInstanceMgr* inst = addInstanceMgr(home->database());
  DbNode* node = addProbe(*inst);
  ASSERT_NE(node, nullptr);

  EXPECT_NE(node->computeLevelAttrMgr(*inst), nullptr);
  EXPECT_NE(node->computeLevelAttrMgr(home->database()), nullptr);
  EXPECT_EQ(node->computeLevelAttrMgr(other->database()), nullptr);
  EXPECT_EQ(node->getLevelAttrMgr(other->database()), nullptr);
  EXPECT_NE(node->getLevelAttrMgr(home->database()), nullptr);
}

}  // namespace
