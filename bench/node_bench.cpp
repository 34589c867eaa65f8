// Plain nodes in one domain: create with generated keys, find by key, walk, remove + restore,
// and the memory a node costs including its place in the container. Each case runs beside a
// baseline that does the same work with std::unordered_map<int32_t, std::unique_ptr<Record>>
// and a record of the same size as a plain node.
//
// Targets: find <= 1.5x baseline, create <= 2x, <= 192 bytes per plain node with the
// container, per-node time at 1 M within 1.3x of 10 k. Bytes are counted by the replaced
// global allocation functions of this program (HeapCount.h: requested sizes; the allocator's
// own overhead is not included, for either side).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbDomain.h"
#include "DbNodeFactory.h"
#include "HeapCount.h"

namespace {

// ---- The model side ----

constexpr DbNode::Type kPlainType = DbNode::Type(5);

class PlainNode : public DbNode {
 public:
  DbNode::Type type() const override { return kPlainType; }
  bool isDbObj() const override { return false; }
};

class BenchDomain : public DbDomain {
 public:
  BenchDomain() { setData(ApiKey(), this); }
  DbNode::Type type() const override { return DbNode::Type(6); }
  ApiDocumentRef const& sourceDatabaseDoc() const override { return doc_; }
  RWClassicTPtrOrderedVector<DbDatabaseRef> const& internalDatabases() const override {
    return internal_;
  }
  void reset() override { header().clear(); }

 protected:
  void generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) override {
    generateUniqueKeyInDomain(wanted, key);
  }
  void generateUniqueKeyInDatabase(ApiKey& key) override {
    generateUniqueKeyInDomain(ApiProtoKey::nullKey, key);
  }

 private:
  ApiDocumentRef doc_;
  RWClassicTPtrOrderedVector<DbDatabaseRef> internal_;
};

void registerPlainNode() {
  static bool done = false;
  if (!done) {
    RTObjAllocator<DbNode, PlainNode> registration(kPlainType);
    done = true;
  }
}

std::unique_ptr<BenchDomain> buildDomain(int n) {
  std::unique_ptr<BenchDomain> d(new BenchDomain());
  for (int i = 0; i < n; ++i) d->create(kPlainType);
  return d;
}

// Keys 1..n in a fixed random order, so that neither side profits from a sequential walk.
std::vector<int32_t> shuffledKeys(int n) {
  std::vector<int32_t> keys(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) keys[static_cast<std::size_t>(i)] = i + 1;
  std::mt19937 rng(12345);
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// ---- The baseline ----

struct Record {
  unsigned char bytes[sizeof(PlainNode)];
};
using Baseline = std::unordered_map<int32_t, std::unique_ptr<Record>>;

std::unique_ptr<Baseline> buildBaseline(int n) {
  std::unique_ptr<Baseline> m(new Baseline());
  for (int i = 1; i <= n; ++i) m->emplace(i, std::unique_ptr<Record>(new Record()));
  return m;
}

// ---- Create ----

void BM_Create(benchmark::State& state) {
  registerPlainNode();
  const int n = static_cast<int>(state.range(0));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::int64_t before = bench::heapBytesInUse();
    std::unique_ptr<BenchDomain> d(new BenchDomain());
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(d->create(kPlainType));
    bytes = bench::heapBytesInUse() - before;
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["bytes_per_node"] = static_cast<double>(bytes) / n;
  state.counters["node_size"] = sizeof(PlainNode);
}

void BM_CreateBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::int64_t before = bench::heapBytesInUse();
    std::unique_ptr<Baseline> m(new Baseline());
    for (int i = 1; i <= n; ++i) m->emplace(i, std::unique_ptr<Record>(new Record()));
    bytes = bench::heapBytesInUse() - before;
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["bytes_per_node"] = static_cast<double>(bytes) / n;
}

// ---- Find ----

