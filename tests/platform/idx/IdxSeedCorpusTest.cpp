// The seed corpus of fuzz/fuzz_idx_reader is this writer's output, committed. Comparing it with
// what the writer produces now keeps the format stable: a change of bytes is a format change
// and needs a new version. Run with IDX_WRITE_SEED_CORPUS=1 to write the seeds anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/os/File.h>

#include "IdxTestSupport.h"

namespace {

using namespace idxtest;
namespace fmt = idx::format;

std::filesystem::path CorpusDir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path() /
         "fuzz" / "corpus" / "fuzz_idx_reader";
}

// The logical stream of a file of one block.
std::string Logical(const std::string& file) {
  std::size_t start = fmt::kHeaderSize + fmt::kBlockHeaderSize;
  return file.substr(start, file.size() - start - fmt::TrailerSize(fmt::kCurrentVersion));
}

std::vector<std::pair<std::string, std::string>> Seeds() {
  Composite c;
  Composite::Fill(c, 1);
  IdxBuf buf;
  buf.sputn("buffer", 6);
  const std::string values = testWriteIdxFile([&](IdxOFile& f) {
    f << AllValues::Sample(1) << c << buf << 7 << "top" << 2.5 << true;
  });
  const std::string nested = testWriteIdxFile([](IdxOFile& f) {
    Composite outer;
    Composite::Fill(outer, 2);
    outer.offerCommands = true;
    f << outer << IdxSpecificPair<int, RWClassicCString>(outer.own, outer.subA.label);
  });
  std::string big(70000, 'x');
  const std::string twoBlocks =
      testWriteIdxFile([&](IdxOFile& f) { f.vostream().putString(big.data(), big.size()); });
  const std::string empty = testWriteIdxFile([](IdxOFile&) {});
  return {
      {"file-values", std::string(1, '\0') + values},
      {"file-empty", std::string(1, '\0') + empty},
      {"file-two-blocks", std::string(1, '\0') + twoBlocks},
      {"stream-values", "\x01" + Logical(values)},
      {"stream-nested", "\x01" + Logical(nested)},
  };
}

TEST(IdxSeedCorpusTest, CommittedSeedsAreWhatTheWriterProduces) {
  const std::filesystem::path dir = CorpusDir();
  if (std::getenv("IDX_WRITE_SEED_CORPUS")) {
    std::filesystem::create_directories(dir);
    for (const auto& seed : Seeds()) {
      std::string err;
      ASSERT_TRUE(os::writeFileAtomically((dir / seed.first).string(), seed.second.data(),
                                          seed.second.size(), &err))
          << err;
    }
  }
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no seed corpus at " << dir;
  for (const auto& seed : Seeds()) {
    std::string stored, err;
    ASSERT_TRUE(os::readFile((dir / seed.first).string(), stored, &err)) << err;
    EXPECT_EQ(stored, seed.second) << seed.first;
  }
}

}  // namespace
