// The two places where the library may be entered from several threads at once, run under
// ThreadSanitizer in the tsan build (and as plain tests elsewhere):
// - the first construction of each process-wide singleton (one process per singleton: ctest
//   runs each FirstConstruction test on its own, so that it really is the first);
// - observer-list operations, all under the one recursive observer lock: threads register, run,
//   look up and remove observers on their own objects and on one object they share, and
//   observers that act back on their object's list while it runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <modeldb/platform/api/ApiObserver.h>

#include "DbAction.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbIStream.h"
#include "DbInit.h"
#include "DbNodeFactory.h"
#include "DbObj.h"
#include "DbObjObserver.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/model/rel_test_model.h"
#include "support/obj_peer.h"

namespace {

constexpr int kThreads = 8;

// Starts `kThreads` threads at once on `body(thread index)` and waits for all of them.
template <class F>
void together(F&& body) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ++ready;
      while (!go.load()) std::this_thread::yield();
      body(t);
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go = true;
  for (std::thread& th : threads) th.join();
}

// Every thread's first call of `the` must give the same object.
template <class F>
void firstConstruction(char const* name, F&& the) {
  RelTally tally("tsan", std::string("first construction of ") + name);
  std::vector<void const*> seen(kThreads, nullptr);
  together([&](int t) { seen[static_cast<std::size_t>(t)] = the(); });
  RelCase c(tally, name);
  for (void const* p : seen) {
    if (p == nullptr || p != seen[0]) c.fail("the threads were given different objects");
  }
}

TEST(FirstConstruction, DatabaseMgr) {
  firstConstruction("DbDatabaseMgr", [] { return static_cast<void const*>(&DbDatabaseMgr::the()); });
}
TEST(FirstConstruction, NodeFactory) {
  firstConstruction("DbNodeFactory", [] { return static_cast<void const*>(&DbNodeFactory::the()); });
}
TEST(FirstConstruction, AspectFactory) {
  firstConstruction("DbObjAspectFactory",
                    [] { return static_cast<void const*>(&DbObjAspectFactory::the()); });
}
TEST(FirstConstruction, AccessRawFactory) {
  firstConstruction("DbDocAccessRawFactory",
                    [] { return static_cast<void const*>(&DbDocAccessRawFactory::the()); });
}
TEST(FirstConstruction, AccessFactory) {
  // Its construction also makes the whole access table: the threads then read it at once.
  firstConstruction("DbDocAccessFactory", [] {
    DbDocAccessFactory& f = DbDocAccessFactory::the();
    DbDocAccess::AccessType type = DbDocAccess::noAccessType;
    return f.findAccessType(ApiDocument::pathDocType, ApiDocument::gmFile, type) &&
                   type == DbDocAccess::backedUpExternalBufferAccessType
               ? static_cast<void const*>(&f)
               : nullptr;
  });
}
TEST(FirstConstruction, JtStreamMgr) {
  firstConstruction("DbJtStreamMgr", [] { return static_cast<void const*>(&DbJtStreamMgr::the()); });
}

// Counts its runs; while running it looks itself up and adds and removes a passing observer on
// its own object's list, which takes the lock again on the same thread.
class RelCountingObserver : public DbObjObserver {
 public:
  RelCountingObserver(ApiObjObserverId const& id, std::atomic<long>* runs)
      : DbObjObserver(id), runs_(runs) {}
  DbObjObserver* duplicate() const override { return new RelCountingObserver(*this); }

 private:
  bool act(DbObj& obj, ApiObjObserverData const& data, DbAction&) override {
    runs_->fetch_add(1);
    if (data.eventCode() == 1) {
      const ApiObjObserverId passing(id().name() + "-passing", id().number());
      RelCountingObserver visitor(passing, runs_);
      obj.registerObserver(visitor);
      obj.observer(id());
      obj.deleteObserver(passing);
    }
    return true;
  }

  std::atomic<long>* runs_;
};

class RelQuietAction : public DbAction {
 public:
  void applyObserverAct(ApiBaseObserverAct*) override {}
};

