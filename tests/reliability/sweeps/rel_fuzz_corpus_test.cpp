// The load-path fuzz target (fuzz/fuzz_load_database.cpp) in the ordinary build: every input of
// its checked-in corpus (seeds, and every crash the fuzzer found, kept as a regression input)
// is replayed, and so is a fixed set of seeded mutations of each seed, with the checksums kept
// intact so that the mutations reach the model. No input may crash or leave a database open.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_tally.h"

#if defined(MODELDB_REL_HAVE_HOST)

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbIdxBufList.h"
#include "reliability/model/rel_host_model.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = std::string(MODELDB_REL_FUZZ_CORPUS) + "/fuzz_load_database";

std::vector<std::pair<std::string, std::string>> corpus() {
  std::vector<std::pair<std::string, std::string>> out;
  std::error_code ec;
  for (auto const& e : fs::directory_iterator(kCorpus, ec)) {
    std::string bytes;
    if (e.is_regular_file() && relReadFile(e.path().string(), bytes))
      out.emplace_back(e.path().filename().string(), bytes);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t openDatabases() {
  RWClassicTValOrderedVector<DbDatabase*> all;
  DbDatabaseMgr::the().getAllDatabases(all);
  return all.entries();
}

void replay(std::string const& name, std::string const& input, RelTally& tally) {
  RelCase c(tally, name);
  LLVMFuzzerTestOneInput(reinterpret_cast<std::uint8_t const*>(input.data()), input.size());
  if (openDatabases() != 0) c.fail("a database stayed open");
}

TEST(FuzzCorpus, EveryCorpusInputLoadsWithoutHarm) {
  RelTally tally("fuzz", "corpus replay");
  const auto inputs = corpus();
  ASSERT_FALSE(inputs.empty()) << "no corpus in " << kCorpus;
  for (auto const& in : inputs) replay(in.first, in.second, tally);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

// Mutations inside an intact container: the stream-form seeds (first byte odd) keep that byte,
// so the target wraps the mutated stream in fresh checksums.
TEST(FuzzCorpus, SeededMutationsOfTheSeedsLoadWithoutHarm) {
  RelTally tally("fuzz", "seeded mutations");
  std::mt19937 rng(7);
  for (auto const& in : corpus()) {
    if (in.second.size() < 2 || !(in.second[0] & 1)) continue;
    for (int round = 0; round < 1000; ++round) {
      std::string m = in.second;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = 1 + rng() % (m.size() - 1);
        switch (rng() % 4) {
          case 0: m[at] = static_cast<char>(rng()); break;                   // a byte
          case 1: m[at] = static_cast<char>(m[at] ^ (1 << (rng() % 8))); break;  // a bit
          case 2: m.erase(at, 1 + rng() % 8); break;                        // a cut
          default: m.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
        }
        if (m.size() < 2) m = in.second;
      }
      replay(in.first + " mutation " + std::to_string(round), m, tally);
    }
  }
  EXPECT_GT(tally.cases(), 0u);
  EXPECT_EQ(tally.illegalCount(), 0u);
}

// Writes the seed corpus (run by hand with --gtest_also_run_disabled_tests, then check the
// files in): the host's sample model and libraries, whole and as streams, and a buffer list
// holding the model.
TEST(FuzzCorpusSeeds, DISABLED_WriteTheSeeds) {
  RelScratchDir scratch("seeds");
  RelHostSubject sample(scratch.path(), RelHostSubject::Part::plant);
  std::string error;
  ASSERT_TRUE(sample.writeOld(&error)) << error;
  auto logical = [](std::string const& file) {
    IdxIFile in(file);
    std::string raw;
    EXPECT_TRUE(in.good() && in.readRawRemainder(raw)) << file;
    return raw;
  };
  std::string plant, resources;
  ASSERT_TRUE(relReadFile(scratch.file("plant.gm"), plant));
  ASSERT_TRUE(relReadFile(scratch.file("resources/.gm"), resources));
  DbIdxBufList list;
  list.computeBuffer(RWClassicCString("gm"))->assign(plant);
  list.computeBuffer(RWClassicCString("gmft"))->assign(std::string("features"));
  IdxBuf listFile(64);
  {
    IdxOFile out(&listFile, std::string("seed"));
    out << list;
    ASSERT_TRUE(out.close());
  }
  const std::string listPath = scratch.file("list.idx");
  relWriteFile(listPath, listFile.str());
  fs::create_directories(kCorpus);
  relWriteFile(kCorpus + "/plant-file", std::string(1, '\0') + plant);
  relWriteFile(kCorpus + "/plant-stream", std::string(1, '\1') + logical(scratch.file("plant.gm")));
  relWriteFile(kCorpus + "/library-stream",
               std::string(1, '\1') + logical(scratch.file("resources/.gm")));
  relWriteFile(kCorpus + "/tooling-stream",
               std::string(1, '\1') + logical(scratch.file("tooling/.gm")));
  relWriteFile(kCorpus + "/buffer-list-stream", std::string(1, '\1') + logical(listPath));
  relWriteFile(kCorpus + "/empty-stream", std::string(1, '\1'));
}

}  // namespace

#endif  // MODELDB_REL_HAVE_HOST
