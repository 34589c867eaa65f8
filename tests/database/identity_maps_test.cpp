// The two identity maps, run through one set of typed cases: first node wins, empty ids are
// never stored, growth across the doubling points, independent copies.
#include "DbIdentityMaps.h"

#include <gtest/gtest.h>

#include <api/ApiGlobalUniqueId.h>
#include <rw/cstring.h>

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
  static constexpr std::size_t kBuckets = 499;
  static Key key(std::uint32_t i) { return guid(i * 2654435761u, i); }
  // Keys that share a bucket chain.
  static Key colliding(std::uint32_t i) { return guid(7, i); }
  static Key empty() { return ApiGlobalUniqueId(); }
};

struct RelStringMap {
  using Map = DbNodeRelStringIdToNodeMap;
  using Key = RWClassicCString;
  static constexpr std::size_t kBuckets = 64;
  static Key key(std::uint32_t i) { return RWClassicCString("rel-" + std::to_string(i)); }
  static Key colliding(std::uint32_t i) { return key(i); }
  static Key empty() { return RWClassicCString(); }
};

template <class Traits>
class IdentityMapTest : public ::testing::Test {
 protected:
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

// Insertions and the bucket count after them: the map doubles before an insertion that finds
// more entries than buckets, so the (buckets+2)th entry is the first in a doubled map.
TYPED_TEST(IdentityMapTest, GrowsAcrossTheDoublingPoints) {
  const std::size_t b = TypeParam::kBuckets;
  const struct {
    std::size_t inserted;
    std::size_t buckets;
  } cases[] = {
      {0, b},         {b, b},         {b + 1, b},         {b + 2, 2 * b},
      {2 * b + 1, 2 * b}, {2 * b + 2, 4 * b}, {4 * b + 2, 8 * b},
  };
  for (const auto& c : cases) {
    typename TypeParam::Map map;
    this->fill(map, static_cast<std::uint32_t>(c.inserted));
    EXPECT_EQ(map.buckets(), c.buckets) << c.inserted << " insertions";
    EXPECT_EQ(map.entries(), c.inserted);
    this->expectAll(map, static_cast<std::uint32_t>(c.inserted));
  }
}

TYPED_TEST(IdentityMapTest, PresentOrEmptyIdsNeverGrowTheMap) {
  const std::size_t b = TypeParam::kBuckets;
  typename TypeParam::Map map;
  this->fill(map, static_cast<std::uint32_t>(b + 1));  // crowded: one more than buckets
  map.insertNode(TypeParam::key(0), fakeNode(7));
  map.insertNode(TypeParam::empty(), fakeNode(7));
  EXPECT_EQ(map.buckets(), b);
}

TYPED_TEST(IdentityMapTest, CopiesAreIndependent) {
  using Map = typename TypeParam::Map;
  const std::size_t b = TypeParam::kBuckets;
  auto* source = new Map;
  this->fill(*source, static_cast<std::uint32_t>(b + 2));  // grown once
  Map copied(*source);
  Map assigned;
  this->fill(assigned, 5, 10000);
  assigned = *source;
  EXPECT_EQ(copied.buckets(), 2 * b);
  EXPECT_EQ(assigned.buckets(), 2 * b);
  EXPECT_FALSE(assigned.doesIdExist(TypeParam::key(10000)));

  source->removeNode(TypeParam::key(0));
  source->insertNode(TypeParam::key(5000), fakeNode(1));
  delete source;

  for (Map* m : {&copied, &assigned}) {
    EXPECT_EQ(m->entries(), b + 2);
    this->expectAll(*m, static_cast<std::uint32_t>(b + 2));
    EXPECT_FALSE(m->doesIdExist(TypeParam::key(5000)));
  }
  Map& alias = copied;
  copied = alias;
  this->expectAll(copied, static_cast<std::uint32_t>(b + 2));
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
