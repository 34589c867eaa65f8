// Domains: creation by type and key, key generation, lookup, remove / restore / destroy, the
// live container's layout and walk, and the domain header.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include "DbDomain.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbNodeFactory.h"
#include "support/node_classes.h"
#include "support/node_peer.h"

namespace {

constexpr DbNode::Type kObj = DbTestObjNode::kType;
constexpr DbNode::Type kDomain = DbTestDomain::kType;

class DomainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbRegisterNodeTestClasses();
    root_.reset(new DbTestDomain());
  }

  DbTestDomain& root() { return *root_; }

  // A new object under the generated key; fails the test when none is made.
  DbNode* add() {
    DbNode* n = root().create(kObj);
    EXPECT_NE(n, nullptr);
    return n;
  }
  // A new object under proto key `pk` given explicitly.
  DbNode* addAt(int pk) { return root().create(kObj, ApiKey(pk)); }
  DbNode* find(int pk) const { return root_->domainKeyToNode(ApiKey(pk)); }
  static int pk(DbNode const* n) { return n ? n->protoKey().value() : INT_MIN; }

  // The proto keys of `d`'s live nodes in walk order.
  static std::vector<int> walk(DbDomain& d) {
    std::vector<int> keys;
    DbNodeContainerIterator it(d);
    while (it()) keys.push_back(pk(it.currentNode()));
    return keys;
  }

  std::unique_ptr<DbTestDomain> root_;
};

// ---- Creation and key generation ----

TEST_F(DomainTest, GeneratedKeysCountFromOneAndHonourFreeWishes) {
  EXPECT_EQ(pk(add()), 1);
  EXPECT_EQ(pk(add()), 2);
  EXPECT_EQ(pk(root().createWithProtoKey(kObj, 10)), 10);
  EXPECT_EQ(pk(add()), 11);
  EXPECT_EQ(pk(root().createWithProtoKey(kObj, ApiProtoKey::nullKey)), 12);
  EXPECT_EQ(root().numOfNodes(), 5u);
}

TEST_F(DomainTest, WishBelowTheCounterIsGrantedWhenFreeAndSkippedWhenHeld) {
  for (int i = 1; i <= 3; ++i) add();
  root().keyGenerator().setMaxKey(11);
  EXPECT_EQ(pk(root().createWithProtoKey(kObj, 5)), 5);
  EXPECT_EQ(root().maxKey(), 12);  // the counter moved on although 5 was granted
  EXPECT_EQ(pk(root().createWithProtoKey(kObj, 2)), 13);
  EXPECT_EQ(root().maxKey(), 13);
}

TEST_F(DomainTest, KeyOfRemovedNodeIsNotGrantedUntilDestroyed) {
  DbNode* n = root().createWithProtoKey(kObj, 7);
  ASSERT_TRUE(root().removeNode(n));
  EXPECT_NE(pk(root().createWithProtoKey(kObj, 7)), 7);
  EXPECT_EQ(root().create(kObj, ApiKey(7)), nullptr);
  ASSERT_TRUE(root().destroyNode(n));
  EXPECT_EQ(pk(root().createWithProtoKey(kObj, 7)), 7);
}

TEST_F(DomainTest, ExplicitKeyAboveCounterIsNeverGeneratedAgain) {
  ASSERT_NE(addAt(3), nullptr);
  EXPECT_EQ(root().maxKey(), 3);
  EXPECT_EQ(pk(add()), 4);
  ASSERT_NE(addAt(2), nullptr);  // below the counter: the counter stays
  EXPECT_EQ(root().maxKey(), 4);
}

TEST_F(DomainTest, GeneratorSkipsKeysInUseWhenRestoredLowerThanThem) {
  for (int i = 1; i <= 3; ++i) add();
  DbNode* removed = addAt(4);
  ASSERT_TRUE(root().removeNode(removed));
  root().keyGenerator().setMaxKey(0);  // as a stale stored counter would
  EXPECT_EQ(pk(add()), 5);
  EXPECT_EQ(root().numOfNodes(), 4u);
  EXPECT_EQ(find(1)->protoKey().value(), 1);
}

