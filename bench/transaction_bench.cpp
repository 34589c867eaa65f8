// The cost of undo and redo. One transaction around N creates against the same creates without
// one, then the undo and the redo of that step, all in the same iteration on the same kind of
// node; and a transaction of N changes (each node declared with willModify, so that its stored
// form is kept before and after), with its undo and redo. The memory of the history is the heap
// it holds (counted by this program's replaced operator new) per recorded node.
//
// Targets: the transaction around the creates <= 1.2x the creates alone; its undo and its redo
// each <= the creates alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/vstream.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocument.h"
#include "DbIdxBufList.h"
#include "DbInit.h"
#include "DbIo.h"
#include "DbNodeFactory.h"
#include "DbTransaction.h"

// ---- Allocation counting ----

namespace {
std::atomic<std::size_t> liveBytes{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* countedAlloc(std::size_t n) noexcept {
  void* raw = std::malloc(n + kHeader);
  if (!raw) return nullptr;
  *static_cast<std::size_t*>(raw) = n;
  liveBytes.fetch_add(n, std::memory_order_relaxed);
  return static_cast<char*>(raw) + kHeader;
}

void countedFree(void* p) noexcept {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kHeader;
  liveBytes.fetch_sub(*static_cast<std::size_t*>(raw), std::memory_order_relaxed);
  std::free(raw);
}
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = countedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

constexpr DbNode::Type kPlainType = DbNode::Type(5);

// A plain node with one value in its stored form.
class PlainNode : public DbNode {
 public:
  DbNode::Type type() const override { return kPlainType; }
  bool isDbObj() const override { return false; }
  RWvostream& write(RWvostream& os) const override { return os << value; }
  RWvistream& read(RWvistream& is) override { return is >> value; }
  double value = 0;
};

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
}

// A database in memory in a manager of its own, with a transaction manager over it.
struct World {
  World() : mgr(DbDatabaseMgr::createFresh()) {
    dbInit();
    RTObjAllocator<DbNode, PlainNode> plain(kPlainType);
    ref = dbCreateDatabase(ApiDocumentRef(new DbInMemoryDocument(&files)), *mgr);
    tx.reset(new DbTransactionMgr(*mgr));
  }
  ~World() {
    tx.reset();
    ref.reset();
    mgr.reset();
  }
  DbDatabase& db() { return ref->database(); }

  DbDatabaseMgr::FreshPtr mgr;
  DbIdxBufList files;
  std::unique_ptr<DbDatabaseRef> ref;
  std::unique_ptr<DbTransactionMgr> tx;
};

void BM_TransactionOfCreates(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  World w;
  double plain = 0, inTx = 0, undo = 0, redo = 0, history = 0;
  for (auto _ : state) {
    // The creates alone.
    std::size_t before = liveBytes.load();
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(w.db().create(kPlainType));
    plain += nsSince(t0);
    const std::size_t plainBytes = liveBytes.load() - before;
    w.db().reset();

    // The same creates in one transaction, then its undo and redo.
    before = liveBytes.load();
    t0 = Clock::now();
    w.tx->open("create");
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(w.tx->create(w.db(), kPlainType));
    w.tx->commit();
    const double txNs = nsSince(t0);
    inTx += txNs;
    history += static_cast<double>(liveBytes.load() - before) - static_cast<double>(plainBytes);
    t0 = Clock::now();
    if (!w.tx->undo()) state.SkipWithError(w.tx->error().c_str());
    undo += nsSince(t0);
    t0 = Clock::now();
    if (!w.tx->redo()) state.SkipWithError(w.tx->error().c_str());
    redo += nsSince(t0);
    state.SetIterationTime(txNs * 1e-9);
    w.tx->clear();
    w.db().reset();
  }
  const double runs = static_cast<double>(state.iterations()) * n;
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["create_ns"] = plain / runs;
  state.counters["tx_create_ns"] = inTx / runs;
  state.counters["undo_ns"] = undo / runs;
  state.counters["redo_ns"] = redo / runs;
  state.counters["tx_ratio"] = inTx / plain;
  state.counters["undo_ratio"] = undo / plain;
  state.counters["redo_ratio"] = redo / plain;
  state.counters["history_bytes_per_node"] = history / runs;
}

void BM_TransactionOfChanges(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  World w;
  std::vector<PlainNode*> nodes;
  for (int i = 0; i < n; ++i) nodes.push_back(static_cast<PlainNode*>(w.db().create(kPlainType)));
  double change = 0, undo = 0, redo = 0, history = 0, estimate = 0, form = 0;
  for (auto _ : state) {
    const std::size_t before = liveBytes.load();
    Clock::time_point t0 = Clock::now();
    w.tx->open("change");
    for (PlainNode* p : nodes) {
      w.tx->willModify(*p);
      p->value += 1;
    }
    w.tx->commit();
    const double ns = nsSince(t0);
    change += ns;
    history += static_cast<double>(liveBytes.load() - before);
    const DbTransactionMgr::Usage usage = w.tx->usage();
    estimate += static_cast<double>(usage.bytes);
    form += static_cast<double>(usage.formBytes) / static_cast<double>(usage.forms);
    t0 = Clock::now();
    if (!w.tx->undo()) state.SkipWithError(w.tx->error().c_str());
    undo += nsSince(t0);
    t0 = Clock::now();
    if (!w.tx->redo()) state.SkipWithError(w.tx->error().c_str());
    redo += nsSince(t0);
    state.SetIterationTime(ns * 1e-9);
    w.tx->clear();
  }
  const double runs = static_cast<double>(state.iterations()) * n;
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["tx_change_ns"] = change / runs;
  state.counters["undo_ns"] = undo / runs;
  state.counters["redo_ns"] = redo / runs;
  state.counters["history_bytes_per_node"] = history / runs;
  state.counters["usage_bytes_per_node"] = estimate / runs;
  state.counters["bytes_per_form"] = form / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_TransactionOfCreates)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransactionOfChanges)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
