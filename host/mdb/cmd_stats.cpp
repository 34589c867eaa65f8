// mdb stats FILE: counts by type, depth, file size and bytes per node of a saved database.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

#include <modeldb/platform/os/Env.h>

#include "Commands.h"
#include "Escape.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "host/HostInspect.h"

namespace mdb {
namespace {

// Prints size, counts and timing for one saved database. runStats has openFile read the file
// without its libraries and fill a DbIoResult with the byte count, then takes the node figures
// from hostStats and the library list from hostLibraryUses, both over the same open database.
// addStatsCommand registers the command and stores the return code in result.
int runStats(const std::string& path) {
  int code = kOk;
  DbIoResult r;
  const std::int64_t t = os::nowNanos();
  std::unique_ptr<DbDatabaseRef> ref = openFile(path, false, code, &r);
  if (!ref) return code;
  // Taken before the counting below, so that the time printed leaves it out.
  const std::string readTime = elapsed(t);
  HostStats s = hostStats(ref->database());
  std::cout << visible(path) << "\n";
  std::cout << "  file size        " << r.bytes << " bytes (" << bytesText(r.bytes) << ")\n";
  std::cout << "  nodes            " << s.nodes << "\n";
  // Room for a 20-digit quotient, one decimal and the terminator. 1500 bytes over 8 nodes print as
  // 187.5; no nodes print as 0.0 instead of dividing by zero.
  char perNode[32];
  std::snprintf(perNode, sizeof perNode, "%.1f",
                s.nodes ? static_cast<double>(r.bytes) / static_cast<double>(s.nodes) : 0.0);
  std::cout << "  bytes per node   " << perNode << "\n";
  std::cout << "  depth            " << s.maxDepth << "\n";
  std::cout << "  aspects          " << s.aspects;
  if (s.foreignAspects) std::cout << " (" << s.foreignAspects << " of unknown classes)";
  std::cout << "\n";
  std::cout << "  identifiers      " << s.withId << " global, " << s.withRelStringId << " relative\n";
  std::cout << "  display names    " << s.displayNames << " distinct\n";
  std::cout << "  read in          " << readTime << "\n";
  const std::vector<HostLibraryUse> libraries = hostLibraryUses(ref->database());
  if (!libraries.empty()) {
    std::cout << "  libraries (not read)\n";
    printLibraries(libraries, "    ");
  }
  std::cout << "  by type\n";
  for (auto const& [type, count] : s.byType) {
    std::string name = type;
    // Pads short names to 14 columns: frame gets 9 spaces. The size test matters because resize
    // would cut a longer name.
    if (name.size() < 14) name.resize(14, ' ');
    std::cout << "    " << name << " " << count << "\n";
  }
  return kOk;
}

}  // namespace

void addStatsCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("stats", "counts by type, depth, file size, bytes per node");
  auto path = std::make_shared<std::string>();
  addModelFileArgument(*cmd, *path);
  cmd->footer(kExitCodesHelp);
  cmd->callback([path, &result] { result = runStats(*path); });
}

}  // namespace mdb
