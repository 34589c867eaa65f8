// Running out of memory in the node allocator and the identifier map: each failed allocation
// is reported where it belongs (no node, or std::bad_alloc to the caller), leaves no half-made
// state behind, and lookups never fail for want of memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbIdentityMaps.h"
#include "DbNodeFactory.h"
#include "rel_alloc_hook.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/model/rel_test_model.h"

namespace {

// A node of a size no other class of this program has, so that making the first one needs a
// chunk of its own.
class RelOddSizedNode : public DbNode {
 public:
  static constexpr DbNode::Type kType = static_cast<DbNode::Type>(5);
  DbNode::Type type() const override { return kType; }
  bool isDbObj() const override { return false; }
  unsigned char payload[392] = {};
};

ApiGlobalUniqueId guid(std::uint32_t i) {
  ApiGlobalUniqueId::Bytes b{};
  for (int k = 0; k < 4; ++k) b[k] = static_cast<std::uint8_t>(i >> (8 * k));
  b[15] = 0x42;
  return ApiGlobalUniqueId::fromBytes(b);
}

DbNode* fakeNode(std::uint32_t i) {
  alignas(8) static unsigned char storage[8 * 4096];
  return reinterpret_cast<DbNode*>(storage + 8 * (i % 4096));
}

class OomRegressionNodeMemory : public ::testing::Test {
 protected:
  void TearDown() override {
    relalloc::disarm();
    DbDatabaseMgr::the().clear();
  }
};

// A node whose allocation fails is not made: the domain reports null and holds nothing more,
// and the allocator keeps no chunk it took for it.
TEST_F(OomRegressionNodeMemory, ANodeThatCannotBeHadIsNotMade) {
  RTObjAllocator<DbNode, RelOddSizedNode> registration(RelOddSizedNode::kType);
  DbDatabaseRef ref(ApiDocumentRef(new RelPathDocument("/rel-node-memory/db", false)),
                    DbDatabaseMgr::the(), nullptr);
  DbDatabase& db = ref.database();
  const std::size_t held = DbNode::allocatorBytes();
  relalloc::startCounting();
  DbNode* first = db.create(RelOddSizedNode::kType);
  relalloc::disarm();
  const std::uint64_t total = relalloc::counted();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(db.destroyNode(first));
  EXPECT_EQ(DbNode::allocatorBytes(), held);
  for (std::uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    DbNode* made = nullptr;
    relalloc::failAt(n);
    try {
      made = db.create(RelOddSizedNode::kType);
    } catch (std::bad_alloc const&) {
    }
    relalloc::disarm();
    EXPECT_EQ(db.numOfNodes(), made ? 1u : 0u);
    if (made) {
      ASSERT_TRUE(db.destroyNode(made));
    }
    EXPECT_EQ(DbNode::allocatorBytes(), held);
  }
  DbNodeFactory::the().removeAllocator(RelOddSizedNode::kType);
}

// The identifier map's table is made by the first lookup after insertions. When it cannot be
// had, lookups, removals and counts still answer from the insertions noted so far, and a
// later lookup builds the table.
TEST_F(OomRegressionNodeMemory, IdentifierLookupsAnswerWhileTheTableCannotBeMade) {
  DbGlobalUniqueIdToNodeMap map;
  for (std::uint32_t i = 0; i < 500; ++i) map.insertNode(guid(i), fakeNode(i));
  map.insertNode(guid(7), fakeNode(9999));  // refused: the first node stays
  // Each step below is the first to try to make the table, and that allocation fails.
  auto starved = [](auto&& step) {
    relalloc::failAt(1);
    step();
    EXPECT_TRUE(relalloc::fired());
    relalloc::disarm();
  };
  DbNode* out = nullptr;
  starved([&] { EXPECT_TRUE(map.getDbNodeById(guid(7), out)); });
  EXPECT_EQ(out, fakeNode(7));
  starved([&] { EXPECT_EQ(map.entries(), 500u); });
  starved([&] { EXPECT_FALSE(map.removeNodeIfMapsTo(guid(7), fakeNode(9999))); });
  starved([&] { EXPECT_TRUE(map.removeNodeIfMapsTo(guid(7), fakeNode(7))); });
  starved([&] { EXPECT_FALSE(map.doesIdExist(guid(7))); });  // nor does the refused one return
  starved([&] { map.removeNode(guid(8)); });
  starved([&] { EXPECT_EQ(map.entries(), 498u); });
  starved([&] { EXPECT_EQ(map.enterNode(guid(9), fakeNode(1)), fakeNode(9)); });
  starved([&] { EXPECT_EQ(map.enterNode(guid(7), fakeNode(1)), fakeNode(1)); });  // noted
  relalloc::disarm();
  EXPECT_GE(map.buckets() * 3, map.entries() * 4);
  for (std::uint32_t i = 0; i < 500; ++i) {
    ASSERT_EQ(map.doesIdExist(guid(i)), i != 8) << i;
  }
  DbNode* seven = nullptr;
  ASSERT_TRUE(map.getDbNodeById(guid(7), seven));
  EXPECT_EQ(seven, fakeNode(1));
}

}  // namespace
