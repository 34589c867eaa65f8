// Iterators: the domain walk (order, removed nodes, filters, positions), the empty iterator of
// plain nodes, and collections (chaining, reset, ownership of their members when copied).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DbDatabase.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbNodeFilter.h"
#include "DbForeign.h"
#include "support/db_fixture.h"
#include "support/foreign_model.h"
#include "support/node_classes.h"

namespace {

constexpr DbNode::Type kObj = DbTestObjNode::kType;

// A null node maps to -1, which no expected list here contains, so a null curr() shows up as a
// wrong key instead of a crash.
int pk(DbNode const* n) { return n ? n->protoKey().value() : -1; }

// The proto keys an iterator yields from where it stands, until next() returns false.
std::vector<int> drain(DbIterator& it) {
  // Does not reset the iterator first: after one successful next() it returns only the rest, and
  // afterwards the iterator stands at its end.
  std::vector<int> keys;
  while (it.next()) keys.push_back(pk(it.curr()));
  return keys;
}

// An iterator that counts its resets and deletions, over a fixed list of nodes.
class ListIterator : public DbIterator {
 public:
  // The nodes are borrowed and may include removed ones. A null `deleted` turns the counting off;
  // otherwise the counter has to outlive the iterator.
  ListIterator(std::vector<DbNode*> nodes, int* deleted, DbNodeFilter const* filter = nullptr)
      : DbIterator(filter), nodes_(std::move(nodes)), deleted_(deleted) {}
  ~ListIterator() override {
    if (deleted_) ++*deleted_;
  }
  void reset() override {
    pos_ = 0;
    ++resets;
  }
  // pos_ is one past the current node, and `++pos_ > 0` holds after any step, so it only advances.
  // With one node, pos_ goes 0 to 1, then 1 < 1 fails and pos_ stays. curr() therefore still
  // returns the last node after the end. The filter is not consulted here; that is left to the
  // base class.
  bool nextNode() override { return pos_ < nodes_.size() && ++pos_ > 0; }
  DbNode* curr() const override { return pos_ > 0 && pos_ <= nodes_.size() ? nodes_[pos_ - 1] : nullptr; }

  int resets = 0;

 private:
  std::vector<DbNode*> nodes_;
  std::size_t pos_ = 0;
  int* deleted_;
};

// Fixture around one domain that owns its nodes. nodes_ keeps plain pointers in creation order, so
// after Fill() nodes_[i] has proto key i + 1.
class DomainIteratorTest : public ::testing::Test {
 protected:
  void SetUp() override { dbRegisterNodeTestClasses(); }

  // Live 1, 2, 3; 4 removed.
  void Fill() {
    for (int i = 0; i < 4; ++i) nodes_.push_back(root_.create(kObj));
    // Removing does not destroy: nodes_[3] stays a valid pointer, which later tests restore or put
    // into a list as key 4.
    ASSERT_TRUE(root_.removeNode(nodes_[3]));
  }

  std::unique_ptr<DbIterator> Iterate(DbNodeFilter const* filter = nullptr) {
    // The caller owns the new iterator, but the filter is only referred to, so it must live as
    // long as the iterator.
    return std::unique_ptr<DbIterator>(root_.createIterator(filter));
  }

