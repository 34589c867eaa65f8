// modeldb side by side with an established peer (OCAF) and a plain-container ceiling, on the
// same records in one process run. Every repetition takes each system in turn through one life
// cycle of a model: create, find N random keys, iterate and sum, save to a file, destroy, reopen
// the file (and release it again). The systems take turns within each repetition, the first
// place rotating from one repetition to the next, so that a change in the machine's load falls
// on all three alike.
//
// Benchmarks are named "<phase>/<system>/<N>"; each registration is one repetition and reports
// the time of one pass with the counter "items" (records, or lookups, one pass handles) and
// "rep" (its repetition). Create also reports "bytes_per_record" (resident-set growth over
// create), save "file_bytes", reopen "peak_bytes_per_record" (the resident set's peak during
// reopen above where it started). scripts/bench turns the JSON output into
// docs/performance.md: medians and best over the repetitions.
//
// Own options (before Google Benchmark's): --peers_sizes=10000,100000,1000000
// --peers_reps=<repetitions for every size> --peers_dir=<folder for the files> (default: a
// fresh folder under $TMPDIR or /tmp, removed at the end) --peers_checked_ids (modeldb gives
// identifiers with the setter that looks each one up at once).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <modeldb/platform/os/Env.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Fs.h>

#include "PeerSystem.h"

namespace peers {

// ------------------------------------------------------------------------------ workload

Workload::Workload(int size) : n(size) {
  std::mt19937_64 rng(0x6d6f64656c6462ull ^ static_cast<std::uint64_t>(size));
  inputs.resize(static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) {
    Input& in = inputs[static_cast<std::size_t>(k - 1)];
    in.key = k;
    in.number = static_cast<std::int32_t>(rng() % 1000000);
    const std::string text = "record-" + std::to_string(k);
    in.name.assign(text.begin(), text.end());
    const std::uint64_t a = rng(), b = rng();
    std::memcpy(in.id.data(), &a, 8);
    std::memcpy(in.id.data() + 8, &b, 8);
    // A version-4 layout, as generated identifiers have: never null, and the first 32-bit
    // word stays fully random.
    in.id[6] = static_cast<std::uint8_t>((in.id[6] & 0x0f) | 0x40);
    in.id[8] = static_cast<std::uint8_t>((in.id[8] & 0x3f) | 0x80);
    numberSum += in.number;
  }
  std::uniform_int_distribution<std::int32_t> pick(1, n);
  keys.resize(static_cast<std::size_t>(n));
  for (auto& key : keys) key = pick(rng);
}

std::int64_t Workload::lookupSum(std::size_t count) const {
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i)
    sum += inputs[static_cast<std::size_t>(keys[i] - 1)].number;
  return sum;
}

namespace {

// ------------------------------------------------------------------------------ process

// A size in bytes from /proc/self/status ("VmRSS": the resident set, "VmHWM": its peak), or
// 0 where the system does not say.
std::int64_t statusBytes(char const* field) {
  std::string status;
  if (!os::readFile("/proc/self/status", status)) return 0;
  const std::string key = std::string("\n") + field + ":";
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return 0;
  return std::strtoll(status.c_str() + at + key.size(), nullptr, 10) * 1024;
}

std::int64_t residentBytes() { return statusBytes("VmRSS"); }

// Starts the resident set's peak over from the current resident set; false where the system
// cannot (the peak is then not reported).
bool resetPeakResident() {
  std::unique_ptr<os::File> f = os::File::open("/proc/self/clear_refs", os::File::kWriteTruncate);
  return f && f->write("5", 1) && f->close();
}

// Hands free heap pages back to the system, so that the resident set counts what is held.
void trimHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::int64_t fileSize(std::string const& path) {
  std::unique_ptr<os::File> f = os::File::open(path, os::File::kRead);
  return f ? f->size() : -1;
}

// ------------------------------------------------------------------------------ harness

struct Options {
  std::vector<int> sizes{10000, 100000, 1000000};
  int reps = 0;  // 0: by size
  std::string dir;
  bool checkedIds = false;
};

// Everything the benchmarks share: the systems, the workload of the size being measured, and
// which system holds a model of which size (only one model is held at any time).
class Harness {
 public:
  Harness(std::string dir, bool checkedIds) : dir_(std::move(dir)) {
    systems_.push_back(makeModeldb(checkedIds));
    systems_.push_back(makeOcaf());
    systems_.push_back(makeCeiling());
  }
  ~Harness() { releaseHeld(); }