TEST_F(DomainTest, CreateOverAHeldKeyKeepsTheNodeThere) {
  DbNode* first = addAt(5);
  ASSERT_NE(first, nullptr);
  const int before = DbTestObjNode::live();
  EXPECT_EQ(addAt(5), nullptr);
  EXPECT_EQ(DbTestObjNode::live(), before);  // the refused node was not leaked
  EXPECT_EQ(find(5), first);
  EXPECT_EQ(root().numOfNodes(), 1u);
}

TEST_F(DomainTest, ExhaustedKeySpaceRefusesCreationInsteadOfWrapping) {
  root().keyGenerator().setMaxKey(INT32_MAX - 1);
  EXPECT_EQ(pk(add()), INT32_MAX);
  EXPECT_EQ(root().create(kObj), nullptr);
  EXPECT_EQ(root().createWithProtoKey(kObj, ApiProtoKey::nullKey), nullptr);
  EXPECT_EQ(root().maxKey(), INT32_MAX);
  EXPECT_EQ(root().numOfNodes(), 1u);
  // A free key can still be asked for by name.
  EXPECT_EQ(pk(root().createWithProtoKey(kObj, 9)), 9);
}

TEST_F(DomainTest, CreationFailuresChangeNothing) {
  struct Case {
    const char* what;
    DbNode::Type type;
    ApiKey key;
  };
  ApiKey twoLevels(1);
  twoLevels.append(2);
  const Case cases[] = {
      {"unregistered type", DbNode::Type(60), ApiKey(1)},
      {"negative type", DbNode::Type(-1), ApiKey(1)},
      {"type beyond the table", DbNode::Type(100000), ApiKey(1)},
      {"empty key", kObj, ApiKey()},
      {"key not below this domain", kObj, twoLevels},
      {"null proto key", kObj, ApiKey(ApiProtoKey::nullKey)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root().create(c.type, c.key), nullptr) << c.what;
    EXPECT_EQ(root().numOfNodes(), 0u) << c.what;
  }
  EXPECT_EQ(root().create(DbNode::Type(60)), nullptr);
  EXPECT_EQ(root().numOfNodes(), 0u);
}

// ---- Lookup ----

TEST_F(DomainTest, NestedDomainsPrefixKeysAndAreFoundByDatabaseKey) {
  auto* inner = static_cast<DbTestDomain*>(root().createWithProtoKey(kDomain, 5));
  ASSERT_NE(inner, nullptr);
  DbNode* leaf = inner->createWithProtoKey(kObj, 9);
  ASSERT_NE(leaf, nullptr);
  ApiKey leafKey(5);
  leafKey.append(9);
  EXPECT_EQ(leaf->key(), leafKey);
  EXPECT_EQ(leaf->domain(), inner);

  EXPECT_EQ(root().domainKeyToNode(leafKey), leaf);
  EXPECT_EQ(root().databaseKeyToNode(leafKey), leaf);
  EXPECT_EQ(inner->databaseKeyToNode(leafKey), leaf);
  EXPECT_EQ(inner->domainKeyToNode(ApiKey(9)), leaf);
  EXPECT_EQ(inner->databaseKeyToNode(ApiKey(9)), nullptr);  // not below key (5)
  EXPECT_EQ(inner->databaseKeyToNode(ApiKey(5)), nullptr);  // the domain itself
  EXPECT_EQ(root().databaseKeyToNode(ApiKey()), nullptr);
  EXPECT_TRUE(leaf->isPrototypeNode(*inner));
  EXPECT_FALSE(leaf->isPrototypeNode(root()));
}

TEST_F(DomainTest, KeyThroughANonDomainNodeFindsNothing) {
  add();
  ApiKey through(1);
  through.append(1);
  EXPECT_EQ(root().domainKeyToNode(through), nullptr);
  EXPECT_EQ(root().databaseKeyToNode(through), nullptr);
}

// ---- Remove, restore, destroy ----

TEST_F(DomainTest, RemoveAndRestoreMoveTheNodeBetweenContainers) {
  DbNode* n = add();
  EXPECT_FALSE(n->isRemoved());
  ASSERT_TRUE(root().removeNode(n));
  EXPECT_TRUE(n->isRemoved());
  EXPECT_EQ(find(1), nullptr);
  EXPECT_EQ(root().numOfNodes(), 0u);
  EXPECT_EQ(root().header().removedNodeContainer().findNode(1), n);

  EXPECT_TRUE(root().removeNode(n));  // already removed: true, nothing changes
  EXPECT_EQ(root().header().removedNodeContainer().numberOfNodes(), 1u);

  ASSERT_TRUE(root().restoreRemovedNode(n));
  EXPECT_FALSE(n->isRemoved());
  EXPECT_EQ(find(1), n);
  EXPECT_FALSE(root().restoreRemovedNode(n));
  EXPECT_TRUE(root().header().removedNodeContainer().isEmpty());
}

