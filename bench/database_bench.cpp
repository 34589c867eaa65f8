// Databases through the manager: opening and closing many small databases through counted
// references, and resolving ApiIds to nodes.

#include <benchmark/benchmark.h>

#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/api/ApiId.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "DbNodeFactory.h"
#include "DbObj.h"
#include "BenchDocuments.h"

namespace {

using bench::BenchDocument;

// The number 6 ties three places together: type() here, the allocator in registerClasses and the
// create calls. Changing it means changing all of them.
class BenchNode : public DbObj {
 public:
  DbNode::Type type() const override { return static_cast<DbNode::Type>(6); }
  bool isDbObj() const override { return true; }
};

void registerClasses() {
  // Each benchmark calls this first, and the flag makes the registration happen once. It has to
  // precede the create calls, which pick their class by these type values.
  static bool done = false;
  if (done) return;
  done = true;
  RTObjAllocator<DbNode, BenchNode> nodes(6);
  RTObjAllocator<DbNode, DbInstanceMgr> instanceMgrs(DbNode::instanceManager);
}

constexpr int kSmallNodes = 8;

// Opens `range(0)` databases of a few nodes each, keeps them open together, then closes them.
void BM_OpenCloseSmallDatabases(benchmark::State& state) {
  registerClasses();
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  const int n = static_cast<int>(state.range(0));
  std::vector<ApiDocumentRef> docs;
  docs.reserve(static_cast<std::size_t>(n));
  // BenchDocument compares by number, so documents 0 to n - 1 are all different and n separate
  // databases get opened. They are made here to keep their allocation out of the timing.
  for (int i = 0; i < n; ++i) docs.emplace_back(new BenchDocument(i));
  std::vector<std::unique_ptr<DbDatabaseRef>> refs(static_cast<std::size_t>(n));
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      const std::size_t at = static_cast<std::size_t>(i);
      refs[at].reset(new DbDatabaseRef(docs[at], mgr, nullptr));
      DbDatabase& db = refs[at]->database();
      for (int k = 0; k < kSmallNodes; ++k) db.create(static_cast<DbNode::Type>(6));
    }
    // Closing is timed together with opening. The emptied slots stay for the next iteration, which
    // has to open the databases anew.
    for (auto& ref : refs) ref.reset();
  }
  mgr.clear();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_OpenCloseSmallDatabases)->Arg(10000)->Unit(benchmark::kMillisecond);

// A second reference to an already open database: the lookup path alone.
void BM_ShareOpenDatabase(benchmark::State& state) {
  registerClasses();
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  std::vector<std::unique_ptr<DbDatabaseRef>> open;
  for (int i = 0; i < 1000; ++i)
    open.emplace_back(new DbDatabaseRef(ApiDocumentRef(new BenchDocument(i)), mgr, nullptr));
  // A new object, yet equal to the document numbered 500 in the loop above, since BenchDocument
  // compares numbers, not addresses.
  const ApiDocumentRef doc(new BenchDocument(500));
  for (auto _ : state) {
    // The reference ends with each pass, so taking and releasing it are both timed; the one held
    // in open keeps the database from closing.
    DbDatabaseRef ref(doc, mgr, nullptr);
    benchmark::DoNotOptimize(&ref);
  }
  open.clear();
  mgr.clear();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShareOpenDatabase);

// Resolves 1 M ApiIds, picked at random among `range(0)` nodes of one database; with
// range(1) == 1 the nodes lie one level down, below instance managers of 100 nodes each.
void BM_ResolveApiIds(benchmark::State& state) {
  registerClasses();
  DbDatabaseMgr& mgr = DbDatabaseMgr::the();
  const int nodes = static_cast<int>(state.range(0));
  const bool nested = state.range(1) != 0;
  auto ref = std::make_unique<DbDatabaseRef>(ApiDocumentRef(new BenchDocument(-1)), mgr, nullptr);
  DbDatabase& db = ref->database();
  std::vector<ApiKey> keys;
  keys.reserve(static_cast<std::size_t>(nodes));
  DbDomain* domain = &db;
  for (int i = 0; i < nodes; ++i) {
    // With nesting, i = 0, 100, 200 and so on start a new manager, so a million nodes lie under
    // 10000 managers. As i = 0 already replaces &db, no plain node lands in the database itself.
    if (nested && i % 100 == 0)
      domain = static_cast<DbDomain*>(db.create(DbNode::instanceManager));
    keys.push_back(domain->create(static_cast<DbNode::Type>(6))->key());
  }
  constexpr std::size_t kLookups = 1u << 20;
  std::mt19937 rng(12345);
  // Both bounds are inclusive, hence the - 1; with no nodes it would wrap round, so range(0) must
  // be at least 1.
  std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
  std::vector<ApiId> ids;
  ids.reserve(kLookups);
  // Picks repeat: 2^20 draws among 10000 nodes take each about 105 times. The ids are built before
  // the loop so that resolving alone is timed.
  for (std::size_t i = 0; i < kLookups; ++i)
    ids.emplace_back(new ApiIdDb(nullptr, db.databaseId(), keys[pick(rng)]));

  for (auto _ : state) {
    std::size_t found = 0;
    for (ApiId const& id : ids) found += dbNodeNonConstFromApiId(mgr, id) != nullptr;
    if (found != ids.size()) state.SkipWithError("an id did not resolve");
    benchmark::DoNotOptimize(found);
  }
  ids.clear();
  ref.reset();
  mgr.clear();
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLookups));
}
BENCHMARK(BM_ResolveApiIds)
    ->Args({10000, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
