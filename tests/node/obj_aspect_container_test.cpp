// The aspect container: slots, growth, refusal of bad types, hierarchy walks and deletion.
#include <climits>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <modeldb/platform/rw/bstream.h>

#include "DbObjAspect.h"
#include "support/obj_fixtures.h"

namespace {

// The walk order of a container with its initial twelve slots. Each type from 0 to 11 occurs once,
// and slots added later are walked after these.
const std::vector<int> kFirstTwelve = {8, 0, 3, 1, 4, 6, 5, 11, 9, 10, 2, 7};

// Records the slot types a walk visits and stops at a chosen type.
class RecordingVisitor : public DbApplyToAspect {
 public:
  // The default of -1 never matches, because a container refuses to hold an aspect under that
  // type, so such a visitor walks to the end.
  explicit RecordingVisitor(int stopAt = -1) : stopAt_(stopAt) {}
  // The walk calls this for each slot, empty ones included. The base version calls perform only
  // when the slot holds an aspect, and its result decides whether the walk goes on.
  bool apply(DbObjAspect::Type t, DbObjAspect* a) override {
    visited.push_back(static_cast<int>(t));
    return DbApplyToAspect::apply(t, a);
  }
  std::vector<int> visited;
  std::vector<int> performed;

 protected:
  bool perform(DbObjAspect* a) override {
    performed.push_back(static_cast<int>(a->type()));
    // The stopping aspect has already been recorded when false is returned, so it counts as
    // performed.
    return static_cast<int>(a->type()) != stopAt_;
  }

 private:
  int stopAt_;
};

// The const counterpart returns nothing from apply or perform, so this walk cannot be stopped
// early.
class RecordingConstVisitor : public DbApplyToConstAspect {
 public:
  void apply(DbObjAspect::Type t, const DbObjAspect* a) override {
    visited.push_back(static_cast<int>(t));
    DbApplyToConstAspect::apply(t, a);
  }
  std::vector<int> visited;
  std::vector<int> performed;

 protected:
  void perform(const DbObjAspect& a) override { performed.push_back(static_cast<int>(a.type())); }
};

class AspectContainerTest : public ::testing::Test {
 protected:
  // The log of destroyed types is shared by all test aspects and outlives a single test, so
  // entries from an earlier test must be dropped first.
  void SetUp() override { ObjTestAspect::destroyedTypes().clear(); }