  DbTestDomain root_;
  std::vector<DbNode*> nodes_;
};

TEST_F(DomainIteratorTest, YieldsTheLiveNodesInContainerOrderNeverRemovedOnes) {
  Fill();
  // Keys sharing a bucket keep insertion order; buckets go up: 65 (bucket 1) comes before 2.
  ASSERT_NE(root_.create(kObj, ApiKey(65)), nullptr);
  auto it = Iterate();
  ASSERT_NE(dynamic_cast<DbDomainIterator*>(it.get()), nullptr);
  // 65 mod 64 is 1, so 65 queues behind key 1 in bucket 1 and precedes 2, although it was created
  // last. 4 is missing because it was removed.
  EXPECT_EQ(drain(*it), (std::vector<int>{1, 65, 2, 3}));
  std::vector<int> containerOrder;
  DbNodeContainerIterator walk(root_);
  while (walk()) containerOrder.push_back(pk(walk.currentNode()));
  EXPECT_EQ(containerOrder, (std::vector<int>{1, 65, 2, 3}));
}

TEST_F(DomainIteratorTest, CurrIsNullOutsideTheWalkAndTheEndIsSticky) {
  Fill();
  auto it = Iterate();
  EXPECT_EQ(it->curr(), nullptr) << "before the first next()";
  EXPECT_EQ(drain(*it), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(it->curr(), nullptr) << "after the end";
  // Asking again must not start the walk over; only reset() does that.
  EXPECT_FALSE(it->next());
  EXPECT_FALSE(it->next());
  it->reset();
  EXPECT_EQ(it->curr(), nullptr);
  EXPECT_EQ(drain(*it), (std::vector<int>{1, 2, 3}));
}

TEST_F(DomainIteratorTest, AnEmptyDomainYieldsNothing) {
  auto it = Iterate();
  EXPECT_FALSE(it->next());
  EXPECT_EQ(it->curr(), nullptr);
}

TEST_F(DomainIteratorTest, ResetAfterAChangeStartsAFreshWalk) {
  Fill();
  auto it = Iterate();
  // Takes one step first, so that reset() has a position to discard: without it the drain would
  // not begin at 1 again.
  ASSERT_TRUE(it->next());
  ASSERT_TRUE(root_.restoreRemovedNode(nodes_[3]));
  it->reset();
  EXPECT_EQ(drain(*it), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(DomainIteratorTest, ACopyContinuesFromTheSamePosition) {
  Fill();
  // Built directly because copying needs the concrete class, while createIterator() returns the
  // base. The cast is needed because header() gives read-only access to the container.
  DbDomainIterator it(nullptr, const_cast<DbNodeContainer&>(root_.header().nodeContainer()));
  ASSERT_TRUE(it.next());
  DbDomainIterator copy(it);
  EXPECT_EQ(copy.curr(), it.curr());
  EXPECT_EQ(drain(copy), (std::vector<int>{2, 3}));
  // Drained after the copy: a position shared by the two would leave nothing to yield here.
  EXPECT_EQ(drain(it), (std::vector<int>{2, 3})) << "the original is unaffected";
}

TEST_F(DomainIteratorTest, TheFilterSkipsRejectedNodes) {
  Fill();
  // A filter that accepts odd proto keys.
  struct Odd : DbNodeFilter {
    bool apply(DbNode const* n) const override { return n->protoKey().value() % 2 == 1; }
  } odd;
  auto it = Iterate(&odd);
  EXPECT_EQ(it->filter(), &odd);
  EXPECT_EQ(drain(*it), (std::vector<int>{1, 3}));
  // Constructed with false, the filter accepts no type until setTypeOn() is called, so even live
  // nodes are all rejected.
  DbTypeFilter none(false);
  EXPECT_TRUE(drain(*Iterate(&none)).empty());
}

TEST_F(DomainIteratorTest, APlainNodeYieldsNothing) {
  Fill();
  DbTypeFilter all;
  std::unique_ptr<DbIterator> it(nodes_[0]->createIterator(&all));
  ASSERT_NE(dynamic_cast<DbNodeIterator*>(it.get()), nullptr);
  EXPECT_EQ(it->filter(), &all);
  EXPECT_FALSE(it->next());
  EXPECT_EQ(it->curr(), nullptr);
  it->reset();
  EXPECT_FALSE(it->next());
}

class DatabaseIteratorTest : public DbManagerTest {
 protected:
  void SetUp() override {
    DbManagerTest::SetUp();
    foreignRegisterClasses();
  }
};

TEST_F(DatabaseIteratorTest, ATypeFilterPicksTheInstanceManagers) {
  auto ref = open(dbTestDoc("db"));
  DbDatabase& db = ref->database();
  addProbe(db);                            // 1
  DbInstanceMgr* im = addInstanceMgr(db);  // 2
  addProbe(db);                            // 3
  addInstanceMgr(db);                      // 4
  addProbe(*im);                           // (2, 1): not a child of the database
  DbForeignCreator foreign(DbNode::instanceManager, db);  // stands for an instance manager
  ASSERT_NE(foreign.execute(foreignKeyBelow(db, 5)), nullptr);
  DbTypeFilter instanceMgrs(false);
  instanceMgrs.setTypeOn(DbNode::instanceManager);
  std::unique_ptr<DbIterator> it(db.createIterator(&instanceMgrs));
  // Key 5 is absent although it stands for an instance manager: the foreign node does not pass as
  // that type.
  EXPECT_EQ(drain(*it), (std::vector<int>{2, 4}));
  // This is the reset() of unique_ptr, which replaces the iterator; it does not rewind it.
  // Unfiltered, the walk shows 5 but still not (2, 1), since it does not descend into children.
  it.reset(db.createIterator(nullptr));
  EXPECT_EQ(drain(*it), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(DatabaseIteratorTest, AForeignNodeYieldsNothing) {
  auto ref = open(dbTestDoc("db"));
  DbForeignCreator creator(DbNode::instanceManager, ref->database());
  DbNode* foreign = creator.execute(foreignKeyBelow(ref->database(), 1));
  ASSERT_NE(foreign, nullptr);
  std::unique_ptr<DbIterator> it(foreign->createIterator(nullptr));
  EXPECT_FALSE(it->next());
  EXPECT_EQ(it->curr(), nullptr);
}

// ---- DbIteratorCollection ----

class CollectionTest : public DomainIteratorTest {
 protected:
  // A collection over: the domain's walk, an iterator without nodes, a list of `extra`.
  std::unique_ptr<DbIteratorCollection> Three(std::vector<DbNode*> extra,
                                               DbNodeFilter const* listFilter = nullptr) {
    RWTPtrVector<DbIterator> members(3);
    members[0] = root_.createIterator(nullptr);
    members[1] = new DbNodeIterator(nullptr);
    // The collection will own this iterator; list_ only observes it and dangles once the
    // collection is gone. Of the three members only this one counts in deleted_.
    list_ = new ListIterator(std::move(extra), &deleted_, listFilter);
    members[2] = list_;
    return std::unique_ptr<DbIteratorCollection>(new DbIteratorCollection(members));
  }

  int deleted_ = 0;
  ListIterator* list_ = nullptr;  // owned by the collection
};

TEST_F(CollectionTest, ChainsItsMembersSkippingAnEmptyOne) {
  Fill();
  auto all = Three({nodes_[3], nodes_[0]});
  EXPECT_EQ(all->members(), 3u);
  EXPECT_EQ(all->curr(), nullptr);
  // The list adds 4, which the domain walk leaves out as removed, and 1 for a second time: members
  // are chained without dropping duplicates.
  EXPECT_EQ(drain(*all), (std::vector<int>{1, 2, 3, 4, 1}));
  // The list iterator itself would still return its last node here, so the null has to come from
  // the collection.
  EXPECT_EQ(all->curr(), nullptr) << "exhausted";
  EXPECT_FALSE(all->next());
}

TEST_F(CollectionTest, TakesEveryMemberInTurn) {
  Fill();
  RWTPtrVector<DbIterator> members(3);
  for (std::size_t i = 0; i < 3; ++i) {
    // Each list ends with the shared node 4, so the result shows that a member is used up before
    // the next one starts.
    members[i] = new ListIterator({nodes_[i], nodes_[3]}, &deleted_);
  }
  DbIteratorCollection all(members);
  EXPECT_EQ(drain(all), (std::vector<int>{1, 4, 2, 4, 3, 4}));
}

TEST_F(CollectionTest, MembersKeepTheirOwnFilters) {
  Fill();
  DbTypeFilter none(false);
  // The rejecting filter belongs to the list alone: it drops 4, while the domain's nodes still
  // come through.
  auto all = Three({nodes_[3]}, &none);
  EXPECT_EQ(drain(*all), (std::vector<int>{1, 2, 3}));
}

TEST_F(CollectionTest, ResetRestartsTheFirstMemberAndEveryMember) {
  Fill();
  auto all = Three({nodes_[3]});
  EXPECT_EQ(drain(*all), (std::vector<int>{1, 2, 3, 4}));
  all->reset();
  // Exactly one means that neither building nor draining the collection reset the list. Without
  // this reset the list would stay at its end and the second drain would lack 4.
  EXPECT_EQ(list_->resets, 1);
  EXPECT_EQ(drain(*all), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(CollectionTest, AnEmptyCollectionYieldsNothing) {
  RWTPtrVector<DbIterator> none;
  DbIteratorCollection empty(none);
  EXPECT_FALSE(empty.next());
  EXPECT_EQ(empty.curr(), nullptr);
  RWTPtrVector<DbIterator> holes(2);  // null entries are no members
  DbIteratorCollection alsoEmpty(holes);
  EXPECT_EQ(alsoEmpty.members(), 0u);
  EXPECT_FALSE(alsoEmpty.next());
}

TEST_F(CollectionTest, DeletesItsMembersOnce) {
  Fill();
  auto all = Three({nodes_[0]});
  all.reset();
  EXPECT_EQ(deleted_, 1);
  RWTPtrVector<DbIterator> twice(2);
  // The same pointer sits in both entries. It must count as one member, or the destructor would
  // delete it twice.
  twice[0] = twice[1] = new ListIterator({nodes_[0]}, &deleted_);
  {
    DbIteratorCollection listedTwice(twice);
    EXPECT_EQ(listedTwice.members(), 1u);
  }
  EXPECT_EQ(deleted_, 2);
}

TEST_F(CollectionTest, ACopyTakesOverTheMembersAndThePosition) {
  Fill();
  auto original = Three({nodes_[3]});
  ASSERT_TRUE(original->next());  // at 1
  {
    DbIteratorCollection copy(*original);
    EXPECT_EQ(copy.members(), 3u);
    // Copying moves the members out of the source, so that each iterator keeps a single owner.
    EXPECT_EQ(original->members(), 0u);
    EXPECT_EQ(original->curr(), nullptr);
    EXPECT_FALSE(original->next()) << "the source is left empty";
    // The position comes along too: the copy stands at 1 without a next() of its own, and its
    // drain goes on with 2.
    EXPECT_EQ(pk(copy.curr()), 1);
    EXPECT_EQ(drain(copy), (std::vector<int>{2, 3, 4}));
  }
  EXPECT_EQ(deleted_, 1) << "deleted by the copy";
  original.reset();
  EXPECT_EQ(deleted_, 1) << "never twice";
}

TEST_F(CollectionTest, AssignmentReleasesOwnMembersAndTakesOverTheOthers) {
  Fill();
  auto source = Three({nodes_[3]});
  int otherDeleted = 0;
  RWTPtrVector<DbIterator> one(1);
  one[0] = new ListIterator({nodes_[0]}, &otherDeleted);
  DbIteratorCollection target(one);
  target = *source;
  // The old member is deleted during the assignment, not when target is destroyed.
  EXPECT_EQ(otherDeleted, 1);
  EXPECT_EQ(source->members(), 0u);
  EXPECT_EQ(drain(target), (std::vector<int>{1, 2, 3, 4}));
  DbIteratorCollection& alias = target;
  // Releasing the own members before taking over the other's would lose all three here, so this
  // case needs separate handling.
  target = alias;  // self-assignment changes nothing
  EXPECT_EQ(target.members(), 3u);
  // Checked while target is still alive: the list changed owner once and was not deleted on the
  // way.
  EXPECT_EQ(deleted_, 0);
}

}  // namespace
