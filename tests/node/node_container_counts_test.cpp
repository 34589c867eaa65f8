// What a domain's node container keeps so that no save walks it: the number of its instance
// managers through every way nodes come and go, and room made ahead for a known number of
// nodes, which leaves the container as filling it would have.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DbDatabase.h"
#include "DbDomain.h"
#include "DbInstanceMgr.h"
#include "support/db_fixture.h"
#include "support/node_classes.h"

namespace {

class NodeContainerCountsTest : public DbManagerTest {
 protected:
  void SetUp() override {
    DbManagerTest::SetUp();
    dbRegisterNodeTestClasses();
    ref_ = open(dbTestDoc("counts"));
  }
  void TearDown() override {
    ref_.reset();
    DbManagerTest::TearDown();
  }
  DbDatabase& Db() { return ref_->database(); }
  static DbDomainHeader const& HeaderOf(DbDomain const& d) { return d.header(); }
  unsigned InstanceMgrs() { return HeaderOf(Db()).nodeContainer().numberOfInstanceMgrs(); }
  DbDomainHeader::DoesContainInstanceManagersEnum Flag() {
    Db().refreshContainsInstanceMgrs();
    return HeaderOf(Db()).doesContainInstanceMgrs();
  }

  std::unique_ptr<DbDatabaseRef> ref_;
};

TEST_F(NodeContainerCountsTest, InstanceManagersAreCountedAsTheyComeAndGo) {
  DbNode* plain = Db().create(DbTestObjNode::kType);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(InstanceMgrs(), 0u);
  EXPECT_EQ(Flag(), DbDomainHeader::containsNoInstanceManagers);

  DbInstanceMgr* a = addInstanceMgr(Db());
  DbInstanceMgr* b = addInstanceMgr(Db());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(InstanceMgrs(), 2u);
  EXPECT_EQ(Flag(), DbDomainHeader::containsInstanceManagers);

  // Removed nodes are not live: only the live container counts.
  ASSERT_TRUE(Db().removeNode(a));
  EXPECT_EQ(InstanceMgrs(), 1u);
  EXPECT_EQ(HeaderOf(Db()).removedNodeContainer().numberOfInstanceMgrs(), 1u);
  ASSERT_TRUE(Db().destroyNode(b));
  EXPECT_EQ(InstanceMgrs(), 0u);
  EXPECT_EQ(Flag(), DbDomainHeader::containsNoInstanceManagers);
  ASSERT_TRUE(Db().restoreRemovedNode(a));
  EXPECT_EQ(InstanceMgrs(), 1u);

  // A copy counts what it holds; emptying counts nothing.
  DbNodeContainer copy(HeaderOf(Db()).nodeContainer());
  EXPECT_EQ(copy.numberOfInstanceMgrs(), 1u);
  EXPECT_EQ(copy.numberOfNodes(), 2u);
  Db().reset();
  EXPECT_EQ(InstanceMgrs(), 0u);
  EXPECT_EQ(Flag(), DbDomainHeader::containsNoInstanceManagers);
}

// Room made for n nodes: once they are in, the bucket count and the order of a walk are those
// of a container that grew by itself, whatever n and whatever it held before.
TEST_F(NodeContainerCountsTest, RoomMadeAheadEndsAsGrowingWould) {
  int serial = 0;
  for (unsigned n : {1u, 64u, 65u, 1000u, 5000u}) {
    for (unsigned held : {0u, 10u}) {
      SCOPED_TRACE(std::to_string(n) + " nodes after " + std::to_string(held));
      // A fresh database, `held` nodes, room for all (or not), then n nodes with keys far
      // apart, so that chains form; its container's bucket count and walk.
      auto fill = [&](bool reserve, std::vector<int>& walk) {
        std::unique_ptr<DbDatabaseRef> ref = open(dbTestDoc("room-" + std::to_string(++serial)));
        DbDatabase& d = ref->database();
        for (unsigned i = 0; i < held; ++i) d.create(DbTestObjNode::kType);
        if (reserve) d.reserveNodes(held + n);
        for (unsigned i = 0; i < n; ++i)
          d.createWithProtoKey(DbTestObjNode::kType, ApiProtoKey(static_cast<int>(1000 + 4096 * i)));
        EXPECT_EQ(d.numOfNodes(), held + n);
        auto& c = const_cast<DbNodeContainer&>(HeaderOf(d).nodeContainer());
        walk.clear();
        DbNodeContainerIterator it(c);
        while (it()) walk.push_back(it.currentNode()->protoKey().value());
        return c.bucketCount();
      };
      std::vector<int> grown, reserved;
      const unsigned buckets = fill(false, grown);
      EXPECT_EQ(fill(true, reserved), buckets);
      EXPECT_EQ(reserved, grown);
    }
  }
}

}  // namespace