  // A new test aspect of type t, not yet owned by anything.
  static ObjTestAspect* makeAspect(int t) { return new ObjTestAspect(objType(t), objKindA(t)); }
  // Fills slots 0 .. n-1.
  void fill(DbAspectContainer& c, int n) {
    // The container takes ownership of each aspect, so the caller has nothing to delete.
    for (int t = 0; t < n; ++t) c.set(objType(t), makeAspect(t));
  }
};

TEST_F(AspectContainerTest, FreshContainerWalksTwelveSlotsInHierarchyOrder) {
  DbAspectContainer c;
  EXPECT_EQ(c.length(), 12u);
  EXPECT_EQ(c.entries(), 0u);

  RecordingVisitor v;
  EXPECT_TRUE(c.apply(v));  // an empty walk succeeds
  EXPECT_EQ(v.visited, kFirstTwelve);
  EXPECT_TRUE(v.performed.empty());

  RecordingConstVisitor cv;
  // The cast selects the const overload of apply, which takes the const visitor.
  static_cast<const DbAspectContainer&>(c).apply(cv);
  EXPECT_EQ(cv.visited, kFirstTwelve);
}

TEST_F(AspectContainerTest, SetBeyondLengthGrowsAndWalksTheNewSlotsLast) {
  DbAspectContainer c;
  c.set(objType(14), makeAspect(14));
  // Growth goes just far enough for the new slot: type 14 needs 14 + 1 = 15 slots. Slots 12 and 13
  // come into being empty, so they are visited but not performed.
  EXPECT_EQ(c.length(), 15u);
  EXPECT_EQ(c.entries(), 1u);

  RecordingVisitor v;
  c.apply(v);
  std::vector<int> expected = kFirstTwelve;
  expected.insert(expected.end(), {12, 13, 14});
  EXPECT_EQ(v.visited, expected);
  EXPECT_EQ(v.performed, std::vector<int>({14}));
}

// The non-const get makes room for the slot it is asked about, even though it stores nothing
// there. Use the const overload where a lookup must not change the length.
TEST_F(AspectContainerTest, NonConstGetGrowsConstGetDoesNot) {
  DbAspectContainer c;
  const DbAspectContainer& cc = c;
  EXPECT_EQ(cc.get(objType(20)), nullptr);
  EXPECT_EQ(c.length(), 12u);
  EXPECT_EQ(c.get(objType(20)), nullptr);
  EXPECT_EQ(c.length(), 21u);
}

TEST_F(AspectContainerTest, WalkStopsAfterFirstFalse) {
  DbAspectContainer c;
  fill(c, 12);
  RecordingVisitor v(/*stopAt=*/3);
  EXPECT_FALSE(c.apply(v));
  // Type 3 is third in walk order, so slots 8 and 0 come before it and the other nine are not
  // visited.
  EXPECT_EQ(v.visited, std::vector<int>({8, 0, 3}));
}

TEST_F(AspectContainerTest, ConstWalkPerformsOnEveryHeldAspect) {
  DbAspectContainer c;
  c.set(objType(2), makeAspect(2));
  c.set(objType(8), makeAspect(8));
  RecordingConstVisitor v;
  static_cast<const DbAspectContainer&>(c).apply(v);
  // The order of the calls to set does not matter: slot 8 leads the hierarchy, so it is performed
  // before slot 2.
  EXPECT_EQ(v.performed, std::vector<int>({8, 2}));
}

TEST_F(AspectContainerTest, RefusesTypesOutsideTheHierarchy) {
  // Valid types run from 0 to 24, so -1 and 25 are the nearest refused values. The extreme
  // integers would expose a length computed as type + 1 before the range is checked.
  for (int bad : {-1, 25, 26, 1000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(bad);
    // The aspect of the previous round was deleted at the end of that round and logged, so the log
    // must be emptied again.
    ObjTestAspect::destroyedTypes().clear();
    DbAspectContainer c;
    std::unique_ptr<ObjTestAspect> a(makeAspect(1));
    c.set(objType(bad), a.get());  // refused: the caller keeps the aspect
    EXPECT_EQ(c.get(objType(bad)), nullptr);
    EXPECT_EQ(static_cast<const DbAspectContainer&>(c).get(objType(bad)), nullptr);
    c.removeReference(objType(bad));
    c.reset(objType(bad));
    // A refused type must not grow the container, although the non-const get does so for a valid
    // type past the end.
    EXPECT_EQ(c.length(), 12u);
    EXPECT_EQ(c.entries(), 0u);
    EXPECT_TRUE(ObjTestAspect::destroyedTypes().empty());
  }
}

TEST_F(AspectContainerTest, SetReplacesAndDeletesTheFormerAspect) {
  DbAspectContainer c;
  ObjTestAspect* first = makeAspect(4);
  c.set(objType(4), first);
  // If set deleted the former aspect without comparing pointers, this call would destroy the very
  // aspect it stores.
  c.set(objType(4), first);  // the same aspect again stays in place
  EXPECT_EQ(c.get(objType(4)), first);
  EXPECT_TRUE(ObjTestAspect::destroyedTypes().empty());

  ObjTestAspect* second = makeAspect(4);
  c.set(objType(4), second);
  EXPECT_EQ(c.get(objType(4)), second);
  EXPECT_EQ(ObjTestAspect::destroyedTypes(), std::vector<int>({4}));

  c.reset(objType(4));
  EXPECT_EQ(c.get(objType(4)), nullptr);
  // The log now holds one entry for the replaced aspect and one for the aspect removed by reset.
  EXPECT_EQ(ObjTestAspect::destroyedTypes(), std::vector<int>({4, 4}));
  EXPECT_EQ(c.entries(), 0u);
}

TEST_F(AspectContainerTest, RemoveReferenceHandsTheAspectOver) {
  // Declared outside the block so that the aspect outlives its container.
  std::unique_ptr<ObjTestAspect> kept;
  {
    DbAspectContainer c;
    ObjTestAspect* a = makeAspect(6);
    c.set(objType(6), a);
    // This empties the slot without deleting the aspect. From here until kept takes over, the raw
    // pointer is the only hold on it.
    c.removeReference(objType(6));
    EXPECT_EQ(c.get(objType(6)), nullptr);
    EXPECT_EQ(c.entries(), 0u);
    kept.reset(a);
  }
  EXPECT_TRUE(ObjTestAspect::destroyedTypes().empty());
  EXPECT_EQ(kept->type(), objType(6));
}

TEST_F(AspectContainerTest, DestructorDeletesInReverseHierarchyOrder) {
  {
    DbAspectContainer c;
    fill(c, 15);
  }
  // Fifteen slots are walked as the first twelve followed by 12, 13 and 14; deletion runs that
  // sequence backwards, so slot 8 goes last.
  EXPECT_EQ(ObjTestAspect::destroyedTypes(),
            std::vector<int>({14, 13, 12, 7, 2, 10, 9, 11, 5, 6, 4, 1, 3, 0, 8}));
}

// An aspect that looks itself up in its container while it is destroyed.
class SelfCheckingAspect : public ObjTestAspect {
 public:
  SelfCheckingAspect(int t, const DbAspectContainer* c, std::vector<bool>* stillStored)
      : ObjTestAspect(objType(t), objKindA(t)), container_(c), stillStored_(stillStored) {}
  // While this body runs, type() still answers for the aspect. The lookup goes through a pointer
  // to const, so it cannot grow the container in the middle of a deletion.
  ~SelfCheckingAspect() override { stillStored_->push_back(container_->get(type()) == this); }

 private:
  const DbAspectContainer* container_;
  std::vector<bool>* stillStored_;
};

// Every way a container deletes an aspect it holds: the slot no longer holds the aspect by the
// time its destructor runs.
struct AspectDeletion {
  // Becomes part of the test's name, so it may hold only characters that GoogleTest accepts there.
  const char* name;
  // The container is passed as a reference to its unique_ptr so that one of the ways can destroy
  // the container itself.
  std::function<void(std::unique_ptr<DbAspectContainer>& c, int t)> remove;
  std::vector<int> destroyed;  // types, in the order deleted
};

class AspectDeletionTest : public AspectContainerTest,
                           public ::testing::WithParamInterface<AspectDeletion> {};

TEST_P(AspectDeletionTest, SlotIsEmptiedBeforeTheAspectIsDeleted) {
  // Declared before the container and so destroyed after it: aspects still held at the end of the
  // test write into this vector from their destructors.
  std::vector<bool> stillStored;
  auto c = std::make_unique<DbAspectContainer>();
  for (int t : {0, 8, 13}) c->set(objType(t), new SelfCheckingAspect(t, c.get(), &stillStored));
  GetParam().remove(c, 8);
  // One false is expected for each deleted aspect, so a missing or an extra deletion fails here as
  // well as a slot that was still filled.
  EXPECT_EQ(stillStored, std::vector<bool>(GetParam().destroyed.size(), false));
  EXPECT_EQ(ObjTestAspect::destroyedTypes(), GetParam().destroyed);
  ObjTestAspect::destroyedTypes().clear();
}

// Slots 0, 8 and 13 are walked as 8, 0, 13, so destroying the container deletes 13, 0, 8. The
// other two ways touch only slot 8.
INSTANTIATE_TEST_SUITE_P(
    Ways, AspectDeletionTest,
    ::testing::Values(
        AspectDeletion{"ContainerDestroyed",
                       [](std::unique_ptr<DbAspectContainer>& c, int) { c.reset(); },
                       {13, 0, 8}},
        AspectDeletion{"Replaced",
                       [](std::unique_ptr<DbAspectContainer>& c, int t) {
                         // The replacement is a plain test aspect, so its own later destruction
                         // adds nothing to stillStored.
                         c->set(objType(t), new ObjTestAspect(objType(t), objKindA(t)));
                       },
                       {8}},
        AspectDeletion{"Reset",
                       [](std::unique_ptr<DbAspectContainer>& c, int t) { c->reset(objType(t)); },
                       {8}}),
    [](auto const& info) { return std::string(info.param.name); });

// Aspects have one owner: a copied container must not delete them a second time.
TEST_F(AspectContainerTest, CopyHoldsNoAspectsAndKeepsTheLength) {
  auto original = std::make_unique<DbAspectContainer>();
  ObjTestAspect* a = makeAspect(16);
  original->set(objType(16), a);
  DbAspectContainer copy(*original);
  EXPECT_EQ(copy.length(), 17u);
  EXPECT_EQ(copy.entries(), 0u);
  EXPECT_EQ(copy.get(objType(16)), nullptr);
  // The source goes first while the copy is still alive. A single logged deletion then shows that
  // the aspect belonged to the source alone.
  original.reset();
  EXPECT_EQ(ObjTestAspect::destroyedTypes(), std::vector<int>({16}));
}

TEST_F(AspectContainerTest, HierarchyPrefixesCoverEverySlotOnce) {
  // A container of length n walks the first n positions of the table, so each such prefix must
  // hold exactly the types 0 to n - 1. Otherwise a walk would reach past its slots or miss one.
  for (unsigned int n = 12; n <= DbAspectContainer::hierarchySize; ++n) {
    std::vector<bool> seen(n, false);
    for (unsigned int i = 0; i < n; ++i) {
      const int t = DbAspectContainer::getAspectTypeInHierarchy(i);
      ASSERT_GE(t, 0);
      // This must be an ASSERT, because t is used as an index into seen right afterwards.
      ASSERT_LT(t, static_cast<int>(n)) << "prefix " << n << " position " << i;
      // With n positions, types below n and no repeats, every slot is covered, so no separate
      // check for gaps is needed.
      EXPECT_FALSE(seen[t]);
      seen[t] = true;
    }
  }
  // A position past the table names a type that every operation refuses.
  DbAspectContainer c;
  EXPECT_EQ(c.get(DbAspectContainer::getAspectTypeInHierarchy(25)), nullptr);
  EXPECT_EQ(c.length(), 12u);
}

// Both aspect types travel as 32-bit integers; a short read leaves the value alone.
TEST(AspectTypeStreamTest, TypesRoundTripAsFourByteIntegers) {
  // Streaming does not check the range: -5 and INT_MAX are no valid slots but must still come back
  // unchanged.
  for (int v : {0, 7, 24, -5, INT_MAX}) {
    SCOPED_TRACE(v);
    std::stringbuf buf;
    RWbostream os(&buf);
    const DbObjAspect::Type t = objType(v);
    const DbObjAspect::SecondaryType s = static_cast<DbObjAspect::SecondaryType>(v);
    os << t << s;
    ASSERT_EQ(buf.str().size(), 8u);

    RWbistream is(&buf);
    // The starting value 1 is not among the tested values, so a read that stored nothing would be
    // noticed.
    DbObjAspect::Type tIn = objType(1);
    DbObjAspect::SecondaryType sIn = objKindA(1);
    is >> tIn >> sIn;
    ASSERT_TRUE(is.good());
    EXPECT_EQ(tIn, t);
    EXPECT_EQ(sIn, s);

    // The eight bytes are used up, so this read finds no data and must fail without touching its
    // target.
    DbObjAspect::Type past = objType(3);
    is >> past;
    EXPECT_FALSE(is.good());
    EXPECT_EQ(past, objType(3));
  }
}

}  // namespace
