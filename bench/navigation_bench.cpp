// Navigation and whole-database I/O at one million nodes.
//
// Iteration: a database's iterator under a type filter that passes half of its 1 M nodes,
// beside walks of a std::vector holding the same node pointers (with the same filter, and
// with the type test inlined). Target: the iterator within 3x of the vector walk.
//
// Database I/O: a database of 1 M objects, each with a global unique id and an 8-character
// relative string id, written and read whole by a host-like reader and writer (type and key
// with writeTypeAndKey, the node with its derived commands, the domain header), through an
// IdxBuf and through a file. Beside them, baselines that move the same values (type, key,
// identifier, string: 36 bytes a node) with memcpy, and with plain os::File writes and reads,
// as the indexed-file benchmark's baselines do. Every I/O benchmark counts those 36 bytes a
// node, so the bytes_per_second columns compare directly. Target: at least 30% of the
// baseline's rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbIterator.h"
#include "DbNodeFactory.h"
#include "DbNodeFilter.h"
#include "DbObj.h"
#include "BenchDocuments.h"
#include "BenchIds.h"
#include "BenchStore.h"

namespace {

constexpr int kNodes = 1000000;
constexpr DbNode::Type kKept = static_cast<DbNode::Type>(6);
constexpr DbNode::Type kSkipped = static_cast<DbNode::Type>(5);
constexpr std::size_t kRelIdLen = 8;
// type (4) + key (count 4, one component 4) + identifier (16) + string (8)
constexpr std::size_t kValueBytes = 4 + 8 + ApiGlobalUniqueId::kSize + kRelIdLen;

using bench::BenchDocument;

template <int T>
class BenchNode : public DbObj {
 public:
  DbNode::Type type() const override { return static_cast<DbNode::Type>(T); }
  bool isDbObj() const override { return true; }
};

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  RTObjAllocator<ApiDocument, BenchDocument> docs(ApiDocument::pathDocType);
  RTObjAllocator<DbNode, BenchNode<5>> skipped(5);
  RTObjAllocator<DbNode, BenchNode<6>> kept(6);
}

std::string RelId(int k) {
  std::string s = std::to_string(k);
  s.insert(0, kRelIdLen - std::min(kRelIdLen, s.size()), 'n');
  return s;
}

// A database of kNodes objects, alternating the two types, each with both identifiers.
struct Model {
  Model() {
    RegisterClasses();
    ref.reset(new DbDatabaseRef(ApiDocumentRef(new BenchDocument(next++)), DbDatabaseMgr::the(),
                                nullptr));
  }
  ~Model() { ref.reset(); }
  DbDatabase& db() { return ref->database(); }

  void Fill() {
    for (int k = 0; k < kNodes; ++k) {
      DbNode* n = db().create(k % 2 ? kKept : kSkipped);
      bench::giveGlobalUniqueId(*n, ApiGlobalUniqueId::generate());
      bench::giveRelStringId(*n, RelId(k));
      nodes.push_back(n);
    }
  }

  static int next;
  std::unique_ptr<DbDatabaseRef> ref;
  std::vector<DbNode*> nodes;
};
int Model::next = 1;

// ---- iteration ----

void BM_IterateDatabaseTypeFilter(benchmark::State& state) {
  Model m;
  m.Fill();
  DbTypeFilter filter(false);
  filter.setTypeOn(kKept);
  std::unique_ptr<DbIterator> it(m.db().createIterator(&filter));
  for (auto _ : state) {
    it->reset();
    std::size_t n = 0;
    while (it->next()) ++n;
    benchmark::DoNotOptimize(n);
    if (n != kNodes / 2) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes);
}
BENCHMARK(BM_IterateDatabaseTypeFilter)->Unit(benchmark::kMillisecond);