void BM_Find(benchmark::State& state) {
  registerPlainNode();
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<BenchDomain> d = buildDomain(n);
  // Callers hold keys already; building them is not part of the lookup.
  std::vector<ApiKey> keys;
  for (int32_t k : shuffledKeys(n)) keys.emplace_back(k);
  for (auto _ : state) {
    for (ApiKey const& k : keys) benchmark::DoNotOptimize(d->domainKeyToNode(k));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// As a caller that holds only a proto key: the key is made for each lookup.
void BM_FindFreshKey(benchmark::State& state) {
  registerPlainNode();
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<BenchDomain> d = buildDomain(n);
  const std::vector<int32_t> keys = shuffledKeys(n);
  for (auto _ : state) {
    for (int32_t k : keys) benchmark::DoNotOptimize(d->domainKeyToNode(ApiKey(k)));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_FindInContainer(benchmark::State& state) {
  registerPlainNode();
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<BenchDomain> d = buildDomain(n);
  DbNodeContainer const& live = static_cast<DbDomain const&>(*d).header().nodeContainer();
  const std::vector<int32_t> keys = shuffledKeys(n);
  for (auto _ : state) {
    for (int32_t k : keys) benchmark::DoNotOptimize(live.findNode(k));
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_FindBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<Baseline> m = buildBaseline(n);
  const std::vector<int32_t> keys = shuffledKeys(n);
  for (auto _ : state) {
    for (int32_t k : keys) {
      auto it = m->find(k);
      benchmark::DoNotOptimize(it == m->end() ? nullptr : it->second.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The baseline reading the same held keys as BM_Find, so that both stream the same input.
void BM_FindBaselineHeldKeys(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<Baseline> m = buildBaseline(n);
  std::vector<ApiKey> keys;
  for (int32_t k : shuffledKeys(n)) keys.emplace_back(k);
  for (auto _ : state) {
    for (ApiKey const& k : keys) {
      auto it = m->find(k.begin()->value());
      benchmark::DoNotOptimize(it == m->end() ? nullptr : it->second.get());
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- Iterate ----

void BM_Iterate(benchmark::State& state) {
  registerPlainNode();
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<BenchDomain> d = buildDomain(n);
  for (auto _ : state) {
    DbNodeContainerIterator it(*d);
    while (it()) benchmark::DoNotOptimize(it.currentNode());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_IterateBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<Baseline> m = buildBaseline(n);
  for (auto _ : state) {
    for (auto& e : *m) benchmark::DoNotOptimize(e.second.get());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- Remove + restore ----

void BM_RemoveRestore(benchmark::State& state) {
  registerPlainNode();
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<BenchDomain> d = buildDomain(n);
  const std::vector<int32_t> keys = shuffledKeys(n);
  std::vector<DbNode*> nodes;
  nodes.reserve(keys.size());
  for (int32_t k : keys) nodes.push_back(d->domainKeyToNode(ApiKey(k)));
  for (auto _ : state) {
    for (DbNode* node : nodes) d->removeNode(node);
    for (DbNode* node : nodes) d->restoreRemovedNode(node);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_RemoveRestoreBaseline(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::unique_ptr<Baseline> live = buildBaseline(n);
  Baseline removed;
  const std::vector<int32_t> keys = shuffledKeys(n);
  for (auto _ : state) {
    for (int32_t k : keys) {
      auto it = live->find(k);
      removed.emplace(k, std::move(it->second));
      live->erase(it);
    }
    for (int32_t k : keys) {
      auto it = removed.find(k);
      live->emplace(k, std::move(it->second));
      removed.erase(it);
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Create)->Apply(sizes);
BENCHMARK(BM_CreateBaseline)->Apply(sizes);
BENCHMARK(BM_Find)->Apply(sizes);
BENCHMARK(BM_FindFreshKey)->Apply(sizes);
BENCHMARK(BM_FindInContainer)->Apply(sizes);
BENCHMARK(BM_FindBaseline)->Apply(sizes);
BENCHMARK(BM_FindBaselineHeldKeys)->Apply(sizes);
BENCHMARK(BM_Iterate)->Apply(sizes);
BENCHMARK(BM_IterateBaseline)->Apply(sizes);
BENCHMARK(BM_RemoveRestore)->Apply(sizes);
BENCHMARK(BM_RemoveRestoreBaseline)->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
