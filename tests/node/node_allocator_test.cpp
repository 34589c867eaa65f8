// The node allocator behind DbNode's operator new and delete: host classes of every size and
// alignment, every form of new, a constructor that throws, chunks handed back when their last
// node goes, and use from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "DbNode.h"
#include "DbNodeFactory.h"

namespace {

// A host node with `Extra` bytes of its own, filled with a pattern that tells the nodes apart.
template <std::size_t Extra>
class SizedNode : public DbNode {
 public:
  explicit SizedNode(std::uint8_t tag = 0) { std::memset(bytes, tag, Extra); }
  DbNode::Type type() const override { return DbNode::Type(5); }
  bool isDbObj() const override { return false; }
  bool holds(std::uint8_t tag) const {
    return std::all_of(bytes, bytes + Extra, [tag](unsigned char b) { return b == tag; });
  }
  unsigned char bytes[Extra];
};

struct alignas(64) Wide {
  unsigned char b[64];
};

// A node whose type needs 16-byte alignment without being over-aligned.
class SixteenAlignedNode : public DbNode {
 public:
  explicit SixteenAlignedNode(std::uint8_t tag = 0) { std::memset(&value, tag, sizeof value); }
  DbNode::Type type() const override { return DbNode::Type(5); }
  bool isDbObj() const override { return false; }
  bool holds(std::uint8_t tag) const {
    unsigned char const* b = reinterpret_cast<unsigned char const*>(&value);
    return std::all_of(b, b + sizeof value, [tag](unsigned char c) { return c == tag; });
  }
  alignas(16) unsigned char value[24];
};

class OverAlignedNode : public DbNode {
 public:
  DbNode::Type type() const override { return DbNode::Type(5); }
  bool isDbObj() const override { return false; }
  Wide wide{};
};

class ThrowingNode : public DbNode {
 public:
  ThrowingNode() { throw std::runtime_error("refused"); }
  DbNode::Type type() const override { return DbNode::Type(5); }
  bool isDbObj() const override { return false; }
};

// Nodes up to this size share chunks, in slots aligned to 16 bytes on every platform when
// their size is a multiple of 16; larger ones come from the heap with its own alignment.
constexpr std::size_t kLargestSlot = 512;

bool aligned(void const* p, std::size_t a) {
  return reinterpret_cast<std::uintptr_t>(p) % a == 0;
}

class NodeAllocatorTest : public ::testing::Test {
 protected:
  // Makes `count` nodes of one class through plain new, tagging node i with i % 251, and checks
  // that they are aligned and that none overwrote another.
  template <class Node>
  std::vector<std::unique_ptr<DbNode>> make(std::size_t count) {
    std::vector<std::unique_ptr<DbNode>> nodes;
    for (std::size_t i = 0; i < count; ++i) {
      auto* n = new Node(static_cast<std::uint8_t>(i % 251));
      EXPECT_TRUE(aligned(n, alignof(Node)));
      // A size that is a multiple of 16 may be a type's that needs 16.
      if (sizeof(Node) <= kLargestSlot && sizeof(Node) % 16 == 0) {
        EXPECT_TRUE(aligned(n, 16));
      }
      nodes.emplace_back(n);
    }
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_TRUE(static_cast<Node&>(*nodes[i]).holds(static_cast<std::uint8_t>(i % 251))) << i;
    }
    return nodes;
  }

  // Destroys the nodes in a shuffled order.
  static void destroyShuffled(std::vector<std::unique_ptr<DbNode>>& nodes, unsigned seed) {
    std::shuffle(nodes.begin(), nodes.end(), std::mt19937(seed));
    nodes.clear();
  }
};

