// Saving and loading a database of 1 M objects through the backed-up file access, beside plain
// copies of a file of the same size in the same program.
//
// A save is what a host does: its writer writes the database through an indexed file on the
// access's output buffer (the "<file>.tmp" backup), then useFileBackup flushes, syncs and
// closes the backup, renames it over the file and syncs the directory. A load reads it back
// through the access's input buffer into an empty database. The copies move the same bytes
// with os::copyFile, and with read + write + sync through os::File. Every case counts the
// file's bytes, so the bytes_per_second columns compare directly; the in-memory write and read
// of the same database show what the serialisation itself costs.
//
// Targets: save >= 40% of the copy's bytes per second (the save's sync included), load >= 50%.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/os/Env.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbInit.h"
#include "DbNodeFactory.h"
#include "DbObj.h"
#include "BenchDocuments.h"
#include "BenchIds.h"
#include "BenchStore.h"

namespace {

constexpr int kNodes = 1000000;
constexpr DbNode::Type kNodeType = static_cast<DbNode::Type>(6);

using bench::BenchDocument;

class BenchNode : public DbObj {
 public:
  DbNode::Type type() const override { return kNodeType; }
  bool isDbObj() const override { return true; }
};

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  dbInit();
  RTObjAllocator<ApiDocument, BenchDocument> docs(ApiDocument::pathDocType);
  RTObjAllocator<DbNode, BenchNode> nodes(kNodeType);
}

// A database of its own document; Fill gives it kNodes objects with both identifiers.
struct Model {
  Model() {
    RegisterClasses();
    ref.reset(new DbDatabaseRef(ApiDocumentRef(new BenchDocument(next++)), DbDatabaseMgr::the(),
                                nullptr));
  }
  DbDatabase& db() { return ref->database(); }
  void Fill() {
    for (int k = 0; k < kNodes; ++k) {
      DbNode* n = db().create(kNodeType);
      bench::giveGlobalUniqueId(*n, ApiGlobalUniqueId::generate());
      bench::giveRelStringId(*n, "n" + std::to_string(k));
    }
  }

  static int next;
  std::unique_ptr<DbDatabaseRef> ref;
};
int Model::next = 1;

// A scratch directory of this program, removed at exit with the files the cases leave.
struct Scratch {
  Scratch() {
    dir = os::getEnv("TMPDIR", "/tmp") + "/modeldb-access-bench-" + std::to_string(os::nowNanos());
    os::createDirectory(dir);
  }
  ~Scratch() {
    for (const char* leaf : {"/cell.gm", "/cell.gm.tmp", "/copy.gm", "/copy2.gm"})
      os::deleteFile(dir + leaf);
    os::removeDirectory(dir);
  }
  std::string dir;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

std::string Base() { return scratch().dir + "/cell"; }
std::string File() { return Base() + ".gm"; }

std::unique_ptr<DbBackedUpExternalBufferAccess> Access() {
  bench::BenchPathDocument doc(Base());
  RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::gmFile);
  auto* backedUp = dynamic_cast<DbBackedUpExternalBufferAccess*>(access.get());
  if (backedUp) access.release();
  return std::unique_ptr<DbBackedUpExternalBufferAccess>(backedUp);
}

bool Save(DbDatabase const& db) {
  auto access = Access();
  std::basic_streambuf<char>* sb = access ? access->outputBuffer() : nullptr;
  if (!sb) return false;
  bool ok;
  {
    IdxOFile file(sb, IdxFile::portableBinary, "save");
    ok = bench::writeDatabase(db, file);
    ok = file.close() && ok;
  }
  if (!ok) {
    access->removeFileBackup();
    return false;
  }
  return access->useFileBackup();
}

bool Load(DbDatabase& into) {
  auto access = Access();
  std::basic_streambuf<char>* sb = access ? access->inputBuffer() : nullptr;
  if (!sb) return false;
  IdxIFile file(sb, "load");
  return bench::readDatabase(into, file) && into.numOfNodes() == static_cast<std::size_t>(kNodes);
}

// The saved database, made once; its size in bytes.
std::int64_t SavedFile() {
  static std::int64_t size = -1;
  if (size < 0) {
    Model m;
    m.Fill();
    bench::StoreActions actions;
    if (!Save(m.db())) return -1;
    std::unique_ptr<os::File> f = os::File::open(File(), os::File::kRead);
    size = f ? f->size() : -1;
  }
  return size;
}

void CountBytes(benchmark::State& state, std::int64_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_SaveBackedUp(benchmark::State& state) {
  Model m;
  m.Fill();
  bench::StoreActions actions;
  for (auto _ : state) {
    if (!Save(m.db())) state.SkipWithError("save failed");
  }
  CountBytes(state, SavedFile());
}
BENCHMARK(BM_SaveBackedUp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadBackedUp(benchmark::State& state) {
  const std::int64_t bytes = SavedFile();
  Model into;
  bench::StoreActions actions;
  for (auto _ : state) {
    state.PauseTiming();
    into.db().reset();  // destroying the last load's nodes is not part of loading
    state.ResumeTiming();
    if (!Load(into.db())) state.SkipWithError("load failed");
  }
  CountBytes(state, bytes);
}
BENCHMARK(BM_LoadBackedUp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the operating system's copy of a file of the same size.
void BM_CopyFile(benchmark::State& state) {
  const std::int64_t bytes = SavedFile();
  const std::string to = scratch().dir + "/copy.gm";
  for (auto _ : state) {
    if (!os::copyFile(File(), to, true)) state.SkipWithError("copy failed");
  }
  CountBytes(state, bytes);
}
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy by reading and writing blocks, with the sync a save makes.
void BM_CopyReadWriteSync(benchmark::State& state) {
  const std::int64_t bytes = SavedFile();
  const std::string to = scratch().dir + "/copy2.gm";
  std::vector<char> block(1 << 16);
  for (auto _ : state) {
    std::unique_ptr<os::File> in = os::File::open(File(), os::File::kRead);
    std::unique_ptr<os::File> out = os::File::open(to, os::File::kWriteTruncate);
    bool ok = in && out;
    std::size_t got = 0;
    while (ok && in->read(block.data(), block.size(), &got) && got > 0)
      ok = out->write(block.data(), got);
    ok = ok && out->sync() && out->close();
    if (!ok) state.SkipWithError("copy failed");
  }
  CountBytes(state, bytes);
}
BENCHMARK(BM_CopyReadWriteSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the serialisation alone costs: the same database written to and read from memory.
void BM_WriteMemory(benchmark::State& state) {
  Model m;
  m.Fill();
  bench::StoreActions actions;
  IdxBuf buf(64);
  for (auto _ : state) {
    buf.resetAsOutputStreamBuf();
    IdxOFile f(&buf);
    if (!bench::writeDatabase(m.db(), f) || !f.close()) state.SkipWithError("write failed");
  }
  CountBytes(state, static_cast<std::int64_t>(buf.size()));
}
BENCHMARK(BM_WriteMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadMemory(benchmark::State& state) {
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
    into.db().reset();
    state.ResumeTiming();
    buf.resetAsInputStreamBuf();
    IdxIFile f(&buf);
    if (!bench::readDatabase(into.db(), f) || into.db().numOfNodes() != kNodes)
      state.SkipWithError("read failed");
  }
  CountBytes(state, static_cast<std::int64_t>(buf.size()));
}
BENCHMARK(BM_ReadMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
