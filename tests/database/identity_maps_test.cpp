// The two identity maps, run through one set of typed cases: first node wins, empty ids are
// never stored, removal only of one's own entry, growth, independent copies.
#include "DbIdentityMaps.h"

#include <gtest/gtest.h>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/rw/cstring.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Stand-ins for nodes: distinct aligned addresses, never dereferenced.
alignas(8) unsigned char gNodeStorage[8 * 4096];
DbNode* fakeNode(std::size_t i) {
  return reinterpret_cast<DbNode*>(gNodeStorage + 8 * (i % 4096));
}

// An identifier whose first word (its hash) is `word` and whose other bytes carry `i`, so
// that ids with the same first word still differ.
ApiGlobalUniqueId guid(std::uint32_t word, std::uint32_t i) {
  ApiGlobalUniqueId::Bytes b{};
  for (int k = 0; k < 4; ++k) {
    b[k] = static_cast<std::uint8_t>(word >> (8 * k));
    b[4 + k] = static_cast<std::uint8_t>(i >> (8 * k));
  }
  b[15] = 0x80;
  return ApiGlobalUniqueId::fromBytes(b);
}

struct GuidMap {
  using Map = DbGlobalUniqueIdToNodeMap;
  using Key = ApiGlobalUniqueId;
  // A count well past the smallest table.
  static constexpr std::size_t kCrowded = 748;
  static Key key(std::uint32_t i) { return guid(i * 2654435761u, i); }
  // Keys that share their first word, the hash of earlier versions.
  static Key colliding(std::uint32_t i) { return guid(7, i); }
  static Key empty() { return ApiGlobalUniqueId(); }
};

struct RelStringMap {
  using Map = DbNodeRelStringIdToNodeMap;
  using Key = RWClassicCString;
  static constexpr std::size_t kBuckets = 64;
  static constexpr std::size_t kCrowded = kBuckets + 1;  // the next new id grows the map
  static Key key(std::uint32_t i) { return RWClassicCString("rel-" + std::to_string(i)); }
  static Key colliding(std::uint32_t i) { return key(i); }
  static Key empty() { return RWClassicCString(); }
};

template <class Traits>
class IdentityMapTest : public ::testing::Test {
 public:
  using Map = typename Traits::Map;

  static void fill(Map& map, std::uint32_t count, std::uint32_t from = 0) {
    for (std::uint32_t i = from; i < from + count; ++i) map.insertNode(Traits::key(i), fakeNode(i));
  }
  static DbNode* lookup(Map const& map, typename Traits::Key const& id) {
    DbNode* node = nullptr;
    return map.getDbNodeById(id, node) ? node : nullptr;
  }
  // Every key in [from, from+count) maps to its own node.
  static void expectAll(Map const& map, std::uint32_t count, std::uint32_t from = 0) {
    for (std::uint32_t i = from; i < from + count; ++i) {
      ASSERT_EQ(lookup(map, Traits::key(i)), fakeNode(i)) << i;
    }
  }
};

using MapKinds = ::testing::Types<GuidMap, RelStringMap>;
TYPED_TEST_SUITE(IdentityMapTest, MapKinds);

TYPED_TEST(IdentityMapTest, FirstNodeEnteredStaysMapped) {
  typename TypeParam::Map map;
  const auto id = TypeParam::key(1);
  map.insertNode(id, fakeNode(1));
  map.insertNode(id, fakeNode(2));
  EXPECT_EQ(this->lookup(map, id), fakeNode(1));
  EXPECT_EQ(map.entries(), 1u);
  map.insertNode(id, fakeNode(3));  // after a lookup, too
  EXPECT_EQ(this->lookup(map, id), fakeNode(1));
  EXPECT_EQ(map.entries(), 1u);
}

TYPED_TEST(IdentityMapTest, RemovesOnlyItsOwnEntry) {
  typename TypeParam::Map map;
  const auto id = TypeParam::key(1);
  map.insertNode(id, fakeNode(1));
  EXPECT_FALSE(map.removeNodeIfMapsTo(id, fakeNode(2)));
  EXPECT_EQ(this->lookup(map, id), fakeNode(1));
  EXPECT_TRUE(map.removeNodeIfMapsTo(id, fakeNode(1)));
  EXPECT_FALSE(map.doesIdExist(id));
  EXPECT_FALSE(map.removeNodeIfMapsTo(id, fakeNode(1)));
  EXPECT_FALSE(map.removeNodeIfMapsTo(TypeParam::empty(), nullptr));
}

