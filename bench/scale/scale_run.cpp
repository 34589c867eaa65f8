// scale_run: one model of N nodes (10 million unless told) through every phase a host takes it
// through, with the time and the peak resident memory of each phase:
//
//   generate  the reference host's synthetic plant (mdb gen's) and its two libraries
//   save      all three through their documents' backed-up storage access
//   destroy   every database closed
//   reopen    the plant read from its file, its libraries through its instances
//   check     every node of the reopened plant against what was generated: a digest over each
//             node's key, type, identifiers, own data and aspects, the node count, and every
//             identifier looked up in its map
//
// One pass, not a Google Benchmark: the run is long and its memory is the point. Each phase's
// peak is the resident set's high-water mark from the start of that phase (Linux: reset through
// /proc/self/clear_refs; elsewhere the process's peak so far). Run by scripts/scale.
//
//   scale_run [--nodes N] [--dir DIR] [--keep]
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/rw/vstream.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDomain.h"
#include "DbInstanceMgr.h"
#include "DbIo.h"
#include "DbIterator.h"
#include "DbNode.h"
#include "DbObj.h"
#include "DbObjAspect.h"
#include "host/HostActions.h"
#include "host/HostDocuments.h"
#include "host/HostInit.h"
#include "host/HostModel.h"

namespace {

// ---- memory ------------------------------------------------------------------------------

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 where there is none.
std::uint64_t statusBytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::strtoull(line.c_str() + n + 1, nullptr, 10) * 1024;
  }
  return 0;
}

// Hands free heap pages back and starts a new high-water mark.
void startPhase() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
  std::ofstream("/proc/self/clear_refs") << "5";
}

// ---- the digest --------------------------------------------------------------------------

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdULL;
  return h ^ (h >> 33);
}

// A virtual stream that folds every value written to it into a hash.
class HashStream final : public RWvostream {
 public:
  std::uint64_t h = 0;
  RWvostream& putI8(std::int8_t v) override { return put(static_cast<std::uint8_t>(v) | 0x100); }
  RWvostream& putU8(std::uint8_t v) override { return put(v | 0x200); }
  RWvostream& putI16(std::int16_t v) override { return put(static_cast<std::uint16_t>(v) | 0x30000); }
  RWvostream& putU16(std::uint16_t v) override { return put(v | 0x40000); }
  RWvostream& putI32(std::int32_t v) override { return put(static_cast<std::uint32_t>(v) ^ (5ULL << 40)); }
  RWvostream& putU32(std::uint32_t v) override { return put(v ^ (6ULL << 40)); }
  RWvostream& putI64(std::int64_t v) override { return put(static_cast<std::uint64_t>(v) ^ 7); }
  RWvostream& putU64(std::uint64_t v) override { return put(v ^ 8); }
  RWvostream& putBool(bool v) override { return put(v ? 0x901 : 0x900); }
  RWvostream& putF64(double v) override {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return put(bits ^ 10);
  }
  RWvostream& putBytes(const void* data, std::size_t n) override { return bytes(11, data, n); }
  RWvostream& putString(const char* s, std::size_t n) override { return bytes(12, s, n); }
  RWvostream& putWString(const std::uint16_t* s, std::size_t n) override {
    return bytes(13, s, 2 * n);
  }

 private:
  RWvostream& put(std::uint64_t v) {
    h = mix(h, v);
    return *this;
  }
  RWvostream& bytes(std::uint64_t tag, const void* data, std::size_t n) {
    h = mix(h, tag << 56 | n);
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = mix(h, p[i]);
    return *this;
  }
};

class AspectHash : public DbApplyToConstAspect {
 public:
  explicit AspectHash(HashStream& s) : s_(s) {}

 protected:
  void perform(DbObjAspect const& a) override {
    s_.putI32(static_cast<int>(a.type()));
    s_.putI32(static_cast<int>(a.secondaryType()));
    a.write(s_);
  }

 private:
  HashStream& s_;
};

struct Digest {
  std::uint64_t nodes = 0;
  std::uint64_t sum = 0;       // of every node's hash: the same whatever the order
  std::uint64_t idsFound = 0;  // identifiers found again through their map (check only)
  std::uint64_t idsMissing = 0;
};

std::uint64_t nodeHash(DbNode const& n) {
  HashStream s;
  for (ApiProtoKey p : n.key()) s.putI32(p.value());
  s.putI32(static_cast<int>(n.type()));
  ApiGlobalUniqueId::Bytes const& id = n.globalUniqueId().bytes();
  s.putBytes(id.data(), id.size());
  RWClassicCString const& rel = n.relStringId();
  s.putString(rel.data(), rel.length());
  n.write(s);
  if (auto const* obj = dynamic_cast<DbObj const*>(&n)) {
    AspectHash aspects(s);
    obj->applyToAspects(aspects);
  }
  return s.h;
}

