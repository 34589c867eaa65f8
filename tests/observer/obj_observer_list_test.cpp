// Observer lists and the observer entry points of objects. Every case runs twice: with the
// process-wide observer lock and without it (before initSynchronization).
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "DbObj.h"
#include "DbObjObserver.h"
#include "support/obj_fixtures.h"
#include "support/obj_peer.h"

namespace {

using Peer = DbObjObserverListTestPeer;

// Exercises the list that owns an object's observers, and the object calls that reach it, by
// counting what happens to the stored copies. Observers made by the helpers report to a shared
// probe, which counts duplications, acts, inits and destructions, while the action records which
// act objects ran and in what order. Tests on the list of obj_ also hook the probe's onAct, so
// that an observer can change the list in the middle of a walk. The peer exposes the number of
// places and the nesting depth, which shows when deleted places are really dropped.
class ObserverListTest : public ::testing::TestWithParam<bool> {
 protected:
  // The lock outlives a single test because it belongs to the process, so the unlocked run
  // switches it off explicitly instead of relying on what ran before.
  void SetUp() override {
    if (GetParam())
      DbObjObserverList::initSynchronization();
    else
      DbObjObserverList::uninitSynchronization();
  }
  // Runs after the unlocked cases too, so a second uninitSynchronization in a row has to be
  // harmless.
  void TearDown() override { DbObjObserverList::uninitSynchronization(); }

  // A fresh probe and an observer reporting to it.
  std::shared_ptr<ObjObserverProbe> probe() { return std::make_shared<ObjObserverProbe>(); }
  // Returned by value: the list stores its own duplicate, so the observer passed to addObserver
  // may be a temporary.
  ObjTestObserver observerFor(int id, const std::shared_ptr<ObjObserverProbe>& p,
                              ApiBaseObserverAct* act = nullptr) {
    return ObjTestObserver(objObserverId(id), p, act);
  }
  // Adds observers 1..n to `list`, each with its own act object from acts_.
  void addObservers(DbObjObserverList& list, int n, std::shared_ptr<ObjObserverProbe> p) {
    // Identifiers start at 1, and the act of observer i lands at acts_[i - 1] only if acts_ was
    // empty before the call. A failed ASSERT here leaves this helper, not the calling test.
    for (int i = 1; i <= n; ++i) {
      // Observers keep a raw pointer to their act. Allocating every act separately keeps its
      // address valid when the vector grows.
      acts_.push_back(std::make_unique<ObjTestObserverAct>());
      ASSERT_TRUE(list.addObserver(observerFor(i, p, acts_.back().get())));
    }
  }
  // Turns the 1-based observer identifier into an index, so act(1) is acts_[0]. An identifier that
  // addObservers did not hand out would read past the vector.
  ApiBaseObserverAct* act(int i) const { return acts_[static_cast<std::size_t>(i - 1)].get(); }

  ObjTestObject obj_;
  ObjRecordingAction action_;
  ApiObjObserverData data_{1, "changed"};
  std::vector<std::unique_ptr<ObjTestObserverAct>> acts_;
};

INSTANTIATE_TEST_SUITE_P(Lock, ObserverListTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Locked" : "Unlocked";
                         });

TEST_P(ObserverListTest, AddStoresADuplicateAndRefusesATakenIdentifier) {
  auto p = probe();
  DbObjObserverList list;
  ObjTestObserver mine = observerFor(1, p);
  ASSERT_TRUE(list.addObserver(mine));
  DbObjObserver* stored = list.observer(objObserverId(1));
  ASSERT_NE(stored, nullptr);
  // The list holds a copy made by duplicate(), which is why the address differs while the
  // comparison by identifier on the next line still succeeds.
  EXPECT_NE(stored, &mine);
  EXPECT_TRUE(*stored == mine);

  auto other = probe();
  EXPECT_FALSE(list.addObserver(observerFor(1, other)));
  // The identifier is checked before anything is copied, so a refused observer leaves no duplicate
  // that would have to be destroyed.
  EXPECT_EQ(other->duplicates.load(), 0);
  EXPECT_EQ(Peer::entries(list), 1u);
  EXPECT_EQ(list.observer(objObserverId(1)), stored);
  EXPECT_EQ(list.observer(objObserverId(2)), nullptr);
  EXPECT_EQ(static_cast<const DbObjObserverList&>(list).observer(objObserverId(1)), stored);
}