// Removals in the middle of runs of taken slots (or of chains) leave every other entry
// findable, and the removed ids can come back.
TYPED_TEST(IdentityMapTest, RemovalsKeepEveryOtherEntry) {
  typename TypeParam::Map map;
  constexpr std::uint32_t kCount = 3000;
  this->fill(map, kCount);
  for (std::uint32_t i = 0; i < kCount; i += 3) map.removeNode(TypeParam::key(i));
  for (std::uint32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(this->lookup(map, TypeParam::key(i)), i % 3 ? fakeNode(i) : nullptr) << i;
  }
  EXPECT_EQ(map.entries(), kCount - (kCount + 2) / 3);
  for (std::uint32_t i = 0; i < kCount; i += 3) map.insertNode(TypeParam::key(i), fakeNode(i));
  this->expectAll(map, kCount);
}

TYPED_TEST(IdentityMapTest, EmptyIdIsNeverStored) {
  typename TypeParam::Map map;
  map.insertNode(TypeParam::empty(), fakeNode(1));
  EXPECT_FALSE(map.doesIdExist(TypeParam::empty()));
  EXPECT_EQ(map.entries(), 0u);
  this->fill(map, 3);
  map.removeNode(TypeParam::empty());
  EXPECT_EQ(map.entries(), 3u);
}

TYPED_TEST(IdentityMapTest, AbsentIdLeavesTheOutputAlone) {
  typename TypeParam::Map map;
  this->fill(map, 3);
  DbNode* out = fakeNode(99);
  EXPECT_FALSE(map.getDbNodeById(TypeParam::key(5), out));
  EXPECT_EQ(out, fakeNode(99));
  EXPECT_FALSE(map.doesIdExist(TypeParam::key(5)));
}

TYPED_TEST(IdentityMapTest, RemoveDropsTheEntryWhateverItMapsTo) {
  typename TypeParam::Map map;
  const auto id = TypeParam::key(4);
  map.insertNode(id, fakeNode(1));
  map.insertNode(id, fakeNode(2));  // ignored: a caller holding node 2 still removes the id
  map.removeNode(id);
  EXPECT_FALSE(map.doesIdExist(id));
  map.removeNode(id);  // absent: nothing
  map.insertNode(id, fakeNode(2));
  EXPECT_EQ(this->lookup(map, id), fakeNode(2));
}

TYPED_TEST(IdentityMapTest, SharedChainsKeepEveryEntry) {
  typename TypeParam::Map map;
  for (std::uint32_t i = 0; i < 20; ++i) map.insertNode(TypeParam::colliding(i), fakeNode(i));
  map.removeNode(TypeParam::colliding(10));
  for (std::uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(this->lookup(map, TypeParam::colliding(i)), i == 10 ? nullptr : fakeNode(i)) << i;
  }
}

TYPED_TEST(IdentityMapTest, PresentOrEmptyIdsNeverGrowTheMap) {
  typename TypeParam::Map map;
  this->fill(map, static_cast<std::uint32_t>(TypeParam::kCrowded));
  const std::size_t buckets = map.buckets();
  map.insertNode(TypeParam::key(0), fakeNode(7));
  map.insertNode(TypeParam::empty(), fakeNode(7));
  EXPECT_EQ(map.buckets(), buckets);
  EXPECT_EQ(map.entries(), TypeParam::kCrowded);
}

// Insertions and the bucket count after them: the chained map doubles before an insertion
// that finds more entries than buckets, so the (buckets+2)th entry is the first in a doubled
// map.
TEST(RelStringIdMap, GrowsAcrossTheDoublingPoints) {
  using T = IdentityMapTest<RelStringMap>;
  const std::size_t b = RelStringMap::kBuckets;
  const struct {
    std::size_t inserted;
    std::size_t buckets;
  } cases[] = {
      {0, b},         {b, b},         {b + 1, b},         {b + 2, 2 * b},
      {2 * b + 1, 2 * b}, {2 * b + 2, 4 * b}, {4 * b + 2, 8 * b},
  };
  for (const auto& c : cases) {
    DbNodeRelStringIdToNodeMap map;
    T::fill(map, static_cast<std::uint32_t>(c.inserted));
    EXPECT_EQ(map.buckets(), c.buckets) << c.inserted << " insertions";
    EXPECT_EQ(map.entries(), c.inserted);
    T::expectAll(map, static_cast<std::uint32_t>(c.inserted));
  }
}

