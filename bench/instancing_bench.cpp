// Instancing against copying: one 10 000-node prototype instantiated under 1 000 instance
// managers, beside 1 000 deep copies of the same prototype (a database per copy holding the
// same nodes under the same keys). Reports time and the heap bytes each layout keeps alive;
// instancing should keep at least ten times less.
//
// Heap bytes are counted by the replaced global allocation functions of this program
// (HeapCount.h), so they cover the library's allocations too.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocument.h"
#include "DbDomain.h"
#include "DbIdxBufList.h"
#include "DbInit.h"
#include "DbInstanceMgr.h"
#include "DbNodeFactory.h"
#include "DbObj.h"
#include "HeapCount.h"

// ------------------------------------------------------------------ the model

namespace {

constexpr int kPrototypeNodes = 10000;
constexpr int kInstances = 1000;

class BenchNode : public DbObj {
 public:
  DbNode::Type type() const override { return static_cast<DbNode::Type>(4); }
  bool isDbObj() const override { return true; }
};

void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  dbInit();
  RTObjAllocator<DbNode, DbInstanceMgr> instanceMgrs(DbNode::instanceManager);
  RTObjAllocator<DbNode, BenchNode> nodes(4);
}

// An in-memory document over a list of its own; the list must outlive the document's database.
struct MemoryDoc {
  DbIdxBufList files;
  ApiDocumentRef doc{new DbInMemoryDocument(&files)};
};

// The prototype: 10 000 nodes, open for the life of the program.
struct Prototype {
  MemoryDoc memory;
  std::unique_ptr<DbDatabaseRef> ref;
  long long bytes = 0;

  Prototype() {
    registerClasses();
    const long long before = bench::heapBytesInUse();
    ref.reset(new DbDatabaseRef(memory.doc, DbDatabaseMgr::the(), nullptr));
    for (int i = 0; i < kPrototypeNodes; ++i) ref->database().create(static_cast<DbNode::Type>(4));
    bytes = bench::heapBytesInUse() - before;
  }
};

Prototype& prototype() {
  static Prototype* p = new Prototype();  // kept to the end: instances refer to it
  return *p;
}

// What the two layouts kept alive, for the summary.
long long instancingBytes = 0;
long long copyingBytes = 0;

void BM_InstantiatePrototype(benchmark::State& state) {
  Prototype& proto = prototype();
  const int instances = static_cast<int>(state.range(0));
  long long kept = 0;
  for (auto _ : state) {
    MemoryDoc hostDoc;
    const long long before = bench::heapBytesInUse();
    auto host = std::make_unique<DbDatabaseRef>(hostDoc.doc, DbDatabaseMgr::the(), nullptr);
    for (int i = 0; i < instances; ++i) {
      auto* instance = static_cast<DbInstanceMgr*>(host->database().create(DbNode::instanceManager));
      instance->setSourceDatabase(proto.memory.doc);
    }
    kept = bench::heapBytesInUse() - before;
    state.PauseTiming();
    host.reset();
    state.ResumeTiming();
  }
  instancingBytes = kept;
  state.counters["prototype_MB"] = static_cast<double>(proto.bytes) / 1e6;
  state.counters["kept_MB"] = static_cast<double>(kept) / 1e6;
  state.counters["bytes_per_instance"] = static_cast<double>(kept) / instances;
}
BENCHMARK(BM_InstantiatePrototype)->Arg(kInstances)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeepCopyPrototype(benchmark::State& state) {
  Prototype& proto = prototype();
  const int copies = static_cast<int>(state.range(0));
  long long kept = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<MemoryDoc>> docs;
    std::vector<std::unique_ptr<DbDatabaseRef>> refs;
    docs.reserve(static_cast<std::size_t>(copies));
    refs.reserve(static_cast<std::size_t>(copies));
    const long long before = bench::heapBytesInUse();
    for (int c = 0; c < copies; ++c) {
      docs.push_back(std::make_unique<MemoryDoc>());
      refs.push_back(std::make_unique<DbDatabaseRef>(docs.back()->doc, DbDatabaseMgr::the(), nullptr));
      DbDatabase& copy = refs.back()->database();
      DbNodeContainerIterator it(proto.ref->database());
      while (it()) {
        DbNode* original = it.currentNode();
        DbNode* node = copy.create(original->type(), original->key());
        if (node) node->copy(*original);
      }
    }
    kept = bench::heapBytesInUse() - before;
    state.PauseTiming();
    refs.clear();
    docs.clear();
    state.ResumeTiming();
  }
  copyingBytes = kept;
  state.counters["kept_MB"] = static_cast<double>(kept) / 1e6;
  state.counters["bytes_per_copy"] = static_cast<double>(kept) / copies;
}
BENCHMARK(BM_DeepCopyPrototype)->Arg(kInstances)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (instancingBytes > 0 && copyingBytes > 0) {
    std::printf("memory: %lld bytes for %d instances, %lld bytes for %d copies: %.1fx less\n",
                instancingBytes, kInstances, copyingBytes, kInstances,
                static_cast<double>(copyingBytes) / static_cast<double>(instancingBytes));
  }
  return 0;
}