TEST_F(DomainTest, DestroyDeletesLiveAndRemovedNodes) {
  DbNode* live = add();
  DbNode* removed = add();
  ASSERT_TRUE(root().removeNode(removed));
  const int before = DbTestObjNode::live();
  EXPECT_TRUE(root().destroyNode(live));
  EXPECT_TRUE(root().destroyNode(removed));
  EXPECT_EQ(DbTestObjNode::live(), before - 2);
  EXPECT_EQ(root().numOfNodes(), 0u);
  EXPECT_TRUE(root().header().removedNodeContainer().isEmpty());
}

TEST_F(DomainTest, NodesOfAnotherDomainAreRefusedWithoutTouchingEither) {
  DbTestDomain other;
  DbNode* mine = add();                              // key 1 here
  DbNode* theirs = other.create(kObj);               // key 1 there as well
  ASSERT_NE(theirs, nullptr);
  EXPECT_FALSE(root().removeNode(theirs));
  EXPECT_FALSE(root().restoreRemovedNode(theirs));
  EXPECT_FALSE(root().destroyNode(theirs));
  EXPECT_FALSE(root().removeNode(nullptr));
  EXPECT_FALSE(root().restoreRemovedNode(nullptr));
  EXPECT_FALSE(root().destroyNode(nullptr));
  EXPECT_FALSE(root().destroyNode(&root()));        // a domain is not its own child
  EXPECT_EQ(find(1), mine);
  EXPECT_EQ(other.domainKeyToNode(ApiKey(1)), theirs);
  EXPECT_FALSE(theirs->isRemoved());
}

TEST_F(DomainTest, ChildOfANestedDomainIsNotTheOuterDomainsToRemove) {
  auto* inner = static_cast<DbDomain*>(root().createWithProtoKey(kDomain, 1));
  DbNode* leaf = inner->createWithProtoKey(kObj, 1);  // proto key 1 as the inner domain itself
  ASSERT_NE(leaf, nullptr);
  EXPECT_FALSE(root().removeNode(leaf));
  EXPECT_FALSE(root().destroyNode(leaf));
  EXPECT_EQ(find(1), inner);
  EXPECT_TRUE(root().removeNode(inner));
  EXPECT_FALSE(root().restoreRemovedNode(leaf));
  EXPECT_TRUE(root().restoreRemovedNode(inner));
}

TEST_F(DomainTest, DestroyRemovedNodesAndTheDomainDestroyEverything) {
  const int before = DbTestObjNode::live();
  for (int i = 0; i < 5; ++i) add();
  ASSERT_TRUE(root().removeNode(find(2)));
  ASSERT_TRUE(root().removeNode(find(4)));
  root().destroyRemovedNodes();
  EXPECT_EQ(DbTestObjNode::live(), before + 3);
  ASSERT_TRUE(root().removeNode(find(5)));
  root_.reset();
  EXPECT_EQ(DbTestObjNode::live(), before);
}

TEST_F(DomainTest, DatabaseLikeRootIsNeverRemoved) {
  EXPECT_FALSE(root().isRemoved());
  EXPECT_EQ(root().domain(), &root());
  EXPECT_TRUE(root().key().isNull());
  EXPECT_TRUE(root().isDomain());
  EXPECT_TRUE(root().isDbObj());
}

// ---- Container layout and walk ----

TEST_F(DomainTest, WalkFollowsBucketsThenInsertionOrder) {
  for (int k : {2, 65, 1}) ASSERT_NE(addAt(k), nullptr);
  EXPECT_EQ(walk(root()), (std::vector<int>{65, 1, 2}));
}

// Key k lies in bucket k mod 64, so in a full container 64 (bucket 0) comes first and 63 (the
// last bucket) last: the walk, and with it the order nodes are written in, follows the rule.
TEST_F(DomainTest, EveryKeyLiesInTheBucketOfItsValue) {
  for (int k = 64; k >= 1; --k) ASSERT_NE(addAt(k), nullptr);
  std::vector<int> expected = {64};
  for (int k = 1; k <= 63; ++k) expected.push_back(k);
  EXPECT_EQ(walk(root()), expected);
}

