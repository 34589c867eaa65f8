// Files the reference host wrote before its persistence moved into the library (the demo's three
// files and a model holding a node and an aspect of classes no one registers) still read, and
// are written back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/HostDocuments.h"
#include "host_fixture.h"

namespace {

struct GoldenFile {
  const char* name;  // in tests/host/data
  bool library;      // a library's main file (<folder>/.gm) rather than a model's
  std::uint64_t nodes;
};

void PrintTo(GoldenFile const& g, std::ostream* os) { *os << g.name; }

class HostGoldenFileTest : public HostTest, public ::testing::WithParamInterface<GoldenFile> {};

TEST_P(HostGoldenFileTest, ReadsAndWritesTheSameBytes) {
  GoldenFile const& g = GetParam();
  const std::string original =
      ReadBytes((std::filesystem::path(MODELDB_HOST_TEST_DATA) / g.name).string());
  ASSERT_FALSE(original.empty());
  const ApiDocumentRef doc =
      g.library ? hostLibraryDocument(dir_ + "/golden") : hostModelDocument(dir_ + "/golden");
  const std::string main = hostMainFilePath(doc);
  std::filesystem::create_directories(std::filesystem::path(main).parent_path());
  WriteBytes(main, original);

  // The libraries these files name lie where the demo once ran: read each file on its own.
  HostLoadOptions load;
  load.loadSources = false;
  HostIoResult r;
  refs_.push_back(hostOpen(doc, load, r));
  ASSERT_NE(refs_.back(), nullptr) << r.text();
  EXPECT_EQ(r.nodes, g.nodes);
  EXPECT_EQ(r.bytes, original.size());

  ASSERT_TRUE(hostSave(refs_.back()->database(), HostSaveOptions(), r)) << r.text();
  EXPECT_EQ(r.bytes, original.size());
  EXPECT_EQ(ReadBytes(main), original);
}

INSTANTIATE_TEST_SUITE_P(Files, HostGoldenFileTest,
                         ::testing::Values(GoldenFile{"plant.gm", false, 89},
                                           GoldenFile{"resources.gm", true, 7},
                                           GoldenFile{"tooling.gm", true, 7},
                                           GoldenFile{"future.gm", false, 3}),
                         [](::testing::TestParamInfo<GoldenFile> const& i) {
                           std::string n = i.param.name;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
