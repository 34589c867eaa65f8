// Objects and their aspects: creation through the aspect factory, replacement, hand-over,
// copying between objects, API types, the counting visitors and the order of destruction.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <modeldb/platform/api/ApiObjType.h>
#include <modeldb/platform/attr/Attr.h>

#include "DbObj.h"
#include "support/obj_fixtures.h"
#include "support/obj_peer.h"

namespace {

// An attribute that contributes one code and logs when it does.
class ObjTestAttr : public AttrObj {
 public:
  // The log is borrowed and must outlive the attribute, since addToApiType writes to it.
  ObjTestAttr(int code, std::vector<int>* log) : code_(code), log_(log) {}
  void addToApiType(ApiObjType& t) const override {
    t.add(code_);
    log_->push_back(code_);
  }

 private:
  int code_;
  std::vector<int>* log_;
};

class ObjAspectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The aspect factory can only make classes that have been registered, so this comes before any
    // createAspect call.
    objRegisterTestClasses();
    ObjTestAspect::destroyedTypes().clear();
    // Leaks are measured against this count and not against zero, so aspects alive before the test
    // do not disturb the check.
    liveBefore_ = ObjTestAspect::live();
  }
  void TearDown() override {
    // The object owns its aspects, so it has to go before they are counted. Locals of the test
    // body are already gone by now, and obj_ must not be used after this line.
    objHolder_.reset();
    EXPECT_EQ(ObjTestAspect::live(), liveBefore_) << "aspects leaked";
  }

  static ObjTestAspect* testAspect(DbObjAspect* a) { return dynamic_cast<ObjTestAspect*>(a); }
  // Creates an A-kind aspect in slot t holding `value`.
  static ObjTestAspect* addA(DbObj& o, int t, int value) {
    ObjTestAspect* a = testAspect(o.createAspect(objType(t), objKindA(t)));
    // createAspect returns null when it refuses, and that null is passed on. Callers that use the
    // result directly rely on a valid slot and a registered kind.
    if (a) a->value = value;
    return a;
  }

  // Must stay declared before obj_, which is bound to the object held here; members are
  // initialized in order of declaration.
  std::unique_ptr<ObjTestObject> objHolder_ = std::make_unique<ObjTestObject>();
  ObjTestObject& obj_ = *objHolder_;

 private:
  int liveBefore_ = 0;
};

TEST_F(ObjAspectTest, FreshObjectHasNoAspectsAndNoProtoAspect) {
  EXPECT_EQ(obj_.numAspects(), 0u);
  EXPECT_EQ(DbObjTestPeer::aspects(obj_).length(), 12u);
  EXPECT_EQ(obj_.protoAspect(objType(0)), nullptr);
  EXPECT_EQ(static_cast<const DbObj&>(obj_).protoAspect(objType(0)), nullptr);
}

TEST_F(ObjAspectTest, CreateAspectAttachesANewAspectAndReplacesTheFormerOne) {
  DbObjAspect* first = obj_.createAspect(objType(3), objKindA(3));
  ASSERT_NE(first, nullptr);
  // The new aspect knows its object as soon as createAspect returns.
  EXPECT_EQ(first->obj(), &obj_);
  EXPECT_EQ(first->secondaryType(), objKindA(3));
  EXPECT_EQ(obj_.aspect(objType(3)), first);
  EXPECT_EQ(obj_.numAspects(), 1u);

  DbObjAspect* second = obj_.createAspect(objType(3), objKindB(3));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(obj_.aspect(objType(3)), second);
  // The kinds A and B share slot 3, so creating the second aspect deletes the first and the number
  // of aspects stays at 1.
  EXPECT_EQ(ObjTestAspect::destroyedTypes(), std::vector<int>({3}));
  EXPECT_EQ(obj_.numAspects(), 1u);
}

TEST_F(ObjAspectTest, UnknownSecondaryTypeLeavesTheSlotUnchanged) {
  DbObjAspect* held = addA(obj_, 5, 1);
  // The factory has to fail before the slot is touched. Emptying the slot first would lose the
  // held aspect with nothing to put in its place.
  EXPECT_EQ(obj_.createAspect(objType(5), kObjUnknownSecondaryType), nullptr);
  EXPECT_EQ(obj_.getAspect(objType(5), kObjUnknownSecondaryType), nullptr);
  EXPECT_EQ(obj_.aspect(objType(5)), held);
  EXPECT_TRUE(ObjTestAspect::destroyedTypes().empty());
}

