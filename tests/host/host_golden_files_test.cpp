// Files the reference host wrote before its persistence moved into the library (the demo's three
// files and a model holding a node and an aspect of classes no one registers, all of format 1),
// and the same models in format 2, still read, are written back byte for byte in their own
// format, and in the other format give the other file of the pair.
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
  int format;        // the database format it is in
  const char* twin;  // the same model in the other format
};

void PrintTo(GoldenFile const& g, std::ostream* os) { *os << g.name; }

class HostGoldenFileTest : public HostTest, public ::testing::WithParamInterface<GoldenFile> {};

TEST_P(HostGoldenFileTest, ReadsAndWritesTheSameBytes) {
  GoldenFile const& g = GetParam();
  auto data = [](const char* name) {
    return ReadBytes((std::filesystem::path(MODELDB_HOST_TEST_DATA) / name).string());
  };
  const std::string original = data(g.name);
  const std::string twin = data(g.twin);
  ASSERT_FALSE(original.empty());
  ASSERT_FALSE(twin.empty());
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

  HostSaveOptions own, other;
  own.format = g.format;
  other.format = g.format == DbIoFileHeader::format1 ? DbIoFileHeader::format2
                                                      : DbIoFileHeader::format1;
  ASSERT_TRUE(hostSave(refs_.back()->database(), own, r)) << r.text();
  EXPECT_EQ(r.bytes, original.size());
  EXPECT_EQ(ReadBytes(main), original);
  ASSERT_TRUE(hostSave(refs_.back()->database(), other, r)) << r.text();
  EXPECT_EQ(ReadBytes(main), twin);
}

INSTANTIATE_TEST_SUITE_P(Files, HostGoldenFileTest,
                         ::testing::Values(
                             GoldenFile{"plant.gm", false, 89, 1, "plant-format2.gm"},
                             GoldenFile{"resources.gm", true, 7, 1, "resources-format2.gm"},
                             GoldenFile{"tooling.gm", true, 7, 1, "tooling-format2.gm"},
                             GoldenFile{"future.gm", false, 3, 1, "future-format2.gm"},
                             GoldenFile{"plant-format2.gm", false, 89, 2, "plant.gm"},
                             GoldenFile{"resources-format2.gm", true, 7, 2, "resources.gm"},
                             GoldenFile{"tooling-format2.gm", true, 7, 2, "tooling.gm"},
                             GoldenFile{"future-format2.gm", false, 3, 2, "future.gm"}),
                         [](::testing::TestParamInfo<GoldenFile> const& i) {
                           std::string n = i.param.name;
                           n = n.substr(0, n.find('.'));
                           return n.substr(0, n.find('-')) + (i.param.format == 1 ? "" : "Format2");
                         });

}  // namespace
