// Regression: after the manager's clear() the root reference survives but its database is
// gone; document lookups must answer "not found" instead of reaching the destroyed database.
#include <gtest/gtest.h>

#include "support/modeler_fixture.h"

namespace {

class ModelerAfterClearTest : public DbModelerTest {};

TEST_F(ModelerAfterClearTest, LookupsAfterClearFailWithoutTouchingTheDestroyedDatabase) {
  ApiKey fileInstance = addInstance(dbTestLocalDoc("changed"));
  ASSERT_TRUE(modeler().addToChangedInstances(fileInstance));
  mgr().clear();
  ASSERT_NE(mgr().rootDatabaseRef(), nullptr);
  EXPECT_FALSE(mgr().rootDatabaseRef()->isValid());

  EXPECT_FALSE(modeler().instanceModificationApplied(fileInstance));
  EXPECT_FALSE(modeler().addToDeletedDocuments(fileInstance));
  RWClassicTValOrderedVector<ApiDocumentRef> docs;
  EXPECT_TRUE(modeler().getLocalDocumentsToDelete(docs));
  EXPECT_EQ(docs.entries(), 0u);
}

}  // namespace