TEST_F(DomainTest, ContainerDoublesBeforeThe65thEntry) {
  DbNodeContainer const& live = root().header().nodeContainer();
  for (int i = 1; i <= 64; ++i) add();
  EXPECT_EQ(live.bucketCount(), 64u);
  add();
  EXPECT_EQ(live.bucketCount(), 128u);
  for (int i = 1; i <= 65; ++i) EXPECT_EQ(pk(find(i)), i);
}

TEST_F(DomainTest, RedistributionKeepsChainOrder) {
  // 193, 1, 129, 65 share bucket 1 of 64 in that order; after doubling, 1 and 129 share
  // bucket 1 of 128 and 193 and 65 bucket 65, each pair in the order it had.
  for (int k : {193, 1, 129, 65}) ASSERT_NE(addAt(k), nullptr);
  for (int k = 2; k <= 61; ++k) ASSERT_NE(addAt(k), nullptr);
  ASSERT_EQ(root().numOfNodes(), 64u);
  ASSERT_NE(addAt(62), nullptr);
  ASSERT_EQ(root().header().nodeContainer().bucketCount(), 128u);
  std::vector<int> expected = {1, 129};
  for (int k = 2; k <= 62; ++k) expected.push_back(k);
  expected.push_back(193);
  expected.push_back(65);
  EXPECT_EQ(walk(root()), expected);
}

TEST_F(DomainTest, WalkSkipsRemovedNodesAndStaysEndedUntilReset) {
  for (int i = 0; i < 4; ++i) add();
  ASSERT_TRUE(root().removeNode(find(4)));
  DbNodeContainerIterator it(root());
  EXPECT_EQ(it.currentNode(), nullptr);
  std::vector<int> seen;
  while (it()) seen.push_back(pk(it.currentNode()));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(it());
  EXPECT_EQ(it.currentNode(), nullptr);
  it.reset();
  ASSERT_TRUE(it());
  EXPECT_EQ(pk(it.currentNode()), 1);
  DbNodeContainerIterator copy(it);
  ASSERT_TRUE(copy());
  EXPECT_EQ(pk(copy.currentNode()), 2);
  EXPECT_EQ(&copy.container(), &it.container());
}

TEST_F(DomainTest, IteratorsWalkTheLiveChildren) {
  for (int k : {2, 65, 1}) addAt(k);
  ASSERT_TRUE(root().removeNode(find(1)));
  std::unique_ptr<DbIterator> it(root().createIterator(nullptr));
  ASSERT_NE(it, nullptr);
  std::vector<int> seen;
  while (it->next()) seen.push_back(pk(it->curr()));
  EXPECT_EQ(seen, (std::vector<int>{65, 2}));
  std::unique_ptr<DbIterator> none(find(2)->createIterator(nullptr));
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->next());
}

// The container's layout against the rules it promises, replayed on plain vectors: random
// insertions and removals of keys that pile up in few buckets (multiples of 64 apart), so
// that chains grow long, lose their heads, middles and tails, and are redistributed.
TEST_F(DomainTest, LayoutFollowsTheChainRulesUnderChurn) {
  struct Reference {
    unsigned int buckets = DbNodeContainer::kInitialBuckets;
    std::vector<std::vector<int>> chains = std::vector<std::vector<int>>(buckets);
    unsigned int entries = 0;

    void insert(int k) {
      if (entries >= buckets) {
        std::vector<std::vector<int>> fresh(2 * buckets);
        for (auto const& chain : chains)
          for (int key : chain) fresh[static_cast<unsigned int>(key) % (2 * buckets)].push_back(key);
        chains.swap(fresh);
        buckets *= 2;
      }
      chains[static_cast<unsigned int>(k) % buckets].push_back(k);
      ++entries;
    }
    void remove(int k) {
      auto& chain = chains[static_cast<unsigned int>(k) % buckets];
      chain.erase(std::find(chain.begin(), chain.end(), k));
      --entries;
    }
    std::vector<int> walk() const {
      std::vector<int> keys;
      for (auto const& chain : chains) keys.insert(keys.end(), chain.begin(), chain.end());
      return keys;
    }
  } ref;

  std::mt19937 rng(2024);
  std::vector<int> live;
  std::set<int> parked;  // keys of removed nodes: not to be given again until destroyed
  for (int step = 0; step < 3000; ++step) {
    if (step % 500 == 499) {
      root().destroyRemovedNodes();
      parked.clear();
    }
    const bool grow = live.empty() || rng() % 5 < 3;
    if (grow) {
      const int k = 1 + static_cast<int>(rng() % 8) + 64 * static_cast<int>(rng() % 120);
      if (find(k) || parked.count(k)) continue;
      ASSERT_NE(addAt(k), nullptr) << k;
      ref.insert(k);
      live.push_back(k);
    } else {
      const std::size_t at = rng() % live.size();
      const int k = live[at];
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
      // Removal and destruction take entries out alike; half go through the removed nodes.
      if (rng() % 2) {
        ASSERT_TRUE(root().destroyNode(find(k)));
      } else {
        ASSERT_TRUE(root().removeNode(find(k)));
        parked.insert(k);
      }
      ref.remove(k);
    }
    ASSERT_EQ(root().header().nodeContainer().bucketCount(), ref.buckets) << "step " << step;
    ASSERT_EQ(walk(root()), ref.walk()) << "step " << step;
  }
  for (int k : live) ASSERT_EQ(pk(find(k)), k);
}

