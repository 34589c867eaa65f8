// mdb check FILE: verifies a saved model or library: its format and checksums (every byte),
// the bounds and consistency of what it holds, and its references (every instance's library
// exists and is itself a good file, every item's parent is an item of its domain). Exits with 1
// and one line naming the offset or node and the reason when anything is wrong.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "host/HostInspect.h"
#include "host/HostNodes.h"

namespace mdb {
namespace {

// The first broken reference of `db`, or the empty string.
std::string brokenReference(DbDatabase const& db, std::uint64_t& foreign) {
  std::string problem;
  hostWalk(db, [&](DbNode const& n, unsigned) {
    if (!problem.empty()) return;
    if (n.type() == DbNode::foreignNode) ++foreign;
    if (auto const* item = dynamic_cast<HostItem const*>(&n)) {
      const ApiProtoKey parent = item->parent();
      if (parent.value() == 0) return;
      DbNode const* p = n.domain()->domainKeyToNode(ApiKey(parent));
      if (!dynamic_cast<HostItem const*>(p)) {
        problem = "bad at node " + hostKeyText(n.key()) + ": its parent " +
                  std::to_string(parent.value()) + " is not an item of its domain";
      }
    } else if (n.type() == DbNode::instanceManager &&
               !static_cast<DbInstanceMgr const&>(n).hasSourceDatabase()) {
      problem = "bad at node " + hostKeyText(n.key()) + ": the instance has no library";
    }
  });
  return problem;
}

int runCheck(const std::string& path) {
  int code = kOk;
  DbIoResult r;
  std::unique_ptr<DbDatabaseRef> ref = openFile(path, true, code, &r);
  if (!ref) return code;
  DbDatabase const& db = ref->database();
  std::uint64_t foreign = 0;
  const std::string problem = brokenReference(db, foreign);
  if (!problem.empty()) {
    error(path + ": " + problem);
    return kBad;
  }
  const std::size_t libraries = hostLibraries(db).size();
  std::cout << path << ": ok (" << r.nodes << " nodes, " << r.bytes << " bytes, " << libraries
            << (libraries == 1 ? " library" : " libraries") << " checked";
  if (foreign) std::cout << ", " << foreign << " nodes of unknown types kept as they are";
  std::cout << ")\n";
  return kOk;
}

}  // namespace

void addCheckCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand(
      "check", "verify a saved model or library: format, checksums, bounds and references");
  auto path = std::make_shared<std::string>();
  cmd->add_option("FILE", *path, "the main file (<model>.gm or <library>/.gm)")->required();
  cmd->callback([path, &result] { result = runCheck(*path); });
}

}  // namespace mdb