// Every live node below `d`, through its instance managers; with `lookUp`, each identifier is
// looked up in the map it belongs to.
void digest(DbDomain& d, DbDatabase& db, bool lookUp, Digest& out) {
  std::unique_ptr<DbIterator> it(d.createIterator(nullptr));
  while (it->next()) {
    DbNode* n = it->curr();
    ++out.nodes;
    out.sum += nodeHash(*n);
    if (lookUp && !n->globalUniqueId().isNull()) {
      DbNode* found = nullptr;
      DbGlobalUniqueIdToNodeMap const& map =
          d.type() == DbNode::instanceManager ? static_cast<DbInstanceMgr&>(d).globalUniqueIdMap()
                                              : db.globalUniqueIdMap();
      if (map.getDbNodeById(n->globalUniqueId(), found) && found == n) ++out.idsFound;
      else ++out.idsMissing;
    }
    if (n->type() == DbNode::instanceManager) digest(static_cast<DbDomain&>(*n), db, lookUp, out);
  }
}

// ---- phases ------------------------------------------------------------------------------

struct Phase {
  const char* name;
  double seconds;
  std::uint64_t peak;  // bytes
  std::uint64_t rss;   // bytes, at the end
};

class Clock {
 public:
  Clock() : start_(std::chrono::steady_clock::now()) {}
  double seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

std::string mib(std::uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return buf;
}

int fail(std::string const& what) {
  std::fprintf(stderr, "scale_run: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t nodes = 10000000;
  std::string dir = "scale-run";
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--nodes=", 0) == 0) nodes = std::strtoull(a.c_str() + 8, nullptr, 10);
    else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
    else if (a == "--keep") keep = true;
    else return fail("usage: scale_run [--nodes=N] [--dir=DIR] [--keep]");
  }
  if (!os::isDirectory(dir) && !os::createDirectory(dir)) return fail("cannot make " + dir);

  hostInit();
  HostActionManager actions;
  HostSampleDocuments docs = hostSampleDocuments(dir);
  std::vector<Phase> phases;
  auto finish = [&](const char* name, Clock const& c) {
    phases.push_back({name, c.seconds(), statusBytes("VmHWM"), statusBytes("VmRSS")});
    std::fprintf(stderr, "%-9s %8.2f s  peak %s\n", name, phases.back().seconds,
                 mib(phases.back().peak).c_str());
  };

  Digest built, read;
  std::uint64_t fileBytes = 0;
  {
    std::vector<std::unique_ptr<DbDatabaseRef>> refs;
    startPhase();
    Clock gen;
    refs.push_back(dbCreateDatabase(docs.tooling));
    hostBuildTooling(refs.back()->database());
    refs.push_back(dbCreateDatabase(docs.resources));
    hostBuildResources(refs.back()->database(), docs.tooling);
    refs.push_back(dbCreateDatabase(docs.plant));
    DbDatabase& plant = refs.back()->database();
    hostGeneratePlant(plant, docs.resources, docs.tooling, nodes);
    finish("generate", gen);
    digest(plant, plant, false, built);

    startPhase();
    Clock save;
    for (auto& ref : refs) {
      DbIoResult r;
      if (!dbSaveDatabase(ref->database(), DbSaveOptions(), r)) return fail(r.text());
      if (&ref->database() == &plant) fileBytes = r.bytes;
    }
    finish("save", save);

    startPhase();
    Clock destroy;
    refs.clear();
    DbDatabaseMgr::the().clear();
    finish("destroy", destroy);
  }
  {
    startPhase();
    Clock reopen;
    DbIoResult r;
    std::unique_ptr<DbDatabaseRef> ref = dbOpenDatabase(docs.plant, DbLoadOptions(), r);
    if (!ref) return fail(r.text());
    finish("reopen", reopen);

    startPhase();
    Clock check;
    DbDatabase& plant = ref->database();
    digest(plant, plant, true, read);
    finish("check", check);
    ref.reset();
    DbDatabaseMgr::the().clear();
  }

  const bool same = built.nodes == read.nodes && built.sum == read.sum && read.idsMissing == 0;
  std::printf("model: %" PRIu64 " nodes below the plant's database (asked for %" PRIu64
              "), plant file %" PRIu64 " bytes (%.1f per node)\n",
              built.nodes, nodes, fileBytes,
              built.nodes ? static_cast<double>(fileBytes) / static_cast<double>(built.nodes) : 0.0);
  std::printf("| phase | time | peak memory | per node | resident after |\n|---|---:|---:|---:|---:|\n");
  for (Phase const& p : phases) {
    std::printf("| %s | %.2f s | %s | %.0f B | %s |\n", p.name, p.seconds, mib(p.peak).c_str(),
                built.nodes ? static_cast<double>(p.peak) / static_cast<double>(built.nodes) : 0.0,
                mib(p.rss).c_str());
  }
  std::printf("check: %" PRIu64 " nodes read of %" PRIu64 ", digest %s, %" PRIu64
              " identifiers found again, %" PRIu64 " missing: %s\n",
              read.nodes, built.nodes, built.sum == read.sum ? "equal" : "DIFFERENT",
              read.idsFound, read.idsMissing, same ? "ok" : "FAILED");
  if (!keep) {
    os::deleteFile(dbMainFilePath(docs.plant));
    os::deleteFile(dbMainFilePath(docs.resources));
    os::deleteFile(dbMainFilePath(docs.tooling));
  }
  return same ? 0 : 1;
}