// Keys 1, 65, 129 share bucket 1 (in that order), 2 stands alone in bucket 2. A walk that
// reaches `at` destroys `doomed` and goes on; it never touches a freed entry.
struct WalkRemoval {
  int at;
  std::vector<int> doomed;
  std::vector<int> seen;
};

class WalkRemovalTest : public DomainTest, public ::testing::WithParamInterface<WalkRemoval> {};

TEST_P(WalkRemovalTest, WalkGoesOnWithWhatIsLeft) {
  for (int k : {1, 65, 129, 2}) addAt(k);
  DbNodeContainerIterator it(root());
  std::vector<int> seen;
  while (it()) {
    const int k = pk(it.currentNode());
    seen.push_back(k);
    if (k != GetParam().at) continue;
    for (int d : GetParam().doomed) ASSERT_TRUE(root().destroyNode(find(d)));
    EXPECT_EQ(pk(it.currentNode()), find(k) ? k : INT_MIN) << "a destroyed current is no node";
  }
  EXPECT_EQ(seen, GetParam().seen);
}

INSTANTIATE_TEST_SUITE_P(
    Removals, WalkRemovalTest,
    ::testing::Values(WalkRemoval{1, {1}, {1, 65, 129, 2}},        // the current, first in chain
                      WalkRemoval{65, {65}, {1, 65, 129, 2}},      // the current, mid-chain
                      WalkRemoval{129, {129}, {1, 65, 129, 2}},    // the current, last in chain
                      WalkRemoval{2, {2}, {1, 65, 129, 2}},        // the current, last bucket
                      WalkRemoval{65, {1}, {1, 65, 129, 2}},       // one already walked
                      WalkRemoval{65, {129}, {1, 65, 2}},          // one still ahead
                      WalkRemoval{65, {65, 129}, {1, 65, 2}},      // the current and its next
                      WalkRemoval{1, {1, 65, 129, 2}, {1}}));      // everything

// Entries move when the container grows (its table doubles, its pool of further chain entries
// is made anew): a walk that goes on after nodes were added never touches the old places, and
// still ends. What it meets after the addition is left open; everything it meets is live.
TEST_F(DomainTest, WalkSurvivesTheContainerGrowingUnderIt) {
  for (int k = 1; k <= 60; ++k) ASSERT_NE(addAt(k), nullptr);
  DbNodeContainerIterator it(root());
  int steps = 0;
  while (it()) {
    ASSERT_NE(it.currentNode(), nullptr);
    ASSERT_EQ(find(pk(it.currentNode())), it.currentNode());
    if (++steps == 10) {
      // Keys 64 apart share buckets: long chains, a pool that grows, two doublings.
      for (int i = 1; i <= 200; ++i) ASSERT_NE(addAt(1000 + 64 * i), nullptr);
    }
    ASSERT_LT(steps, 1000) << "the walk never ends";
  }
  EXPECT_GE(steps, 10);
}