TEST_P(ObserverListTest, DeleteDestroysTheObserverAfterItsSpecificData) {
  auto p = probe();
  DbObjObserverList list;
  addObservers(list, 2, p);
  EXPECT_FALSE(list.deleteObserver(objObserverId(7)));
  EXPECT_TRUE(list.deleteObserver(objObserverId(1)));
  EXPECT_EQ(p->destroyedData.load(), 1);
  // Only the list's copies count as deleted. The temporaries that addObservers passed in are gone
  // by now as well, yet the expected number is 1.
  EXPECT_EQ(p->deleted.load(), 1);
  EXPECT_EQ(list.observer(objObserverId(1)), nullptr);
  EXPECT_NE(list.observer(objObserverId(2)), nullptr);
  EXPECT_EQ(Peer::entries(list), 1u);
  EXPECT_FALSE(list.deleteObserver(objObserverId(1)));
}

TEST_P(ObserverListTest, ExecuteRunsEveryObserverInOrderThroughTheAction) {
  auto p = probe();
  DbObjObserverList list;
  EXPECT_TRUE(list.executeObservers(obj_, data_, action_));  // empty list
  EXPECT_EQ(Peer::nestingLevel(list), 0);

  addObservers(list, 3, p);
  EXPECT_TRUE(list.executeObservers(obj_, data_, action_));
  // The action sees the act objects in the order in which the observers were added.
  EXPECT_EQ(action_.acts(), std::vector<ApiBaseObserverAct*>({act(1), act(2), act(3)}));
  EXPECT_EQ(p->acts.load(), 3);
  EXPECT_EQ(Peer::nestingLevel(list), 0);
}

// Regression: an observer removing itself while the list runs must not break the walk.
TEST_P(ObserverListTest, ObserverDeletingItselfDuringExecutionLetsTheRestRun) {
  auto p = probe();
  // The observers go into the list of obj_ itself, so o.deleteObserver() inside the callback
  // changes the very list that is being walked.
  addObservers(DbObjTestPeer::observersList(obj_), 3, p);
  std::size_t entriesDuringWalk = 0;
  p->onAct = [&](DbObj& o, const ApiObjObserverId& id) {
    if (id == objObserverId(2)) {
      EXPECT_TRUE(o.deleteObserver(id));
      EXPECT_EQ(Peer::nestingLevel(DbObjTestPeer::observersList(o)), 1);
      entriesDuringWalk = Peer::entries(DbObjTestPeer::observersList(o));
    }
  };
  EXPECT_TRUE(DbObjTestPeer::executeObservers(obj_, data_, action_));
  // Observer 2 had already reached the action when it removed itself, so its act is recorded, and
  // observer 3 still runs after it.
  EXPECT_EQ(action_.acts(), std::vector<ApiBaseObserverAct*>({act(1), act(2), act(3)}));
  EXPECT_EQ(entriesDuringWalk, 3u);  // the empty place stays while the walk runs
  EXPECT_EQ(p->deleted.load(), 1);
  EXPECT_EQ(obj_.observer(objObserverId(2)), nullptr);

  // The next walk skips the empty place; the next clean-up drops it.
  DbObjTestPeer::executeObservers(obj_, data_, action_);
  // Three acts in the first walk and two in the second make 5. With observer 2 gone, the callback
  // has nothing left to delete.
  EXPECT_EQ(p->acts.load(), 5);
  auto q = probe();
  ASSERT_TRUE(DbObjTestPeer::observersList(obj_).addObserver(observerFor(9, q)));
  // Adding cleans up first: three places less the empty one, plus the new observer, make 3.
  // Without the clean-up there would be 4.
  EXPECT_EQ(Peer::entries(DbObjTestPeer::observersList(obj_)), 3u);
}

