// RTAutoPtr: ownership moves on copy and assignment; self- and alias assignment never delete;
// an owner whose source lives inside the object it owns is handled without use after free.
#include <modeldb/platform/rw/RTAutoPtr.h>

#include <gtest/gtest.h>

namespace {

struct Tracked {
  static int live;
  Tracked() { ++live; }
  virtual ~Tracked() { --live; }
  RTAutoPtr<Tracked> child;
};
int Tracked::live = 0;

struct Derived : Tracked {};

class AutoPtrTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::live = 0; }
  void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "leaked or double-deleted"; }
};

TEST_F(AutoPtrTest, CopyTransfersOwnershipAndSourceKeepsThePointer) {
  RTAutoPtr<Tracked> a(new Tracked);
  Tracked* raw = a.get();
  RTAutoPtr<Tracked> b(a);
  EXPECT_TRUE(b.isOwner());
  EXPECT_FALSE(a.isOwner());
  EXPECT_EQ(a.get(), raw);
  EXPECT_EQ(b.get(), raw);
  EXPECT_EQ(Tracked::live, 1);
}

TEST_F(AutoPtrTest, AssignmentDeletesTheTargetsObjectThenTakesTheSources) {
  RTAutoPtr<Tracked> a(new Tracked);
  RTAutoPtr<Tracked> b(new Tracked);
  Tracked* raw = a.get();
  b = a;
  EXPECT_EQ(Tracked::live, 1);
  EXPECT_EQ(b.get(), raw);
  EXPECT_TRUE(b.isOwner());
  EXPECT_FALSE(a.isOwner());
  EXPECT_EQ(a.get(), raw);
}

TEST_F(AutoPtrTest, SelfAndAliasAssignmentNeverDelete) {
  RTAutoPtr<Tracked> a(new Tracked);
  RTAutoPtr<Tracked>& same = a;
  a = same;
  EXPECT_TRUE(a.isOwner());
  EXPECT_EQ(Tracked::live, 1);

  RTAutoPtr<Tracked> alias(a);  // alias now owns, a does not
  a = alias;                    // ownership merges back, nothing deleted
  EXPECT_TRUE(a.isOwner());
  EXPECT_FALSE(alias.isOwner());
  alias = a;  // and the other way round
  EXPECT_TRUE(alias.isOwner());
  EXPECT_FALSE(a.isOwner());
  EXPECT_EQ(Tracked::live, 1);

  a.reset(a.get());  // resetting to the held object keeps it
  EXPECT_EQ(Tracked::live, 1);
  alias.release();
}

TEST_F(AutoPtrTest, EmptyPointerOwnsButHoldsNothing) {
  RTAutoPtr<Tracked> empty;
  EXPECT_TRUE(empty.isOwner());
  EXPECT_TRUE(empty.isNull());
  RTAutoPtr<Tracked> full(new Tracked);
  full = empty;  // deletes the owned object, takes null
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_TRUE(full.isNull());
  EXPECT_TRUE(full.isOwner());
  EXPECT_FALSE(empty.isOwner());
}

TEST_F(AutoPtrTest, ConvertsFromADerivedPointer) {
  RTAutoPtr<Derived> d(new Derived);
  RTAutoPtr<Tracked> base(d);
  EXPECT_FALSE(d.isOwner());
  RTAutoPtr<Tracked> other(new Tracked);
  other = RTAutoPtr<Derived>(new Derived);  // a temporary hands over its object
  EXPECT_EQ(Tracked::live, 2);
}

TEST_F(AutoPtrTest, AssigningFromAPointerInsideTheOwnedObjectIsSafe) {
  RTAutoPtr<Tracked> p(new Tracked);
  p->child.reset(new Tracked);
  Tracked* child = p->child.get();
  p = p->child;  // deletes the parent, whose member was the source
  EXPECT_EQ(p.get(), child);
  EXPECT_TRUE(p.isOwner());
  EXPECT_EQ(Tracked::live, 1);

  p->child.reset(new Tracked);
  Tracked* grandchild = p->child.get();
  p.reset(p->child.release());
  EXPECT_EQ(p.get(), grandchild);
  EXPECT_EQ(Tracked::live, 1);
}

}  // namespace