TEST(ObserverLock, ThreadsShareOneObjectAndKeepTheirOwnUnderTheLock) {
  relRegisterTestModelClasses();  // dbInit: creates the observer lock
  constexpr int kRounds = 300;
  DbDatabaseRef ref(ApiDocumentRef(new RelPathDocument("/rel-threads/db", false)),
                    DbDatabaseMgr::the(), nullptr);
  // Made on this thread before the others start: only the observer lists are shared.
  std::vector<DbObj*> own;
  for (int t = 0; t < kThreads; ++t)
    own.push_back(dynamic_cast<DbObj*>(ref.database().create(RelTestObjNode::kType)));
  auto* shared = dynamic_cast<DbObj*>(ref.database().create(RelTestObjNode::kType));
  ASSERT_NE(shared, nullptr);
  for (DbObj* o : own) ASSERT_NE(o, nullptr);

  std::atomic<long> runs{0};
  std::atomic<int> lost{0};
  RelTally tally("tsan", "observer lock");
  together([&](int t) {
    RelQuietAction action;
    const ApiObjObserverId mine("thread", t);
    for (int r = 0; r < kRounds; ++r) {
      RelCountingObserver observer(mine, &runs);
      if (!own[static_cast<std::size_t>(t)]->registerObserver(observer)) ++lost;
      if (!shared->registerObserver(observer)) ++lost;
      DbObjTestPeer::executeObservers(*own[static_cast<std::size_t>(t)], ApiObjObserverData(1), action);
      DbObjTestPeer::executeObservers(*shared, ApiObjObserverData(r % 2), action);
      if (!shared->observer(mine)) ++lost;
      if (!shared->deleteObserver(mine)) ++lost;
      if (!own[static_cast<std::size_t>(t)]->deleteObserver(mine)) ++lost;
    }
  });
  for (int t = 0; t < kThreads; ++t) {
    RelCase c(tally, "thread " + std::to_string(t));
    if (own[static_cast<std::size_t>(t)]->observer(ApiObjObserverId("thread", t)))
      c.fail("its observer outlived its removal");
  }
  {
    RelCase c(tally, "shared object");
    if (lost.load() != 0) c.fail(std::to_string(lost.load()) + " operations went missing");
    // Each thread's own observer ran at least once per round, and so did the shared one.
    if (runs.load() < 2L * kThreads * kRounds) c.fail("observers ran too rarely");
  }
  EXPECT_EQ(tally.illegalCount(), 0u);
}

// An observer with state of its own, written without atomics: only the observer lock may keep
// a writer and the observer's deletion apart.
class RelTallyObserver : public DbObjObserver {
 public:
  explicit RelTallyObserver(ApiObjObserverId const& id) : DbObjObserver(id) {}
  DbObjObserver* duplicate() const override { return new RelTallyObserver(*this); }
  long visits = 0;
};

// Regression: observer(id) hands out a pointer the list owns after releasing the lock, so one
// thread writing through it while another deletes the observer raced (and used freed memory).
// visitObserver keeps the lock for the whole use.
TEST(ObserverLock, AVisitedObserverIsNeverDeletedUnderTheVisitor) {
  relRegisterTestModelClasses();  // dbInit: creates the observer lock
  constexpr int kRounds = 2000;
  DbDatabaseRef ref(ApiDocumentRef(new RelPathDocument("/rel-threads/visit", false)),
                    DbDatabaseMgr::the(), nullptr);
  auto* shared = dynamic_cast<DbObj*>(ref.database().create(RelTestObjNode::kType));
  ASSERT_NE(shared, nullptr);
  const ApiObjObserverId id("visited", 1);
  RelTally tally("tsan", "observer visit");
  std::atomic<long> seen{0};
  std::atomic<int> registering{(kThreads + 1) / 2};  // the threads of even number
  together([&](int t) {
    if (t % 2 == 0) {
      // Past kRounds, until a visitor has met the observer (within a bound), each observer
      // stays a moment: on a machine of few cores the threads may otherwise run one after the
      // other and never meet.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (int r = 0;
           r < kRounds || (seen.load() == 0 && std::chrono::steady_clock::now() < until); ++r) {
        RelTallyObserver o(id);
        shared->registerObserver(o);
        if (r >= kRounds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        shared->deleteObserver(id);
      }
      --registering;
    } else {
      // Visits for as long as observers come and go.
      for (int r = 0; r < kRounds || registering.load() > 0; ++r) {
        shared->visitObserver(id, [&](DbObjObserver& o) {
          auto& mine = static_cast<RelTallyObserver&>(o);
          ++mine.visits;
          seen.fetch_add(1);
        });
      }
    }
  });
  RelCase c(tally, "visitors and deleters");
  if (seen.load() == 0) c.fail("no visit ever found the observer");
  shared->deleteObserver(id);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

}  // namespace