TEST_F(NodeAllocatorTest, NodesOfEverySizeKeepTheirBytes) {
  const std::size_t before = DbNode::allocatorBytes();
  {
    // Sizes across the slot classes, one above the largest slot, and enough nodes to need
    // several chunks of each class.
    auto a = make<SizedNode<1>>(3000);
    auto b = make<SizedNode<40>>(3000);
    auto c = make<SizedNode<300>>(500);
    auto d = make<SizedNode<1000>>(50);
    auto f = make<SixteenAlignedNode>(700);
    auto g = make<SizedNode<44>>(700);  // a size that is no multiple of 8
    destroyShuffled(b, 1);
    auto e = make<SizedNode<40>>(1500);  // reuses what b left
    destroyShuffled(a, 2);
    destroyShuffled(c, 3);
    destroyShuffled(d, 4);
    destroyShuffled(e, 5);
    destroyShuffled(f, 6);
    destroyShuffled(g, 7);
  }
  // Every chunk went back to the heap with its last node.
  EXPECT_EQ(DbNode::allocatorBytes(), before);
}

TEST_F(NodeAllocatorTest, EveryFormOfNewAndDeleteWorks) {
  // The factory's allocators use the nothrow form.
  RTObjAllocator<DbNode, SizedNode<24>> registration(5);
  std::unique_ptr<DbNode> fromFactory(DbNodeFactory::the().create(5));
  ASSERT_NE(fromFactory, nullptr);
  EXPECT_EQ(fromFactory->type(), DbNode::Type(5));
  DbNodeFactory::the().removeAllocator(5);

  std::unique_ptr<DbNode> nothrow(new (std::nothrow) SizedNode<8>(7));
  ASSERT_NE(nothrow, nullptr);

  alignas(SizedNode<8>) unsigned char storage[sizeof(SizedNode<8>)];
  auto* placed = new (storage) SizedNode<8>(9);
  EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(storage));
  EXPECT_TRUE(placed->holds(9));
  placed->~SizedNode<8>();

  std::vector<std::unique_ptr<OverAlignedNode>> wide;
  for (int i = 0; i < 20; ++i) {
    wide.emplace_back(new OverAlignedNode());
    EXPECT_TRUE(aligned(wide.back().get(), 64));
  }
}

TEST_F(NodeAllocatorTest, ConstructorThatThrowsGivesItsMemoryBack) {
  const std::size_t before = DbNode::allocatorBytes();
  EXPECT_THROW(new ThrowingNode(), std::runtime_error);
  EXPECT_THROW(new (std::nothrow) ThrowingNode(), std::runtime_error);
  EXPECT_EQ(DbNode::allocatorBytes(), before);
}

TEST_F(NodeAllocatorTest, HoldsMemoryOnlyWhileNodesLive) {
  const std::size_t before = DbNode::allocatorBytes();
  auto nodes = make<SizedNode<56>>(20000);
  if (DbNode::allocatorBytes() == before) {
    GTEST_SKIP() << "nodes come from the heap itself in this build";
  }
  // Slots of one size lie side by side: beyond the nodes (each rounded up to 8 bytes), no
  // more is held than the chunks' headers and the untouched end of the newest chunk (at most
  // 1 MiB, which the system only backs once it is used).
  const std::size_t slot = (sizeof(SizedNode<56>) + 7) / 8 * 8;
  EXPECT_LT(DbNode::allocatorBytes() - before, nodes.size() * slot * 101 / 100 + (1u << 20));
  nodes.clear();
  EXPECT_EQ(DbNode::allocatorBytes(), before);
}

// Nodes are made from one thread at a time as a rule, but the allocator is shared by every
// database of the process: threads that each make and destroy their own nodes never meet.
TEST_F(NodeAllocatorTest, ThreadsMakingTheirOwnNodesDoNotMeet) {
  const std::size_t before = DbNode::allocatorBytes();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      const auto tag = static_cast<std::uint8_t>(t + 1);
      for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<SizedNode<32>>> mine;
        for (int i = 0; i < 500; ++i) mine.emplace_back(new SizedNode<32>(tag));
        for (auto const& n : mine)
          if (!n->holds(tag)) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(DbNode::allocatorBytes(), before);
}

}  // namespace
