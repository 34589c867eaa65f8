// Visiting a registered observer under the observer lock: the safe way to use an observer that
// another thread may delete. Every case runs with and without the process-wide lock.
#include <memory>

#include <gtest/gtest.h>

#include "DbObj.h"
#include "DbObjObserver.h"
#include "support/obj_fixtures.h"

namespace {

// Checks visitObserver, which finds an observer by identifier and hands the stored object to a
// callback. The result tells whether the identifier was found. The callback may itself register
// and delete observers, even the one being visited. The shared probe counts the destroyed copies.
class ObserverVisitTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam())
      DbObjObserverList::initSynchronization();
    else
      DbObjObserverList::uninitSynchronization();
    // A new probe for every test, so the counts start at zero.
    probe_ = std::make_shared<ObjObserverProbe>();
  }
  void TearDown() override { DbObjObserverList::uninitSynchronization(); }

  ObjTestObserver observer(int id) { return ObjTestObserver(objObserverId(id), probe_); }

  std::shared_ptr<ObjObserverProbe> probe_;
  ObjTestObject obj_;
};

INSTANTIATE_TEST_SUITE_P(Lock, ObserverVisitTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return i.param ? "Locked" : "Unlocked";
                         });

TEST_P(ObserverVisitTest, VisitsTheStoredObserverAndReportsAMissingOne) {
  ObjTestObserver mine = observer(1);
  ASSERT_TRUE(obj_.registerObserver(mine));
  const DbObjObserver* seen = nullptr;
  EXPECT_TRUE(obj_.visitObserver(objObserverId(1), [&](DbObjObserver& o) { seen = &o; }));
  EXPECT_EQ(seen, obj_.observer(objObserverId(1)));
  EXPECT_NE(seen, &mine) << "the list's copy, not the caller's observer";

  const ObjTestObject& constObj = obj_;
  int visits = 0;
  // The const overload passes a const reference to the same stored observer.
  EXPECT_TRUE(constObj.visitObserver(objObserverId(1), [&](DbObjObserver const& o) {
    ++visits;
    EXPECT_EQ(o.id(), objObserverId(1));
  }));
  // For a missing identifier the callback is not run, so visits stays at 1.
  EXPECT_FALSE(obj_.visitObserver(objObserverId(2), [&](DbObjObserver&) { ++visits; }));
  EXPECT_EQ(visits, 1);
}

TEST_P(ObserverVisitTest, TheVisitMayChangeObserverListsAndDeleteWhatItVisits) {
  ObjTestObserver one = observer(1);
  ASSERT_TRUE(obj_.registerObserver(one));
  ObjTestObject other;
  // In the locked run these calls come from the thread that is already inside the visit, so the
  // lock must let its holder enter again, also for the list of another object.
  EXPECT_TRUE(obj_.visitObserver(objObserverId(1), [&](DbObjObserver&) {
    ObjTestObserver two = observer(2);
    EXPECT_TRUE(obj_.registerObserver(two));
    EXPECT_TRUE(other.registerObserver(two));
    EXPECT_TRUE(obj_.deleteObserver(objObserverId(1)));  // the visited one: not touched after
  }));
  // The visit still returned true although its observer is gone: the result reflects the look-up,
  // not what is left afterwards.
  EXPECT_EQ(obj_.observer(objObserverId(1)), nullptr);
  EXPECT_NE(obj_.observer(objObserverId(2)), nullptr);
  EXPECT_NE(other.observer(objObserverId(2)), nullptr);
  // Only the copy of observer 1 in obj_ was destroyed; both copies of observer 2 are still
  // registered.
  EXPECT_EQ(probe_->deleted.load(), 1);
}

}  // namespace