TEST_F(DomainTest, EmptyContainersWalkNothing) {
  DbNodeContainer empty;
  DbNodeContainerIterator it(empty);
  EXPECT_FALSE(it());
  EXPECT_EQ(it.currentNode(), nullptr);
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.findNode(1), nullptr);
}

TEST(NodeContainerTest, SizingRules) {
  struct Case {
    unsigned int adjust;
    unsigned int buckets;
  };
  for (const Case& c : {Case{0, 16}, Case{1, 18}, Case{24, 64}, Case{100, 216}}) {
    DbNodeContainer container;
    container.adjustSize(c.adjust);
    EXPECT_EQ(container.bucketCount(), c.buckets) << c.adjust;
  }
  DbNodeContainer a;
  DbNodeContainer b;
  b.adjustSize(0);
  a.setSize(b);
  EXPECT_EQ(a.bucketCount(), 16u);
  a.setSize(a);
  EXPECT_EQ(a.bucketCount(), 16u);
  DbNodeContainer huge;
  huge.adjustSize(UINT_MAX);  // no overflow into a tiny table; the table is only made on use
  EXPECT_GT(huge.bucketCount(), 16u);
}

TEST_F(DomainTest, AdjustSizeKeepsEveryEntryAndCopiesShareNodes) {
  for (int i = 0; i < 40; ++i) add();
  DbNodeContainer copy(root().header().nodeContainer());
  copy.adjustSize(0);
  EXPECT_EQ(copy.bucketCount(), 16u);
  EXPECT_EQ(copy.numberOfNodes(), 40u);
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(copy.findNode(i), find(i));
  DbNodeContainer assigned;
  assigned = copy;
  EXPECT_EQ(assigned.bucketCount(), 16u);
  EXPECT_EQ(assigned.findNode(40), find(40));
  // The copies own nothing: destroying them leaves the domain's nodes alone (ASan checks).
}

// ---- Header ----

TEST_F(DomainTest, ClearDestroysNodesResetsTheCounterAndKeepsTheFlag) {
  for (int i = 0; i < 3; ++i) add();
  ASSERT_TRUE(root().removeNode(find(3)));
  DbNodeTestPeer::setDoesContainInstMgrs(root().mutableHeader(),
                                         DbDomainHeader::containsInstanceManagers);
  const int before = DbTestObjNode::live();
  root().reset();
  EXPECT_EQ(DbTestObjNode::live(), before - 3);
  EXPECT_EQ(root().numOfNodes(), 0u);
  EXPECT_TRUE(root().header().removedNodeContainer().isEmpty());
  EXPECT_EQ(root().header().doesContainInstanceMgrs(), DbDomainHeader::containsInstanceManagers);
  EXPECT_EQ(pk(add()), 1);
}

TEST_F(DomainTest, ClearAndDestroyDeletesInWalkOrder) {
  for (int k : {2, 65, 1}) addAt(k);
  DbTestObjNode::destroyedKeys().clear();
  root().mutableHeader().nodeContainer().clearAndDestroy();
  EXPECT_EQ(DbTestObjNode::destroyedKeys(), (std::vector<int>{65, 1, 2}));
  EXPECT_EQ(root().header().nodeContainer().bucketCount(), 64u);
  EXPECT_TRUE(root().header().nodeContainer().isEmpty());
}

TEST_F(DomainTest, CopyHeaderTakesTheCounterNotTheNodes) {
  DbTestDomain source;
  for (int i = 0; i < 30; ++i) ASSERT_NE(source.create(kObj), nullptr);
  for (int i = 0; i < 3; ++i) add();
  const int before = DbTestObjNode::live();
  root().copyHeader(source);
  EXPECT_EQ(DbTestObjNode::live(), before - 3);
  EXPECT_EQ(root().numOfNodes(), 0u);
  EXPECT_EQ(root().maxKey(), 30);
  EXPECT_EQ(root().header().nodeContainer().bucketCount(), 2u * 30 + 16);
  EXPECT_EQ(source.numOfNodes(), 30u);
  EXPECT_EQ(pk(add()), 31);
  root().copyHeader(root());  // self-assignment changes nothing
  EXPECT_EQ(root().numOfNodes(), 1u);
}

// What the live nodes hold decides the flag, in both directions.
struct FlagCase {
  const char* name;
  bool plainNode;
  bool instanceMgr;
  bool removeInstanceMgr;
  DbDomainHeader::DoesContainInstanceManagersEnum flag;
};