// Regression: an aspect created for a slot the container refuses must not be left ownerless.
TEST_F(ObjAspectTest, CreateAspectOutsideTheSlotsReturnsNullAndLeaksNothing) {
  // The kind is one the factory can make, so the refusal comes from the slot type. 25 is the first
  // type past the valid range.
  for (int bad : {-1, 25, 300}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(obj_.createAspect(objType(bad), objKindA(0)), nullptr);
    EXPECT_EQ(obj_.getAspect(objType(bad), objKindA(0)), nullptr);
  }
  EXPECT_EQ(obj_.numAspects(), 0u);
  EXPECT_EQ(DbObjTestPeer::aspects(obj_).length(), 12u);
  // TearDown checks that no aspect is alive.
}

// getAspect returns the held aspect only if its secondary type matches. Otherwise it creates one
// of the requested kind, which deletes an aspect of another kind in that slot, so older pointers
// to the slot may dangle after the call.
TEST_F(ObjAspectTest, GetAspectReturnsTheHeldAspectOfThatSecondaryType) {
  DbObjAspect* held = addA(obj_, 9, 1);
  EXPECT_EQ(obj_.getAspect(objType(9), objKindA(9)), held);
  EXPECT_TRUE(ObjTestAspect::destroyedTypes().empty());

  DbObjAspect* other = obj_.getAspect(objType(9), objKindB(9));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, held);
  EXPECT_EQ(other->obj(), &obj_);
  EXPECT_EQ(other->secondaryType(), objKindB(9));
  EXPECT_EQ(ObjTestAspect::destroyedTypes(), std::vector<int>({9}));

  // An empty slot gets a new aspect.
  DbObjAspect* fresh = obj_.getAspect(objType(20), objKindA(20));
  ASSERT_NE(fresh, nullptr);
  // Slot 20 lay past the initial twelve, so creating its aspect grew the container to 20 + 1
  // slots.
  EXPECT_EQ(DbObjTestPeer::aspects(obj_).length(), 21u);
}

TEST_F(ObjAspectTest, DestroyAspectDeletesAndRemovedReferenceOutlivesTheObject) {
  std::unique_ptr<DbObjAspect> kept;
  {
    ObjTestObject o;
    addA(o, 1, 1);
    DbObjAspect* handed = addA(o, 2, 2);
    DbObjTestPeer::destroyAspect(o, objType(1));
    EXPECT_EQ(o.aspect(objType(1)), nullptr);
    EXPECT_EQ(ObjTestAspect::destroyedTypes(), std::vector<int>({1}));

    // The object gives up the aspect without deleting it, and kept becomes its owner before the
    // object is destroyed.
    DbObjTestPeer::removeAspectReference(o, objType(2));
    EXPECT_EQ(o.aspect(objType(2)), nullptr);
    kept.reset(handed);
  }
  // Only the aspect in slot 1 has been deleted; the object's destructor did not reach the one
  // handed over.
  EXPECT_EQ(ObjTestAspect::destroyedTypes(), std::vector<int>({1}));
  ASSERT_NE(kept, nullptr);
}

TEST_F(ObjAspectTest, SetAspectReferenceMovesAnAspectToAnotherObject) {
  ObjTestObject other;
  DbObjAspect* a = addA(obj_, 4, 4);
  // The reference has to be removed first. Otherwise both objects would own the aspect and each
  // would delete it.
  DbObjTestPeer::removeAspectReference(obj_, objType(4));
  DbObjTestPeer::setAspectReference(other, objType(4), a);
  EXPECT_EQ(other.aspect(objType(4)), a);
  // Setting the reference also points the aspect back at its new object.
  EXPECT_EQ(a->obj(), &other);

  // A refused type leaves the aspect with its caller.
  std::unique_ptr<DbObjAspect> loose(new ObjTestAspect(objType(1), objKindA(1)));
  DbObjTestPeer::setAspectReference(other, objType(40), loose.get());
  // The refusal happens before the aspect is tied to the object, so its back pointer stays null
  // and loose remains the only owner.
  EXPECT_EQ(loose->obj(), nullptr);
  EXPECT_EQ(other.numAspects(), 1u);
}

