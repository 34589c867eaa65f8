// mdb gen --nodes N DIR: a synthetic plant of N nodes (and the two sample libraries it places),
// saved in DIR, for benchmarks and tests.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <vector>

#include <os/Env.h>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "host/HostDocuments.h"
#include "DbIo.h"
#include "host/HostModel.h"

namespace mdb {
namespace {

int runGen(std::uint64_t nodes, std::string dir) {
  dir = absolutePath(dir);
  if (!makeFolder(dir)) return kError;
  HostSampleDocuments docs = hostSampleDocuments(dir);
  std::vector<std::unique_ptr<DbDatabaseRef>> refs;
  std::int64_t t = os::nowNanos();
  refs.push_back(dbCreateDatabase(docs.tooling));
  hostBuildTooling(refs.back()->database());
  refs.push_back(dbCreateDatabase(docs.resources));
  hostBuildResources(refs.back()->database(), docs.tooling);
  refs.push_back(dbCreateDatabase(docs.plant));
  hostGeneratePlant(refs.back()->database(), docs.resources, docs.tooling, nodes);
  std::cout << "generated " << nodes << " nodes in " << elapsed(t) << "\n";
  for (auto& ref : refs) {
    t = os::nowNanos();
    Progress progress("saving");
    DbSaveOptions options;
    options.progress = progress.callback();
    DbIoResult r;
    const bool ok = dbSaveDatabase(ref->database(), options, r);
    progress.done();
    if (!ok) {
      error(r.text());
      return kError;
    }
    std::cout << "saved " << r.file << ": " << r.nodes << " nodes, " << r.bytes << " bytes in "
              << elapsed(t) << "\n";
  }
  return kOk;
}

}  // namespace

void addGenCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("gen", "save a synthetic plant of N nodes (and its libraries)");
  auto nodes = std::make_shared<std::uint64_t>(1000);
  auto dir = std::make_shared<std::string>();
  cmd->add_option("--nodes", *nodes, "nodes below the plant's database")->required();
  cmd->add_option("DIR", *dir, "folder for plant.gm, resources/ and tooling/")->required();
  cmd->callback([nodes, dir, &result] { result = runGen(*nodes, *dir); });
}

}  // namespace mdb