void BM_IterateVectorSameFilter(benchmark::State& state) {
  Model m;
  m.Fill();
  DbTypeFilter filter(false);
  filter.setTypeOn(kKept);
  DbNodeFilter const* f = &filter;
  for (auto _ : state) {
    std::size_t n = 0;
    for (DbNode* node : m.nodes)
      if (f->apply(node)) ++n;
    benchmark::DoNotOptimize(n);
    if (n != kNodes / 2) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes);
}
BENCHMARK(BM_IterateVectorSameFilter)->Unit(benchmark::kMillisecond);

void BM_IterateVectorInlineType(benchmark::State& state) {
  Model m;
  m.Fill();
  for (auto _ : state) {
    std::size_t n = 0;
    for (DbNode* node : m.nodes)
      if (node->type() == kKept) ++n;
    benchmark::DoNotOptimize(n);
    if (n != kNodes / 2) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes);
}
BENCHMARK(BM_IterateVectorInlineType)->Unit(benchmark::kMillisecond);

// ---- database I/O ----

void Count(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes *
                          static_cast<std::int64_t>(kValueBytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kNodes);
}

std::string TempPath(const char* leaf) {
  return (std::filesystem::temp_directory_path() / leaf).string();
}

void BM_DatabaseWriteMemory(benchmark::State& state) {
  Model m;
  m.Fill();
  bench::StoreActions actions;
  IdxBuf buf(64);
  for (auto _ : state) {
    buf.resetAsOutputStreamBuf();
    IdxOFile f(&buf);
    if (!bench::writeDatabase(m.db(), f) || !f.close()) state.SkipWithError("write failed");
  }
  state.counters["file_bytes"] = static_cast<double>(buf.size());
  Count(state);
}
BENCHMARK(BM_DatabaseWriteMemory)->Unit(benchmark::kMillisecond);

void BM_DatabaseReadMemory(benchmark::State& state) {
  Model from;
  from.Fill();
  bench::StoreActions actions;
  IdxBuf buf(64);
  {
    IdxOFile f(&buf);
    bench::writeDatabase(from.db(), f);
    f.close();
  }
  Model into;
  for (auto _ : state) {
    state.PauseTiming();
    into.db().reset();  // destroying the last read's nodes is not part of reading
    state.ResumeTiming();
    buf.resetAsInputStreamBuf();
    IdxIFile f(&buf);
    if (!bench::readDatabase(into.db(), f) || into.db().numOfNodes() != kNodes)
      state.SkipWithError("read failed");
  }
  Count(state);
}
BENCHMARK(BM_DatabaseReadMemory)->Unit(benchmark::kMillisecond);

void BM_DatabaseWriteFile(benchmark::State& state) {
  Model m;
  m.Fill();
  bench::StoreActions actions;
  const std::string path = TempPath("modeldb-navigation-bench.idx");
  for (auto _ : state) {
    IdxOFile f(path);
    if (!bench::writeDatabase(m.db(), f) || !f.close()) state.SkipWithError("write failed");
  }
  std::filesystem::remove(path);
  Count(state);
}
BENCHMARK(BM_DatabaseWriteFile)->Unit(benchmark::kMillisecond);

void BM_DatabaseReadFile(benchmark::State& state) {
  bench::StoreActions actions;
  const std::string path = TempPath("modeldb-navigation-bench-read.idx");
  {
    Model from;
    from.Fill();
    IdxOFile f(path);
    bench::writeDatabase(from.db(), f);
    f.close();
  }
  Model into;
  for (auto _ : state) {
    state.PauseTiming();
    into.db().reset();
    state.ResumeTiming();
    IdxIFile f(path);
    if (!bench::readDatabase(into.db(), f) || into.db().numOfNodes() != kNodes)
      state.SkipWithError("read failed");
  }
  std::filesystem::remove(path);
  Count(state);
}
BENCHMARK(BM_DatabaseReadFile)->Unit(benchmark::kMillisecond);

// ---- baselines: the same values, copied field by field with no format at all ----

struct RawNode {
  std::int32_t type;
  std::uint32_t keyLength;
  std::int32_t key;
  ApiGlobalUniqueId::Bytes id;
  std::string relId;
};