TEST_P(ObserverListTest, ObserverDeletingALaterOneDuringExecutionSkipsIt) {
  auto p = probe();
  addObservers(DbObjTestPeer::observersList(obj_), 3, p);
  p->onAct = [&](DbObj& o, const ApiObjObserverId& id) {
    if (id == objObserverId(1)) {
      EXPECT_TRUE(o.deleteObserver(objObserverId(3)));
    }
  };
  DbObjTestPeer::executeObservers(obj_, data_, action_);
  // The place of observer 3 is emptied before the walk gets there, so the walk has to test every
  // place when it reaches it instead of working from pointers collected at the start.
  EXPECT_EQ(action_.acts(), std::vector<ApiBaseObserverAct*>({act(1), act(2)}));
}

TEST_P(ObserverListTest, ObserverAddedDuringExecutionIsReachedByTheSameWalk) {
  auto p = probe();
  auto late = probe();
  ObjTestObserverAct lateAct;
  addObservers(DbObjTestPeer::observersList(obj_), 2, p);
  p->onAct = [&](DbObj& o, const ApiObjObserverId& id) {
    if (id == objObserverId(1)) {
      // This local observer dies when the callback returns; the walk later runs the copy that the
      // list made of it. The late probe has no callback, so that act changes nothing further.
      ObjTestObserver added = observerFor(5, late, &lateAct);
      EXPECT_TRUE(o.registerObserver(added));
    }
  };
  DbObjTestPeer::executeObservers(obj_, data_, action_);
  // The end of the walk is not fixed when it starts: the place appended during act 1 is still
  // visited, after observer 2.
  EXPECT_EQ(action_.acts(), std::vector<ApiBaseObserverAct*>({act(1), act(2), &lateAct}));
  EXPECT_EQ(late->acts.load(), 1);
}

TEST_P(ObserverListTest, NestedExecutionKeepsEmptyPlacesUntilTheOuterWalkEnds) {
  auto p = probe();
  DbObjObserverList& list = DbObjTestPeer::observersList(obj_);
  addObservers(list, 3, p);
  int depth = 0;
  p->onAct = [&](DbObj& o, const ApiObjObserverId& id) {
    // The depth test stops the recursion. Observer 1 also runs in the inner walk, where depth is
    // 1, and must not start a third one.
    if (id == objObserverId(1) && depth == 0) {
      ++depth;
      DbObjTestPeer::executeObservers(o, data_, action_);  // runs 1, 2, 3 inside
      --depth;
    } else if (id == objObserverId(2) && depth == 1) {
      EXPECT_EQ(Peer::nestingLevel(list), 2);
      // Happens in the inner walk only. When the outer walk reaches observer 2, depth is back at 0
      // and this branch is not taken.
      EXPECT_TRUE(o.deleteObserver(objObserverId(3)));
    }
  };
  DbObjTestPeer::executeObservers(obj_, data_, action_);
  // Outer: 1, (inner: 1, 2), then 2; 3 was deleted inside before either walk reached it.
  EXPECT_EQ(action_.acts(), std::vector<ApiBaseObserverAct*>({act(1), act(1), act(2), act(2)}));
  EXPECT_EQ(Peer::nestingLevel(list), 0);
  // The end of the outer walk does not shrink the list by itself. The empty place remains until
  // the next call that adds or deletes.
  EXPECT_EQ(Peer::entries(list), 3u);
  // Observer 3 is already gone, so the call reports false, but it still drops the empty place now
  // that no walk is active.
  EXPECT_FALSE(list.deleteObserver(objObserverId(3)));  // cleans up
  EXPECT_EQ(Peer::entries(list), 2u);
}

