// attrInit, AttrMgr ownership and AttrIterator's walk.
#include <gtest/gtest.h>

#include <vector>

#include "modeldb/platform/attr/Attr.h"

namespace {

// Counts live instances so that ownership mistakes show.
class Tracked : public AttrObj {
 public:
  // The counter belongs to the test and must outlive each instance, since the destructor writes to
  // it.
  Tracked(int type, int* alive) : AttrObj(type), alive_(alive) { ++*alive_; }
  ~Tracked() override { --*alive_; }

 private:
  int* alive_;
};

TEST(AttrInitTest, IsIdempotentAndRecordsItsCalls) {
  // The count may already be above zero when this test starts, so only the difference of two is
  // checked.
  const unsigned before = attrInitCalls();
  attrInit();
  attrInit();
  EXPECT_TRUE(attrInitialized());
  EXPECT_EQ(attrInitCalls(), before + 2);
}

TEST(AttrMgrTest, OwnsItsAttributesAndRefusesToHoldOneTwice) {
  int alive = 0;
  {
    AttrMgr mgr;
    Tracked* a = new Tracked(AttrObj::kAppObjPlaceHolder, &alive);
    EXPECT_TRUE(mgr.add(a));
    EXPECT_FALSE(mgr.add(a)) << "a second add would delete it twice";
    EXPECT_TRUE(mgr.add(new Tracked(4, &alive)));
    Tracked* freed = new Tracked(5, &alive);
    ASSERT_TRUE(mgr.add(freed));
    // A successful remove() hands ownership back: the test deletes the object itself, and the
    // manager must not touch it again.
    EXPECT_TRUE(mgr.remove(freed));
    EXPECT_FALSE(mgr.remove(freed));
    delete freed;
    EXPECT_EQ(mgr.entries(), 2u);
    // The placeholder attribute was added first, so it sits at index 0, and 13 is the value of its
    // type constant.
    EXPECT_EQ(mgr.allAttrs()[0]->type(), 13);
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(AttrIteratorTest, WalksInOrderAndStopsAtTheEndOrANullEntry) {
  AttrMgr mgr;
  AttrObj* a = new AttrObj(1);
  AttrObj* b = new AttrObj(13);
  mgr.add(a);
  mgr.add(b);
  mgr.add(nullptr);
  mgr.add(new AttrObj(3));  // beyond the null entry: never reached
  AttrIterator it(mgr);
  // A new iterator stands before the first entry; each call steps forward first and then returns
  // the entry reached.
  EXPECT_EQ(it.current(), nullptr);
  EXPECT_EQ(it(), a);
  EXPECT_EQ(it.current(), a);
  EXPECT_EQ(it.next(), b);
  EXPECT_EQ(it(), nullptr);
  EXPECT_EQ(it(), nullptr) << "stays at the end";
  // reset() goes back to before the first entry, so the loop sees 1 and 13 and ends at the null
  // entry again.
  it.reset();
  std::vector<int> types;
  while (AttrObj* o = it()) types.push_back(o->type());
  EXPECT_EQ(types, (std::vector<int>{1, 13}));
  AttrMgr empty;
  EXPECT_EQ(AttrIterator(empty)(), nullptr);
}

}  // namespace