class InstanceManagerFlagTest : public DomainTest,
                                public ::testing::WithParamInterface<FlagCase> {};

TEST_P(InstanceManagerFlagTest, FollowsTheLiveNodes) {
  RTObjAllocator<DbNode, DbInstanceMgr> instanceMgrs(DbNode::instanceManager);
  DbDomainHeader& h = root().mutableHeader();
  EXPECT_EQ(h.doesContainInstanceMgrs(), DbDomainHeader::notDetermined);
  if (GetParam().plainNode) add();
  if (GetParam().instanceMgr) {
    DbNode* im = root().create(DbNode::instanceManager);
    ASSERT_NE(im, nullptr);
    if (GetParam().removeInstanceMgr) {
      ASSERT_TRUE(root().removeNode(im));
    }
  }
  if (GetParam().plainNode) add();
  // The opposite value first, so that the refresh has to set the flag either way.
  DbNodeTestPeer::setDoesContainInstMgrs(
      h, GetParam().flag == DbDomainHeader::containsInstanceManagers
             ? DbDomainHeader::containsNoInstanceManagers
             : DbDomainHeader::containsInstanceManagers);
  DbNodeTestPeer::refreshDoesContainInstMgrs(h);
  EXPECT_EQ(h.doesContainInstanceMgrs(), GetParam().flag);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, InstanceManagerFlagTest,
    ::testing::Values(
        FlagCase{"None", false, false, false, DbDomainHeader::containsNoInstanceManagers},
        FlagCase{"PlainNodes", true, false, false, DbDomainHeader::containsNoInstanceManagers},
        FlagCase{"InstanceManagerAmongPlainNodes", true, true, false,
                 DbDomainHeader::containsInstanceManagers},
        FlagCase{"InstanceManagerAlone", false, true, false,
                 DbDomainHeader::containsInstanceManagers},
        FlagCase{"RemovedInstanceManager", true, true, true,
                 DbDomainHeader::containsNoInstanceManagers}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(DomainHeaderTest, CarriedBufferIsSubObjectZero) {
  DbDomainHeader h;
  ASSERT_EQ(h.registeredObjects().size(), 1u);
  EXPECT_EQ(h.registeredObjects()[0].first, 0);
  std::basic_streambuf<char>* out = h.getOStreamBuf();
  ASSERT_NE(out, nullptr);
  out->sputn("abc", 3);
  std::basic_streambuf<char>* in = h.getIStreamBuf();
  char got[4] = {};
  EXPECT_EQ(in->sgetn(got, 3), 3);
  EXPECT_STREQ(got, "abc");
  h.clear();
  EXPECT_EQ(h.getIStreamBuf()->sgetc(), std::char_traits<char>::eof());
}

TEST(DomainHeaderTest, CounterAndBufferTravelTogether) {
  DbDomainHeader h;
  h.keyGenerator().setMaxKey(42);
  h.getOStreamBuf()->sputn("carried", 7);
  IdxBuf file(64);
  {
    IdxOFile out(file.resetAsOutputStreamBuf());
    out << h;
    ASSERT_TRUE(out.close());
  }
  DbDomainHeader back;
  IdxIFile in(file.resetAsInputStreamBuf());
  in >> back;
  ASSERT_TRUE(in.good()) << in.errorMessage();
  EXPECT_EQ(back.keyGenerator().maxKey(), 42);
  char got[8] = {};
  EXPECT_EQ(back.getIStreamBuf()->sgetn(got, 7), 7);
  EXPECT_STREQ(got, "carried");
}

TEST(KeyGeneratorTest, CountsAndCopies) {
  DbKeyGenerator g;
  ApiKey k;
  g.generate(k);
  EXPECT_EQ(k, ApiKey(1));
  g.generate(ApiProtoKey(7), k);
  EXPECT_EQ(k, ApiKey(7));
  g.generate(ApiProtoKey(3), k);  // not above the counter
  EXPECT_EQ(k, ApiKey(8));
  DbKeyGenerator copy;
  copy = g;
  EXPECT_EQ(copy.maxKey(), 8);
  g.reset();
  EXPECT_EQ(g.maxKey(), 0);
  g.setMaxKey(INT32_MAX);
  g.generate(k);
  EXPECT_TRUE(k.isNull());
  EXPECT_EQ(g.maxKey(), INT32_MAX);
}

}  // namespace