TEST_P(ObserverListTest, ExtractMovesTheObserversInOrder) {
  auto p = probe();
  DbObjObserverList& source = DbObjTestPeer::observersList(obj_);
  addObservers(source, 3, p);
  std::vector<DbObjObserver*> moved;
  // The addresses are noted before the move, so that the target can be shown to hold the same
  // objects and not duplicates of them.
  for (int i = 1; i <= 3; ++i) moved.push_back(source.observer(objObserverId(i)));

  // The target's own observers are destroyed, not leaked.
  auto old = probe();
  DbObjObserverList target;
  ASSERT_TRUE(target.addObserver(observerFor(8, old)));

  DbObjTestPeer::extractObserverList(obj_, target);
  EXPECT_EQ(Peer::entries(source), 0u);
  EXPECT_EQ(obj_.observer(objObserverId(1)), nullptr);
  EXPECT_EQ(old->deleted.load(), 1);
  EXPECT_EQ(old->destroyedData.load(), 1);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(target.observer(objObserverId(i)), moved[i - 1]);
  EXPECT_EQ(p->deleted.load(), 0);
  EXPECT_EQ(p->destroyedData.load(), 0);  // a move, not a destruction

  target.executeObservers(obj_, data_, action_);
  EXPECT_EQ(action_.acts(), std::vector<ApiBaseObserverAct*>({act(1), act(2), act(3)}));
}

// Regression: copies must not share observers, or both lists would destroy them.
TEST_P(ObserverListTest, CopiesOwnTheirOwnDuplicates) {
  auto p = probe();
  auto original = std::make_unique<DbObjObserverList>();
  addObservers(*original, 2, p);
  DbObjObserverList copy(*original);
  // Two duplicates come from adding to the original and two more from the copy constructor.
  EXPECT_EQ(p->duplicates.load(), 4);
  EXPECT_NE(copy.observer(objObserverId(1)), original->observer(objObserverId(1)));

  // The original goes first. If the copy shared its observers, the walk below would run destroyed
  // objects.
  original.reset();
  EXPECT_EQ(p->deleted.load(), 2);
  copy.executeObservers(obj_, data_, action_);
  // Duplicates keep pointing at the same act objects as their source, so an act has to outlive
  // every list that holds a copy.
  EXPECT_EQ(action_.acts(), std::vector<ApiBaseObserverAct*>({act(1), act(2)}));

  // Assignment destroys the target's own first, then duplicates.
  auto q = probe();
  DbObjObserverList assigned;
  ASSERT_TRUE(assigned.addObserver(observerFor(5, q)));
  assigned = copy;
  EXPECT_EQ(q->destroyedData.load(), 1);
  EXPECT_EQ(q->deleted.load(), 1);
  EXPECT_EQ(assigned.observer(objObserverId(5)), nullptr);
  EXPECT_NE(assigned.observer(objObserverId(2)), copy.observer(objObserverId(2)));
  DbObjObserverList& same = assigned;
  // Assignment destroys the target's own observers before duplicating. Without a check for the
  // same list there would be nothing left to duplicate.
  assigned = same;  // self-assignment keeps the observers
  EXPECT_NE(assigned.observer(objObserverId(1)), nullptr);
}

TEST_P(ObserverListTest, DestructionRunsSpecificDataOfEveryObserver) {
  auto p = probe();
  {
    DbObjObserverList list;
    addObservers(list, 3, p);
  }
  EXPECT_EQ(p->destroyedData.load(), 3);
  EXPECT_EQ(p->deleted.load(), 3);
}

TEST_P(ObserverListTest, RegisterInitsTheCallersObserverAndUndoesAFailedInit) {
  auto p = probe();
  ObjTestObserver mine = observerFor(1, p);
  ASSERT_TRUE(obj_.registerObserver(mine));
  // init() is called on the object the caller passed in, not on the duplicate stored in the list.
  EXPECT_EQ(p->lastInitOn.load(), &mine);
  EXPECT_NE(obj_.observer(objObserverId(1)), nullptr);
  EXPECT_FALSE(obj_.registerObserver(mine));  // taken identifier: init is not called
  EXPECT_EQ(p->inits.load(), 1);

  auto failing = probe();
  failing->initResult = false;
  ObjTestObserver refused = observerFor(2, failing);
  EXPECT_FALSE(obj_.registerObserver(refused));
  EXPECT_EQ(obj_.observer(objObserverId(2)), nullptr);
  // The duplicate is stored before init() is asked, so a refusal has to take it out again,
  // including the release of its specific data.
  EXPECT_EQ(failing->destroyedData.load(), 1);
  EXPECT_EQ(failing->deleted.load(), 1);
}

