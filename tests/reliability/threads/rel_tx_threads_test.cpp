// A transaction on one thread while other threads only read under the observer lock, run under
// ThreadSanitizer in the tsan build (and as a plain test elsewhere). The writer changes watched
// objects inside transactions (its own changes inside a DbObserverLockScope), creates and
// destroys nodes, commits, aborts, undoes and redoes; the readers run and look up the watched
// objects' observers, whose act reads the object's name and bay. Undo, redo and abort hold the
// lock while they change the model, so no reader sees a change half made.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <modeldb/platform/api/ApiObserver.h>

#include "DbAction.h"
#include "DbDatabase.h"
#include "DbObj.h"
#include "DbObjObserver.h"
#include "DbTransaction.h"
#include "reliability/harness/rel_tally.h"
#include "support/tx_model.h"

namespace {

constexpr int kReaders = 3;
constexpr int kRounds = 400;

// What a reader saw, in its own act object: the runs and a sum of what it read.
class ReadAct : public ApiBaseObserverAct {
 public:
  long runs = 0;
  long seen = 0;
};

// Reads its object when run: the act is run under the observer lock.
class Reader : public DbTypedObjObserver<Reader> {
 public:
  Reader(ApiObjObserverId const& id, ReadAct* act) : DbTypedObjObserver(id, act) {}

 private:
  bool act(DbObj& obj, ApiObjObserverData const&, DbAction& action) override {
    auto& a = static_cast<TxAssembly&>(obj);
    if (auto* read = static_cast<ReadAct*>(observerAct())) {
      ++read->runs;
      read->seen += a.bay + static_cast<long>(a.name.length());
    }
    action.applyObserverAct(observerAct());
    return true;
  }
};

class QuietAction : public DbAction {
 public:
  void applyObserverAct(ApiBaseObserverAct*) override {}
};

TEST(TransactionThreads, AWriterUndoesAndRedoesWhileReadersReadUnderTheObserverLock) {
  RelTally tally("tsan", "transactions beside readers");
  TxWorld world;
  world.build(60);
  DbTransactionMgr tx(world.mgr());
  // Every step stays in the history, so that nothing a step destroyed goes while readers run.
  tx.setDepthLimit(10 * kRounds);
  std::vector<TxAssembly*> watched;
  for (DbNode* n : txLiveNodes(world.model())) {
    if (n->type() == kTxAssemblyType && n->domain() == &world.model() && watched.size() < 4)
      watched.push_back(static_cast<TxAssembly*>(n));
  }
  ASSERT_EQ(watched.size(), 4u);
  // Every reader watches every object under an observer of its own.
  std::vector<ReadAct> acts(kReaders);
  for (int r = 0; r < kReaders; ++r) {
    Reader reader(ApiObjObserverId("reader", r), &acts[static_cast<std::size_t>(r)]);
    for (TxAssembly* a : watched) ASSERT_TRUE(a->registerObserver(reader));
  }

  std::atomic<bool> stop{false};
  std::atomic<int> passed{0};  // readers that have been over every watched object once
  std::vector<long> lost(kReaders, 0);  // lookups that found no observer: the lists travel whole
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      QuietAction quiet;
      const ApiObjObserverData data(1, "look");
      const ApiObjObserverId id("reader", r);
      long missing = 0;
      bool first = true;
      while (!stop.load()) {
        for (TxAssembly* a : watched) {
          a->runObservers(data, quiet);
          if (!a->observer(id)) ++missing;
        }
        if (first) ++passed;
        first = false;
      }
      lost[static_cast<std::size_t>(r)] = missing;
    });
  }

  RelCase c(tally, "writer");
  for (int round = 0; round < kRounds && !c.failed(); ++round) {
    TxAssembly* a = watched[static_cast<std::size_t>(round) % watched.size()];
    if (!tx.open("edit " + std::to_string(round))) c.fail(tx.error());
    {
      DbObserverLockScope lock;
      if (!tx.willModify(*a)) c.fail(tx.error());
      a->bay = round;
      txRename(*a, TxWorld::names()[static_cast<std::size_t>(round) % TxWorld::names().size()]);
      if (!tx.create(world.model(), kTxPartType)) c.fail(tx.error());
      if (round % 3 == 0 && !tx.destroyNode(*watched[(static_cast<std::size_t>(round) + 1) % watched.size()]))
        c.fail(tx.error());
    }
    if (round % 7 == 6) {
      if (!tx.abort()) c.fail(tx.error());
      continue;
    }
    if (!tx.commit()) c.fail(tx.error());
    if (round % 2 == 0) {
      if (!tx.undo() || !tx.redo() || !tx.undo()) c.fail(tx.error());
      if (round % 4 == 0 && !tx.redo()) c.fail(tx.error());
    }
  }
  // On a machine of few cores a reader may not have had its turn yet: it gets one (bounded).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (passed.load() < kReaders && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
  stop = true;
  for (std::thread& t : readers) t.join();
  // The watched objects stay alive until here: the history keeps what its steps destroyed.
  tx.clear();
  for (int r = 0; r < kReaders; ++r) {
    if (acts[static_cast<std::size_t>(r)].runs == 0) c.fail("a reader never ran");
    if (lost[static_cast<std::size_t>(r)] != 0) c.fail("an observer went missing");
  }
}

}  // namespace