TEST_F(ObjAspectTest, CopySpecificDataCopiesEveryAspectOfTheSource) {
  ObjTestObject source;
  addA(source, 3, 30);
  ObjTestAspect* b = testAspect(source.createAspect(objType(14), objKindB(14)));
  b->value = 140;
  b->apiCodes = {7};

  ObjTestObject target;
  addA(target, 0, 1);                                   // the source lacks slot 0
  // The target holds kind B in slot 3 while the source holds kind A there, so copying cannot
  // simply assign the data and must replace the aspect.
  ObjTestAspect* wrongKind = testAspect(target.createAspect(objType(3), objKindB(3)));
  ASSERT_NE(wrongKind, nullptr);

  EXPECT_TRUE(target.copySpecificData(source));

  // The aspects are fetched again after the copy, because wrongKind points to an aspect that the
  // copy has deleted.
  ObjTestAspect* t3 = testAspect(target.aspect(objType(3)));
  ObjTestAspect* t14 = testAspect(target.aspect(objType(14)));
  ObjTestAspect* t0 = testAspect(target.aspect(objType(0)));
  ASSERT_NE(t3, nullptr);
  ASSERT_NE(t14, nullptr);
  ASSERT_NE(t0, nullptr);
  EXPECT_EQ(t3->secondaryType(), objKindA(3));  // replaced by the source's class
  EXPECT_EQ(t3->value, 30);
  EXPECT_EQ(t3->obj(), &target);
  EXPECT_EQ(t14->secondaryType(), objKindB(14));
  EXPECT_EQ(t14->value, 140);
  // Data known only to the aspect's own class is copied too, not just its type and kind.
  EXPECT_EQ(t14->apiCodes, std::vector<int>({7}));
  EXPECT_EQ(t0->value, 1);  // untouched
  // The source is unchanged.
  EXPECT_EQ(testAspect(source.aspect(objType(3)))->value, 30);
  EXPECT_EQ(source.numAspects(), 2u);
}

TEST_F(ObjAspectTest, CopySpecificDataRefusesANonObject) {
  // An aspect is accepted by the parameter's type but is not an object. The call must return false
  // and leave the target's aspects as they were.
  ObjTestAspect notAnObject(objType(0), objKindA(0));
  addA(obj_, 0, 5);
  EXPECT_FALSE(obj_.copySpecificData(notAnObject));
  EXPECT_EQ(testAspect(obj_.aspect(objType(0)))->value, 5);
}

TEST_F(ObjAspectTest, CopyingAnObjectIntoItselfChangesNothing) {
  DbObjAspect* a = addA(obj_, 7, 70);
  EXPECT_TRUE(obj_.copySpecificData(obj_));
  // The same pointer is still in place, so the aspect was neither deleted nor recreated from
  // itself.
  EXPECT_EQ(obj_.aspect(objType(7)), a);
  EXPECT_EQ(testAspect(a)->value, 70);
}

TEST_F(ObjAspectTest, ApiTypeCollectsTheAspectsParts) {
  ApiObjType none;
  // The code put in beforehand shows that getApiType replaces what the caller passes in and does
  // not add to it.
  none.add(99);
  obj_.getApiType(none);
  EXPECT_EQ(none, ApiObjType());  // nothing contributed: a default type

  addA(obj_, 0, 0);  // contributes nothing
  addA(obj_, 2, 0)->apiCodes = {4, 5};
  // Code 5 comes from two aspects but is added once to the expected type, so a repeated code must
  // make no difference.
  addA(obj_, 17, 0)->apiCodes = {5, 8};
  ApiObjType t;
  obj_.getApiType(t);
  ApiObjType expected;
  for (int c : {4, 5, 8}) expected.add(c);
  EXPECT_EQ(t, expected);
}