  std::vector<std::unique_ptr<System>>& systems() { return systems_; }

  Workload const& workload(int n) {
    if (!workload_ || workload_->n != n) {
      workload_.reset();
      workload_ = std::make_unique<Workload>(n);
    }
    return *workload_;
  }

  // Drops the model any system holds.
  void releaseHeld() {
    for (auto& s : systems_) s->destroy();
    heldBy_ = nullptr;
  }

  // Makes `sys` hold the model of size n, built untimed when it does not yet (a phase run on
  // its own, through a filter).
  bool ensureHeld(System& sys, int n) {
    if (heldBy_ == &sys && heldSize_ == n && sys.holdsModel()) return true;
    releaseHeld();
    if (!sys.create(workload(n))) return false;
    held(sys, n);
    return true;
  }
  // `sys` now holds the model of size n (and no other system holds one).
  void held(System& sys, int n) {
    heldBy_ = &sys;
    heldSize_ = n;
  }

  std::string path(System const& sys, int n) const {
    return dir_ + "/" + sys.name() + "-" + std::to_string(n) + sys.fileExtension();
  }
  std::vector<std::string> const& paths() const { return written_; }
  void wrote(std::string const& p) {
    if (std::find(written_.begin(), written_.end(), p) == written_.end()) written_.push_back(p);
  }

