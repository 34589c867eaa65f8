// mdb check FILE: verifies a saved model or library: its format and checksums (every byte),
// the bounds and consistency of what it holds, and its references (every instance's library
// exists and is itself a good file, every item's parent is an item of its domain). Exits with 1
// and one line naming the offset or node and the reason when anything is wrong.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Commands.h"
#include "Escape.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "host/HostInspect.h"
#include "host/HostNodes.h"

namespace mdb {
namespace {

// The parent item `item` names in its domain, or null.
HostItem const* parentItem(HostItem const& item) {
  if (item.parent().value() == 0 || !item.domain()) return nullptr;
  return dynamic_cast<HostItem const*>(item.domain()->domainKeyToNode(ApiKey(item.parent())));
}

// The first item of `db` whose parents lead back to itself, as "bad at node ...", or the empty
// string. Every item is walked once (a chain already known to end well is not walked again).
std::string parentCycle(DbDatabase const& db) {
  std::unordered_map<HostItem const*, int> state;  // 1 on the current chain, 2 known to end well
  std::string problem;
  std::vector<HostItem const*> chain;
  hostWalk(db, [&](DbNode const& n, unsigned) {
    auto const* item = dynamic_cast<HostItem const*>(&n);
    if (!problem.empty() || !item) return;
    chain.clear();
    HostItem const* at = item;
    while (at && state[at] == 0) {
      state[at] = 1;
      chain.push_back(at);
      at = parentItem(*at);
    }
    if (at && state[at] == 1) {
      if (at == parentItem(*at)) {
        problem = "bad at node " + hostKeyText(at->key()) + ": the item is its own parent";
      } else {
        std::string loop;
        auto from = std::find(chain.begin(), chain.end(), at);
        for (auto c = from; c != chain.end(); ++c) loop += hostKeyText((*c)->key()) + " -> ";
        problem = "bad at node " + hostKeyText(at->key()) + ": its parents run in a cycle: " + loop +
                  hostKeyText(at->key());
      }
    }
    for (HostItem const* c : chain) state[c] = 2;
  });
  return problem;
}

// The first broken reference of `db`, or the empty string.
std::string brokenReference(DbDatabase const& db, std::uint64_t& foreign) {
  std::string problem = parentCycle(db);
  if (!problem.empty()) return problem;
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
  const std::vector<HostLibraryUse> libraries = hostLibraryUses(db);
  std::cout << visible(path) << ": ok (" << r.nodes << " nodes, " << r.bytes << " bytes, "
            << libraries.size() << (libraries.size() == 1 ? " library" : " libraries")
            << " checked";
  if (foreign) std::cout << ", " << foreign << " nodes of unknown types kept as they are";
  std::cout << ")\n";
  printLibraries(libraries, "  ");
  return kOk;
}

}  // namespace

void addCheckCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand(
      "check", "verify a saved model or library: format, checksums, bounds and references");
  auto path = std::make_shared<std::string>();
  addModelFileArgument(*cmd, *path);
  cmd->footer(kExitCodesHelp);
  cmd->callback([path, &result] { result = runCheck(*path); });
}

}  // namespace mdb
