// Observers of one object registered, looked up, run and removed from several threads at once
// under the process-wide observer lock (meant to run under ThreadSanitizer as well).
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "DbObj.h"
#include "DbObjObserver.h"
#include "support/obj_fixtures.h"
#include "support/obj_peer.h"

namespace {

class ObserverThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override { DbObjObserverList::initSynchronization(); }
  void TearDown() override { DbObjObserverList::uninitSynchronization(); }
};

TEST_F(ObserverThreadsTest, FourThreadsRegisterRunAndRemoveObserversOfOneObject) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 400;
  constexpr int kShared = 3;  // identifiers every thread fights over

  auto probe = std::make_shared<ObjObserverProbe>();
  ObjTestObserverAct act;
  // Observers act back on the list from inside their act: look-ups, and removal of a shared
  // observer, which may be the one being run.
  probe->onAct = [&](DbObj& o, const ApiObjObserverId& id) {
    if (id.number() == 1) o.deleteObserver(objObserverId(2));
    if (id.number() == 3) o.observer(objObserverId(1));
  };

  {
    ObjTestObject obj;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ObjRecordingAction action;
        const ApiObjObserverData data(t);
        for (int r = 0; r < kRounds; ++r) {
          const int own = 100 + t * 1000 + r % 16;
          ObjTestObserver mine(objObserverId(own), probe, &act);
          EXPECT_TRUE(obj.registerObserver(mine));
          ObjTestObserver shared(objObserverId(1 + r % kShared), probe);
          obj.registerObserver(shared);  // may be taken by another thread

          DbObjTestPeer::executeObservers(obj, data, action);
          EXPECT_NE(obj.observer(objObserverId(own)), nullptr);

          obj.deleteObserver(objObserverId(1 + (r + t) % kShared));
          EXPECT_TRUE(obj.deleteObserver(objObserverId(own)));
        }
      });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
      for (int k = 0; k < 16; ++k)
        EXPECT_EQ(obj.observer(objObserverId(100 + t * 1000 + k)), nullptr);
  }
  // Every copy the lists made was destroyed once, after its specific data.
  EXPECT_EQ(probe->deleted.load(), probe->duplicates.load());
  EXPECT_EQ(probe->destroyedData.load(), probe->deleted.load());
  EXPECT_GE(probe->acts.load(), kThreads * kRounds);
}

}  // namespace