TEST_P(ObserverListTest, DeleteAsksUnInitAndKeepsARefusingObserver) {
  auto p = probe();
  ObjTestObserver mine = observerFor(1, p);
  ASSERT_TRUE(obj_.registerObserver(mine));
  EXPECT_FALSE(obj_.deleteObserver(objObserverId(4)));
  // An unknown identifier is rejected before any observer is asked.
  EXPECT_EQ(p->unInits.load(), 0);

  p->unInitResult = false;
  EXPECT_FALSE(obj_.deleteObserver(objObserverId(1)));
  EXPECT_NE(obj_.observer(objObserverId(1)), nullptr);
  EXPECT_EQ(p->deleted.load(), 0);

  p->unInitResult = true;
  EXPECT_TRUE(obj_.deleteObserver(objObserverId(1)));
  // One call was refused and one accepted; the unknown identifier 4 added none.
  EXPECT_EQ(p->unInits.load(), 2);
  EXPECT_EQ(obj_.observer(objObserverId(1)), nullptr);
  EXPECT_EQ(p->deleted.load(), 1);
}

TEST_P(ObserverListTest, BaseObserverTalksToItsActObject) {
  // Without an act object init and unInit succeed.
  DbObjObserver bare(objObserverId(1));
  EXPECT_EQ(bare.observerAct(), nullptr);
  EXPECT_TRUE(bare.init(obj_));
  EXPECT_TRUE(bare.unInit(obj_));

  ObjTestObserverAct act;
  const ApiObjObserverId id("watcher", 3);
  DbObjObserver withAct(id, &act);
  ASSERT_TRUE(obj_.registerObserver(withAct));
  EXPECT_EQ(act.inits, 1);
  EXPECT_EQ(act.lastNode, &obj_);  // the object's ApiId
  EXPECT_EQ(act.lastObserver, id);

  // duplicate() hands a heap object to the caller, which must delete it; the act pointer in it is
  // shared, not copied.
  std::unique_ptr<DbObjObserver> dup(withAct.duplicate());
  EXPECT_EQ(dup->id(), id);
  EXPECT_EQ(dup->observerAct(), &act);

  EXPECT_TRUE(dup->execute(obj_, data_, action_));
  EXPECT_EQ(action_.acts(), std::vector<ApiBaseObserverAct*>({&act}));

  act.unInitResult = false;
  EXPECT_FALSE(obj_.deleteObserver(id));
  act.unInitResult = true;
  EXPECT_TRUE(obj_.deleteObserver(id));
  EXPECT_EQ(act.unInits, 2);

  act.initResult = false;
  EXPECT_FALSE(obj_.registerObserver(withAct));
  EXPECT_EQ(obj_.observer(id), nullptr);
}

TEST_P(ObserverListTest, ObserversCompareByIdentifier) {
  ObjTestObserverAct a;
  ObjTestObserverAct b;
  // The act object plays no part in equality: different acts under one identifier are equal, and
  // one act under two identifiers is not.
  EXPECT_TRUE(DbObjObserver(objObserverId(1), &a) == DbObjObserver(objObserverId(1), &b));
  EXPECT_FALSE(DbObjObserver(objObserverId(1), &a) == DbObjObserver(objObserverId(2), &a));
  DbObjObserver assigned(objObserverId(9));
  // Assignment takes over both the identifier and the act pointer.
  assigned = DbObjObserver(objObserverId(1), &a);
  EXPECT_EQ(assigned.id(), objObserverId(1));
  EXPECT_EQ(assigned.observerAct(), &a);
}

}  // namespace
