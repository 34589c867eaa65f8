// The mdb commands a model engineer runs every day, timed at a million nodes (MDB_BENCH_NODES
// sets another size): each command is the real program run on a model that `mdb gen` wrote,
// with its output thrown away. `x_check` is each command's time over the time of `check` in
// the same run; the target is at most 2 for dump, find, diff, export and import.
#include <benchmark/benchmark.h>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

#ifndef MDB_PATH
#define MDB_PATH "mdb"
#endif

fs::path work() { return fs::path(MDB_PATH).parent_path() / "mdb-bench"; }
std::string plant() { return (work() / "plant.gm").string(); }

// Runs mdb with `args`, its standard output into /dev/null; the exit code.
int mdb(std::vector<std::string> args) {
#ifdef _WIN32
  (void)args;
  return -1;
#else
  args.insert(args.begin(), MDB_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int e = posix_spawn(&pid, MDB_PATH, &io, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&io);
  if (e != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::uint64_t nodes() {
  const char* n = std::getenv("MDB_BENCH_NODES");
  return n ? std::strtoull(n, nullptr, 10) : 1000000;
}

double checkSeconds = 0;

void run(benchmark::State& state, std::vector<std::string> const& args, int expected, bool isCheck) {
  static bool made = false;
  if (!made) {
    fs::remove_all(work());
    fs::create_directories(work());
    made = mdb({"gen", "--nodes", std::to_string(nodes()), work().string()}) == 0 &&
           mdb({"export", plant(), (work() / "plant.txt").string()}) == 0;
    if (!made) {
      state.SkipWithError("mdb gen failed");
      return;
    }
  }
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int code = mdb(args);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(s);
    total += s;
    if (code != expected) {
      state.SkipWithError(("mdb " + args[0] + " exited " + std::to_string(code)).c_str());
      return;
    }
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (isCheck) checkSeconds = mean;
  if (checkSeconds > 0) state.counters["x_check"] = mean / checkSeconds;
  state.counters["nodes"] = static_cast<double>(nodes() + 1);
}

void BM_Check(benchmark::State& s) { run(s, {"check", plant()}, 0, true); }
void BM_Dump(benchmark::State& s) { run(s, {"dump", plant()}, 0, false); }
void BM_DumpJson(benchmark::State& s) { run(s, {"dump", "--json", plant()}, 0, false); }
void BM_Find(benchmark::State& s) { run(s, {"find", "--name", "Cell 50", plant()}, 0, false); }
void BM_Diff(benchmark::State& s) { run(s, {"diff", plant(), (work() / "again.gm").string()}, 0, false); }
void BM_Export(benchmark::State& s) { run(s, {"export", plant(), (work() / "out.txt").string()}, 0, false); }
void BM_Import(benchmark::State& s) {
  run(s, {"import", "--force", (work() / "plant.txt").string(), (work() / "back.gm").string()}, 0, false);
}

// Compared with a copy of itself, diff walks every node of both files.
void copyForDiff() { fs::copy_file(plant(), work() / "again.gm", fs::copy_options::overwrite_existing); }

void BM_DiffOfACopy(benchmark::State& s) {
  if (fs::exists(plant())) copyForDiff();
  BM_Diff(s);
}

}  // namespace

#define MDB_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)
MDB_BENCH(BM_Check);
MDB_BENCH(BM_Dump);
MDB_BENCH(BM_DumpJson);
MDB_BENCH(BM_Find);
MDB_BENCH(BM_DiffOfACopy);
MDB_BENCH(BM_Export);
MDB_BENCH(BM_Import);

// The model and its text take most of a gigabyte: they go when the run is over.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(work(), ec);
  return 0;
}