// The open table stays at most three quarters full however insertions and lookups take
// turns, and every entry stays findable across its growth.
TEST(GlobalUniqueIdMap, StaysAtMostThreeQuartersFull) {
  using T = IdentityMapTest<GuidMap>;
  DbGlobalUniqueIdToNodeMap map;
  EXPECT_EQ(map.entries(), 0u);
  std::uint32_t inserted = 0;
  for (std::uint32_t batch : {1u, 11u, 12u, 100u, 1u, 1u, 3000u, 5u}) {
    T::fill(map, batch, inserted);
    inserted += batch;
    ASSERT_EQ(map.entries(), inserted);
    EXPECT_GE(map.buckets() * 3, map.entries() * 4) << inserted << " entries";
    T::expectAll(map, inserted);
  }
}

TYPED_TEST(IdentityMapTest, CopiesAreIndependent) {
  using Map = typename TypeParam::Map;
  const std::size_t b = TypeParam::kCrowded + 1;
  auto* source = new Map;
  this->fill(*source, static_cast<std::uint32_t>(b));
  Map copied(*source);  // before any lookup: what is still only noted is copied too
  Map assigned;
  this->fill(assigned, 5, 10000);
  assigned = *source;
  EXPECT_EQ(copied.buckets(), source->buckets());
  EXPECT_EQ(assigned.buckets(), source->buckets());
  EXPECT_FALSE(assigned.doesIdExist(TypeParam::key(10000)));

  source->removeNode(TypeParam::key(0));
  source->insertNode(TypeParam::key(5000), fakeNode(1));
  delete source;

  for (Map* m : {&copied, &assigned}) {
    EXPECT_EQ(m->entries(), b);
    this->expectAll(*m, static_cast<std::uint32_t>(b));
    EXPECT_FALSE(m->doesIdExist(TypeParam::key(5000)));
  }
  Map& alias = copied;
  copied = alias;
  this->expectAll(copied, static_cast<std::uint32_t>(b));
}

TEST(RelStringIdMap, LetterCaseMakesDifferentIds) {
  DbNodeRelStringIdToNodeMap map;
  map.insertNode("Frame", fakeNode(1));
  map.insertNode("frame", fakeNode(2));
  DbNode* out = nullptr;
  ASSERT_TRUE(map.getDbNodeById("frame", out));
  EXPECT_EQ(out, fakeNode(2));
  ASSERT_TRUE(map.getDbNodeById("Frame", out));
  EXPECT_EQ(out, fakeNode(1));
  EXPECT_FALSE(map.doesIdExist("FRAME"));
}

// enterNode answers at once who holds an id, whether the holder came in through it or through
// insertNode (noted, not yet placed).
TEST(GlobalUniqueIdMap, EnterNodeTellsWhoHoldsTheId) {
  DbGlobalUniqueIdToNodeMap map;
  EXPECT_EQ(map.enterNode(guid(1, 1), fakeNode(1)), fakeNode(1));
  EXPECT_EQ(map.enterNode(guid(1, 1), fakeNode(2)), fakeNode(1));
  map.insertNode(guid(2, 2), fakeNode(3));
  EXPECT_EQ(map.enterNode(guid(2, 2), fakeNode(4)), fakeNode(3));
  EXPECT_EQ(map.enterNode(ApiGlobalUniqueId(), fakeNode(5)), nullptr);
  EXPECT_EQ(map.entries(), 2u);
  for (std::uint32_t i = 10; i < 2000; ++i) ASSERT_EQ(map.enterNode(guid(i, i), fakeNode(i)), fakeNode(i));
  EXPECT_GE(map.buckets() * 3, map.entries() * 4);
  DbNode* out = nullptr;
  ASSERT_TRUE(map.getDbNodeById(guid(1999, 1999), out));
  EXPECT_EQ(out, fakeNode(1999));
}

TEST(GlobalUniqueIdMap, IdsSharingTheFirstWordStayApart) {
  DbGlobalUniqueIdToNodeMap map;
  map.insertNode(guid(42, 1), fakeNode(1));
  map.insertNode(guid(42, 2), fakeNode(2));
  DbNode* out = nullptr;
  ASSERT_TRUE(map.getDbNodeById(guid(42, 2), out));
  EXPECT_EQ(out, fakeNode(2));
  EXPECT_FALSE(map.doesIdExist(guid(42, 3)));
}

}  // namespace
