// Giving new nodes their global unique identifiers: through the identifier's stored form (every
// identifier written into an in-memory indexed file and read back by the derived command, the
// only way a host had before the direct setter) against DbNode::assignGlobalUniqueId. Both leave
// the node in its database's identifier map. Per node, 100 k nodes in one database.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbIOCommands.h"
#include "DbNode.h"
#include "BenchDocuments.h"
#include "host/HostInit.h"
#include "host/HostTypes.h"

namespace {

constexpr int kNodes = 100000;

// A database of `kNodes` frames without identifiers, and the identifiers to give them.
struct Model {
  Model() : ref(ApiDocumentRef(new bench::BenchDocument(7)), DbDatabaseMgr::the(), nullptr) {
    for (int i = 0; i < kNodes; ++i) {
      nodes.push_back(ref.database().create(kHostFrameType));
      ids.push_back(ApiGlobalUniqueId::generate());
    }
  }
  ~Model() { ref.database().reset(); }
  DbDatabaseRef ref;
  std::vector<DbNode*> nodes;
  std::vector<ApiGlobalUniqueId> ids;
};

void assignThroughStoredForm(Model& m) {
  IdxBuf buf(64);
  {
    IdxOFile out(&buf, IdxFile::portableBinary, "identifiers");
    for (ApiGlobalUniqueId& id : m.ids) out << IdxSpecificObject<ApiGlobalUniqueId>(id);
    out.close();
  }
  buf.resetAsInputStreamBuf();
  IdxIFile in(&buf, "identifiers");
  DbNodeGlobalUniqueIdIOCommand command;
  for (DbNode* n : m.nodes) command.readData(*n, 1, in);
}

void assignDirectly(Model& m) {
  for (std::size_t i = 0; i < m.nodes.size(); ++i) m.nodes[i]->assignGlobalUniqueId(m.ids[i]);
}

template <void (*Assign)(Model&)>
void BM_AssignIds(benchmark::State& state) {
  hostInit();
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<Model>();
    state.ResumeTiming();
    Assign(*m);
    state.PauseTiming();
    if (m->ref.database().globalUniqueIdMap().entries() != static_cast<std::size_t>(kNodes))
      state.SkipWithError("not every node entered the map");
    m.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

BENCHMARK_TEMPLATE(BM_AssignIds, assignThroughStoredForm)->Name("AssignIds/stored_form")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AssignIds, assignDirectly)->Name("AssignIds/direct")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
