// mdb gen --nodes N DIR: a synthetic plant of N nodes (and the two sample libraries it places),
// saved in DIR, for benchmarks and tests.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <vector>

#include <modeldb/platform/os/Env.h>
#include <modeldb/platform/os/Fs.h>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbIo.h"
#include "Escape.h"
#include "host/HostDocuments.h"
#include "host/HostModel.h"

namespace mdb {
namespace {

// The largest plant gen writes: its nodes take about 150 bytes each in the file and about 1 KB
// of memory while it is built and saved, so this is as much as a large machine holds.
constexpr std::uint64_t kMaxGenNodes = 50000000;

int runGen(std::string const& nodesText, std::string dir, bool force) {
  std::uint64_t nodes = 0;
  if (!parseNumber("gen", "--nodes", nodesText, 1, kMaxGenNodes,
                   "the largest plant gen builds", nodes))
    return kError;
  if (dir.empty()) return usageError("gen", "DIR is empty: name the folder to write the model in");
  dir = absolutePath(dir);
  if (os::fileExists(dir)) return usageError("gen", dir + " is a file, not a folder");
  HostSampleDocuments docs = hostSampleDocuments(dir);
  if (!force) {
    for (ApiDocumentRef const* d : {&docs.plant, &docs.resources, &docs.tooling}) {
      const std::string main = hostMainFilePath(*d);
      if (os::fileExists(main)) {
        error("gen: " + dir + " holds a model already (" + main + "); --force replaces it");
        return kError;
      }
    }
  }
  if (!makeFolder(dir)) return kError;
  std::vector<std::unique_ptr<DbDatabaseRef>> refs;
  std::int64_t t = os::nowNanos();
  refs.push_back(dbCreateDatabase(docs.tooling));
  hostBuildTooling(refs.back()->database());
  refs.push_back(dbCreateDatabase(docs.resources));
  hostBuildResources(refs.back()->database(), docs.tooling);
  refs.push_back(dbCreateDatabase(docs.plant));
  {
    Progress progress("generating");
    hostGeneratePlant(refs.back()->database(), docs.resources, docs.tooling, nodes, progress.callback());
  }
  std::cout << "generated " << nodes << " nodes in " << elapsed(t) << "\n";
  for (auto& ref : refs) {
    t = os::nowNanos();
    DbIoResult r;
    if (!saveDatabase(ref->database(), DbSaveOptions(), r)) return kError;
    std::cout << "saved " << visible(r.file) << ": " << r.nodes << " nodes, " << r.bytes << " bytes in "
              << elapsed(t) << "\n";
  }
  return kOk;
}

}  // namespace

void addGenCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("gen", "save a synthetic plant of N nodes (and its libraries)");
  auto nodes = std::make_shared<std::string>();
  auto dir = std::make_shared<std::string>();
  auto force = std::make_shared<bool>(false);
  cmd->add_option("--nodes", *nodes, "nodes below the plant's database (1 to 50000000)")->required();
  cmd->add_option("DIR", *dir, "folder for plant.gm, resources/ and tooling/")->required();
  cmd->add_flag("--force", *force, "replace a model DIR holds already");
  cmd->footer(kExitCodesHelp);
  cmd->callback([nodes, dir, force, &result] { result = runGen(*nodes, *dir, *force); });
}

}  // namespace mdb
