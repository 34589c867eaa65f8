// mdb check FILE: verifies a file (format, checksums, bounds) and exits non-zero with the
// offset and reason when it is bad.
#include <CLI/CLI.hpp>

#include <iostream>

#include "Commands.h"
#include "IdxWalk.h"

namespace mdb {

void addCheckCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("check", "verify a saved file: format, checksums and bounds");
  auto path = std::make_shared<std::string>();
  auto verbose = std::make_shared<bool>(false);
  cmd->add_option("FILE", *path, "the file to check")->required();
  cmd->add_flag("-v,--verbose", *verbose, "print every item");
  cmd->callback([path, verbose, &result] {
    WalkResult r = walkIdxFile(*path, *verbose ? &std::cout : nullptr);
    if (!r.ok) {
      error(*path + ": bad at offset " + std::to_string(r.offset) + ": " + r.error);
      result = kBad;
      return;
    }
    std::cout << *path << ": ok (" << r.bytes << " bytes, " << r.objects << " objects, "
              << r.values << " values)\n";
    result = kOk;
  });
}

}  // namespace mdb
