// The library's factories and start-up: the single instances, the table rules as the node
// family sees them, self-registering allocators and the one-shot dbInit / dbUninit.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiInit.h>
#include <modeldb/platform/attr/Attr.h>

#include "DbInit.h"
#include "DbNodeFactory.h"
#include "support/node_classes.h"

namespace {

class OtherObjNode : public DbTestObjNode {};

// An allocator that is not registered by construction, for tables of our own.
template <class Derived>
class LocalAllocator : public RTBaseObjAllocator<DbNode> {
 public:
  DbNode* create() const override { return new Derived(); }
  RTBaseObjAllocator<DbNode>* clone() const override { return new LocalAllocator(); }
};

template <class T>
bool isA(DbNode* n) {
  std::unique_ptr<DbNode> owned(n);
  return dynamic_cast<T*>(n) != nullptr;
}

TEST(FactoryTest, NamedFactoriesAreTheSingleInstances) {
  EXPECT_EQ(&DbNodeFactory::the(), &RTObjVectorFactory<DbNode>::the());
  EXPECT_EQ(&DbObjAspectFactory::the(), &RTObjVectorFactory<DbObjAspect>::the());
  EXPECT_EQ(&DbDocAccessRawFactory::the(), &RTObjVectorFactory<DbDocAccess>::the());
  EXPECT_GE(DbNodeFactory::the().length(), 100);
}

TEST(FactoryTest, TableRulesForAddForceAndRemove) {
  RTObjVectorFactory<DbNode> f;
  EXPECT_EQ(f.length(), 100);
  {
    LocalAllocator<DbTestObjNode> a;  // destroyed right after registration
    EXPECT_TRUE(f.addAllocator(150, &a));
  }
  EXPECT_EQ(f.length(), 151);
  LocalAllocator<OtherObjNode> b;
  EXPECT_FALSE(f.addAllocator(150, &b));
  EXPECT_FALSE(isA<OtherObjNode>(f.create(150)));
  EXPECT_TRUE(f.forceAllocator(150, &b));
  EXPECT_TRUE(isA<OtherObjNode>(f.create(150)));

  EXPECT_FALSE(f.addAllocator(5, nullptr));
  EXPECT_FALSE(f.forceAllocator(5, nullptr));
  EXPECT_FALSE(f.addAllocator(-1, &b));
  EXPECT_FALSE(f.forceAllocator(-1, &b));
  EXPECT_EQ(f.length(), 151);
  EXPECT_EQ(f.create(151), nullptr);
  EXPECT_EQ(f.create(-1), nullptr);
  EXPECT_EQ(f.create(5), nullptr);

  f.removeAllocator(150);
  f.removeAllocator(1000);
  f.removeAllocator(-3);
  EXPECT_EQ(f.create(150), nullptr);
  f.resize(10);
  EXPECT_EQ(f.length(), 10);
  EXPECT_TRUE(f.addAllocator(9, &b));
  EXPECT_TRUE(isA<OtherObjNode>(f.create(9)));
}

TEST(FactoryTest, AllocatorsRegisterThemselvesByAdd) {
  RTObjAllocator<DbNode, DbTestObjNode>(151);
  RTObjAllocator<DbNode, OtherObjNode>(151);  // the entry is taken: stays the first class
  DbNode* n = DbNodeFactory::the().create(151);
  ASSERT_NE(n, nullptr);
  EXPECT_FALSE(isA<OtherObjNode>(n));
  DbNodeFactory::the().removeAllocator(151);
  EXPECT_EQ(DbNodeFactory::the().create(151), nullptr);
}

// The platform entries in the order start-up calls them.
const std::vector<std::string> kPlatformInits = {
    "apiInit",         "apiInitKeys",     "apiInitIds",      "apiInitDocuments", "apiInitObjTypes",
    "apiInitObservers", "apiInitVersions", "apiInitBuffers",  "apiInitErrors"};

TEST(DbInitTest, StartsUpOnceAndRegistersNoDatabaseType) {
  dbInit();
  dbInit();
  // Nothing else in this program calls the platform's start-up: one full sequence, in order.
  EXPECT_EQ(apiInitCallLog(), kPlatformInits);
  EXPECT_TRUE(attrInitialized());
  EXPECT_EQ(attrInitCalls(), 1u);
  // Databases are made by the database manager, never by the node factory.
  EXPECT_EQ(DbNodeFactory::the().create(0), nullptr);
  EXPECT_EQ(DbNodeFactory::the().create(1), nullptr);
  dbUninit();
  dbUninit();
  dbInit();  // dbUninit does not re-arm start-up
  EXPECT_EQ(apiInitCallLog(), kPlatformInits);
  EXPECT_EQ(attrInitCalls(), 1u);
}

}  // namespace