std::vector<RawNode> RawNodes() {
  std::vector<RawNode> nodes(kNodes);
  for (int k = 0; k < kNodes; ++k) {
    RawNode& n = nodes[static_cast<std::size_t>(k)];
    n.type = k % 2 ? kKept : kSkipped;
    n.keyLength = 1;
    n.key = k + 1;
    n.id = ApiGlobalUniqueId::generate().bytes();
    n.relId = RelId(k);
  }
  return nodes;
}

void RawWrite(std::vector<RawNode> const& nodes, std::vector<char>& out) {
  out.resize(nodes.size() * kValueBytes);
  char* p = out.data();
  for (RawNode const& n : nodes) {
    std::memcpy(p, &n.type, 4);
    std::memcpy(p + 4, &n.keyLength, 4);
    std::memcpy(p + 8, &n.key, 4);
    std::memcpy(p + 12, n.id.data(), n.id.size());
    std::memcpy(p + 12 + n.id.size(), n.relId.data(), kRelIdLen);
    p += kValueBytes;
  }
}

bool RawRead(char const* p, std::size_t size, std::vector<RawNode>& nodes) {
  if (size != kNodes * kValueBytes) return false;
  nodes.resize(kNodes);
  for (RawNode& n : nodes) {
    std::memcpy(&n.type, p, 4);
    std::memcpy(&n.keyLength, p + 4, 4);
    std::memcpy(&n.key, p + 8, 4);
    std::memcpy(n.id.data(), p + 12, n.id.size());
    n.relId.assign(p + 12 + n.id.size(), kRelIdLen);
    p += kValueBytes;
  }
  return true;
}

void BM_RawWriteMemory(benchmark::State& state) {
  const std::vector<RawNode> nodes = RawNodes();
  std::vector<char> out;
  for (auto _ : state) {
    RawWrite(nodes, out);
    benchmark::DoNotOptimize(out.data());
  }
  Count(state);
}
BENCHMARK(BM_RawWriteMemory)->Unit(benchmark::kMillisecond);

void BM_RawReadMemory(benchmark::State& state) {
  std::vector<char> in;
  RawWrite(RawNodes(), in);
  std::vector<RawNode> nodes;
  for (auto _ : state) {
    if (!RawRead(in.data(), in.size(), nodes)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(nodes.data());
  }
  Count(state);
}
BENCHMARK(BM_RawReadMemory)->Unit(benchmark::kMillisecond);

void BM_RawWriteFile(benchmark::State& state) {
  const std::vector<RawNode> nodes = RawNodes();
  const std::string path = TempPath("modeldb-navigation-bench.raw");
  std::vector<char> out;
  for (auto _ : state) {
    RawWrite(nodes, out);
    std::unique_ptr<os::File> f = os::File::open(path, os::File::kWriteTruncate);
    bool ok = f != nullptr;
    for (std::size_t off = 0; ok && off < out.size(); off += 64 * 1024)
      ok = f->write(out.data() + off, std::min<std::size_t>(64 * 1024, out.size() - off));
    if (!ok || !f->close()) state.SkipWithError("write failed");
  }
  std::filesystem::remove(path);
  Count(state);
}
BENCHMARK(BM_RawWriteFile)->Unit(benchmark::kMillisecond);

void BM_RawReadFile(benchmark::State& state) {
  const std::string path = TempPath("modeldb-navigation-bench-read.raw");
  {
    std::vector<char> out;
    RawWrite(RawNodes(), out);
    std::unique_ptr<os::File> f = os::File::open(path, os::File::kWriteTruncate);
    if (f) {
      f->write(out.data(), out.size());
      f->close();
    }
  }
  std::vector<RawNode> nodes;
  for (auto _ : state) {
    std::string in;
    if (!os::readFile(path, in) || !RawRead(in.data(), in.size(), nodes))
      state.SkipWithError("read failed");
  }
  std::filesystem::remove(path);
  Count(state);
}
BENCHMARK(BM_RawReadFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