// outer (a database-like root) holds inner (key 1), which holds the object (key 1.2).
TEST_F(ObjAspectTest, ApiTypeAddsAttributesFromTheInnermostDomainOutwards) {
  ObjTestDomain outer;
  ObjTestDomain inner;
  // The keys mirror the nesting: inner's key is the prefix of the object's key, and that is how a
  // domain's level is found.
  inner.placeIn(ApiKey(1), &outer);
  ApiKey key(1);
  key.append(ApiProtoKey(2));
  obj_.place(key, &inner);

  std::vector<int> log;
  addA(obj_, 8, 0)->apiCodes = {1};
  // The attribute for outer is added first but must be logged last, so the order seen comes from
  // the domains and not from the calls.
  obj_.computeLevelAttrMgr(outer)->add(new ObjTestAttr(30, &log));
  obj_.computeLevelAttrMgr(inner)->add(new ObjTestAttr(20, &log));
  obj_.computeLevelAttrMgr(inner)->add(new ObjTestAttr(21, &log));
  // This attribute belongs to inner, not to the object, so 40 must be absent from the object's
  // type.
  inner.computeLevelAttrMgr(outer)->add(new ObjTestAttr(40, &log));

  ApiObjType t;
  obj_.getApiType(t);
  ApiObjType expected;
  for (int c : {1, 20, 21, 30}) expected.add(c);
  EXPECT_EQ(t, expected);
  // Within one domain the attributes keep the order in which they were added, 20 before 21. Code 1
  // comes from an aspect, which does not write to this log.
  EXPECT_EQ(log, std::vector<int>({20, 21, 30}));

  // A domain starts at itself: inner has no attributes at its own level, one at outer's.
  log.clear();
  ApiObjType d;
  inner.getApiType(d);
  ApiObjType expectedDomain;
  expectedDomain.add(40);
  EXPECT_EQ(d, expectedDomain);
  EXPECT_EQ(log, std::vector<int>({40}));
}

TEST_F(ObjAspectTest, CountingVisitorsCountWrittenAndModifiedAspectsForADomain) {
  ObjTestDomain d;
  ObjTestDomain elsewhere;
  addA(obj_, 0, 0);
  addA(obj_, 1, 0)->notWrittenIn = &d;
  addA(obj_, 2, 0)->modifiedIn = &d;
  ObjTestAspect* both = addA(obj_, 15, 0);
  both->modifiedIn = &d;
  ObjTestAspect* skipped = addA(obj_, 16, 0);
  skipped->modifiedIn = &d;
  skipped->notWrittenIn = &d;

  struct Row {
    const DbDomain* domain;
    int written;
    int modified;
  };
  // For d, slots 1 and 16 are not written, which leaves 3 of 5. Slots 2, 15 and 16 are modified,
  // but 16 is not written, so 2 count. For the other domain neither mark applies: all 5 are
  // written and none is modified.
  for (const Row& row : {Row{&d, 3, 2}, Row{&elsewhere, 5, 0}}) {
    DbCountAspectsToWrite written(*row.domain);
    DbCountModifiedAspectsToWrite modified(*row.domain);
    EXPECT_EQ(written.numAspects(), 0);
    // The cast picks the overload for const visitors on an object that is itself not const; the
    // next call reaches it through a const object.
    obj_.applyToAspects(static_cast<DbApplyToConstAspect&>(written));
    static_cast<const DbObj&>(obj_).applyToAspects(modified);
    EXPECT_EQ(written.numAspects(), row.written);
    EXPECT_EQ(modified.numAspects(), row.modified);
  }
}

TEST_F(ObjAspectTest, DestructionRunsObserversBeforeAspectsInReverseHierarchyOrder) {
  auto probe = std::make_shared<ObjObserverProbe>();
  // No live count can be -1, so the value also reveals a callback that never ran.
  int liveAtObserverDestruction = -1;
  // The callback captures locals by reference, so they have to outlive the object whose
  // destruction triggers it.
  probe->onDestroyData = [&] { liveAtObserverDestruction = ObjTestAspect::live(); };
  const int liveBefore = ObjTestAspect::live();
  {
    ObjTestObject o;
    for (int t : {0, 3, 8, 12}) addA(o, t, t);
    ObjTestObserver watcher(objObserverId(1), probe);
    ASSERT_TRUE(o.registerObserver(watcher));
  }
  // All four aspects were still alive when the observer data was destroyed, so an observer can
  // still reach them at that point.
  EXPECT_EQ(liveAtObserverDestruction, liveBefore + 4);
  EXPECT_EQ(probe->deleted.load(), 1);
  // Slots 0, 3, 8 and 12 are walked as 8, 0, 3, 12, and the destructor deletes them in the
  // opposite order.
  EXPECT_EQ(ObjTestAspect::destroyedTypes(), std::vector<int>({12, 3, 0, 8}));
}

}  // namespace