 private:
  std::string dir_;
  std::vector<std::unique_ptr<System>> systems_;
  std::unique_ptr<Workload> workload_;
  System* heldBy_ = nullptr;
  int heldSize_ = 0;
  std::vector<std::string> written_;
};

Harness* harness = nullptr;

bool failed(benchmark::State& state, System const& sys, char const* what) {
  state.SkipWithError((std::string(sys.name()) + ": " + what + ": " + sys.error()).c_str());
  return true;
}

// What one registration measures: a phase of one system's life cycle at one size, in one
// repetition.
struct Run {
  System* sys;
  int n;
  int rep;
};

void BM_Create(benchmark::State& state, Run run) {
  System* sys = run.sys;
  Workload const& w = harness->workload(run.n);
  double bytesPerRecord = 0;
  for (auto _ : state) {
    harness->releaseHeld();
    trimHeap();
    const std::int64_t before = residentBytes();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = sys->create(w);
    state.SetIterationTime(secondsSince(t0));
    if (!ok && failed(state, *sys, "create")) break;
    harness->held(*sys, run.n);
    trimHeap();
    bytesPerRecord = static_cast<double>(residentBytes() - before) / run.n;
  }
  state.counters["items"] = run.n;
  state.counters["rep"] = run.rep;
  state.counters["bytes_per_record"] = bytesPerRecord;
}

void BM_Find(benchmark::State& state, Run run) {
  System* sys = run.sys;
  Workload const& w = harness->workload(run.n);
  if (!harness->ensureHeld(*sys, run.n)) {
    failed(state, *sys, "create");
    return;
  }
  const std::size_t count = sys->lookups(w);
  const std::int64_t expected = w.lookupSum(count);
  for (auto _ : state) {
    std::int64_t sum = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = sys->find(w.keys, count, sum);
    state.SetIterationTime(secondsSince(t0));
    benchmark::DoNotOptimize(sum);
    if (!ok && failed(state, *sys, "find")) break;
    if (sum != expected) {
      state.SkipWithError("find added up the wrong numbers");
      break;
    }
  }
  state.counters["items"] = static_cast<double>(count);
  state.counters["rep"] = run.rep;
}

void BM_Iterate(benchmark::State& state, Run run) {
  System* sys = run.sys;
  Workload const& w = harness->workload(run.n);
  if (!harness->ensureHeld(*sys, run.n)) {
    failed(state, *sys, "create");
    return;
  }
  for (auto _ : state) {
    std::int64_t sum = 0, records = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = sys->iterate(sum, records);
    state.SetIterationTime(secondsSince(t0));
    benchmark::DoNotOptimize(sum);
    if (!ok && failed(state, *sys, "iterate")) break;
    if (sum != w.numberSum || records != run.n) {
      state.SkipWithError("iterate visited the wrong records");
      break;
    }
  }
  state.counters["items"] = run.n;
  state.counters["rep"] = run.rep;
}

void BM_Save(benchmark::State& state, Run run) {
  System* sys = run.sys;
  if (!harness->ensureHeld(*sys, run.n)) {
    failed(state, *sys, "create");
    return;
  }
  const std::string path = harness->path(*sys, run.n);
  for (auto _ : state) {
    // Every pass writes a new file: overwriting the last one would charge its truncation
    // (the page cache letting go of it) to whichever save comes next.
    os::deleteFile(path);
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = sys->save(path);
    state.SetIterationTime(secondsSince(t0));
    if (!ok && failed(state, *sys, "save")) break;
  }
  harness->wrote(path);
  state.counters["items"] = run.n;
  state.counters["rep"] = run.rep;
  state.counters["file_bytes"] = static_cast<double>(fileSize(path));
}

void BM_Destroy(benchmark::State& state, Run run) {
  System* sys = run.sys;
  for (auto _ : state) {
    if (!harness->ensureHeld(*sys, run.n) && failed(state, *sys, "create")) break;
    const auto t0 = std::chrono::steady_clock::now();
    sys->destroy();
    state.SetIterationTime(secondsSince(t0));
    harness->releaseHeld();
  }
  state.counters["items"] = run.n;
  state.counters["rep"] = run.rep;
}

// Whether the reopened model is the one that was saved: every record visited, and a sample of
// records carrying their names and identifiers.
bool verifyReopened(System& sys, Workload const& w) {
  std::int64_t sum = 0, records = 0;
  if (!sys.iterate(sum, records) || sum != w.numberSum || records != w.n) return false;
  const std::size_t step = std::max<std::size_t>(1, w.inputs.size() / 64);
  for (std::size_t i = 0; i < w.inputs.size(); i += step)
    if (!sys.holds(w.inputs[i])) return false;
  return sys.holds(w.inputs.back());
}

void BM_Reopen(benchmark::State& state, Run run) {
  System* sys = run.sys;
  Workload const& w = harness->workload(run.n);
  const std::string path = harness->path(*sys, run.n);
  if (fileSize(path) <= 0) {
    if (!harness->ensureHeld(*sys, run.n) || !sys->save(path)) {
      failed(state, *sys, "save");
      return;
    }
    harness->wrote(path);
  }
  harness->releaseHeld();
  double peakPerRecord = 0;
  for (auto _ : state) {
    trimHeap();
    const bool peakKnown = resetPeakResident();
    const std::int64_t before = residentBytes();
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = sys->reopen(path);
    state.SetIterationTime(secondsSince(t0));
    if (peakKnown) peakPerRecord = static_cast<double>(statusBytes("VmHWM") - before) / run.n;
    if (!ok && failed(state, *sys, "reopen")) break;
    if (!verifyReopened(*sys, w)) {
      state.SkipWithError("the reopened model differs from the saved one");
      break;
    }
    sys->destroy();
  }
  sys->destroy();
  state.counters["items"] = run.n;
  state.counters["rep"] = run.rep;
  if (peakPerRecord > 0) state.counters["peak_bytes_per_record"] = peakPerRecord;
}

int defaultReps(int n) { return n <= 10000 ? 9 : n <= 100000 ? 7 : 5; }

// Registers the runs in the order they are to run: by size; within a size, repetition after
// repetition; within a repetition, each system's whole life cycle, the systems in a rotating
// order.
void registerAll(Options const& options) {
  using Fn = void (*)(benchmark::State&, Run);
  struct Phase {
    char const* name;
    Fn fn;
    bool onePass;  // destructive or costly: exactly one pass per repetition
  };
  static const Phase phases[] = {
      {"create", BM_Create, true},   {"find", BM_Find, false},  {"iterate", BM_Iterate, false},
      {"save", BM_Save, true},       {"destroy", BM_Destroy, true}, {"reopen", BM_Reopen, true},
  };
  std::vector<std::unique_ptr<System>>& systems = harness->systems();
  for (int n : options.sizes) {
    const int reps = options.reps > 0 ? options.reps : defaultReps(n);
    for (int rep = 0; rep < reps; ++rep) {
      for (std::size_t k = 0; k < systems.size(); ++k) {
        System* sys = systems[(k + static_cast<std::size_t>(rep)) % systems.size()].get();
        for (Phase const& p : phases) {
          const std::string name = std::string(p.name) + "/" + sys->name() + "/" + std::to_string(n);
          auto* b = benchmark::RegisterBenchmark(name.c_str(), p.fn, Run{sys, n, rep});
          b->UseManualTime()->Unit(benchmark::kMillisecond);
          if (p.onePass) b->Iterations(1);
          else b->MinTime(0.2);
        }
      }
    }
  }
}

// Takes this program's own options out of argv.
bool parseOptions(int& argc, char** argv, Options& options) {
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](char const* flag) -> char const* {
      const std::size_t len = std::strlen(flag);
      return a.compare(0, len, flag) == 0 ? argv[i] + len : nullptr;
    };
    if (char const* v = value("--peers_sizes=")) {
      options.sizes.clear();
      std::string list = v;
      for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        const long size = std::strtol(list.substr(at, comma - at).c_str(), nullptr, 10);
        if (size <= 0 || size > 100000000) return false;
        options.sizes.push_back(static_cast<int>(size));
        at = comma + 1;
      }
    } else if (char const* v = value("--peers_reps=")) {
      options.reps = std::atoi(v);
      if (options.reps <= 0) return false;
    } else if (char const* v = value("--peers_dir=")) {
      options.dir = v;
    } else if (a == "--peers_checked_ids") {
      options.checkedIds = true;
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  return !options.sizes.empty();
}

}  // namespace
}  // namespace peers

int main(int argc, char** argv) {
  peers::Options options;
  if (!peers::parseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [--peers_sizes=N,N,...] [--peers_reps=R] [--peers_dir=DIR] "
                         "[--peers_checked_ids] [benchmark options]\n", argv[0]);
    return 2;
  }
  const bool ownDir = options.dir.empty();
  if (ownDir) {
    options.dir = os::getEnv("TMPDIR", "/tmp") + "/modeldb-peers-" +
                  std::to_string(os::nowNanos());
  }
  if (!os::isDirectory(options.dir) && !os::createDirectory(options.dir)) {
    std::fprintf(stderr, "cannot create %s\n", options.dir.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  int rc = 0;
  {
    peers::Harness h(options.dir, options.checkedIds);
    peers::harness = &h;
    peers::registerAll(options);
    benchmark::AddCustomContext("peers_sizes", [&] {
      std::string s;
      for (int n : options.sizes) s += (s.empty() ? "" : ",") + std::to_string(n);
      return s;
    }());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (std::string const& p : h.paths()) os::deleteFile(p);
    peers::harness = nullptr;
  }
  if (ownDir && !os::removeDirectory(options.dir)) rc = 1;
  return rc;
}
