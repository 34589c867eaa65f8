// mdb resave FILE [--version V]: reads a model or library and saves it again through the safe
// save (the previous file stays until the new one is complete): repacked, in the format this
// program writes or the earlier one --version names.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include <modeldb/platform/os/Env.h>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbIo.h"
#include "Escape.h"

namespace mdb {

namespace {

int runResave(std::string const& path, std::string const& versionText) {
  std::uint64_t version = DbIoFileHeader::currentFormat;
  if (!versionText.empty() &&
      !parseNumber("resave", "--version", versionText, 1, DbIoFileHeader::currentFormat,
                   "the model formats this program writes", version))
    return kError;
  int code = kOk;
  DbIoResult before;
  const std::int64_t t = os::nowNanos();
  // The libraries are not written by this save: their files stay as they are.
  std::unique_ptr<DbDatabaseRef> ref = openFile(path, false, code, &before);
  if (!ref) return code;
  DbSaveOptions options;
  options.format = static_cast<int>(version);
  DbIoResult r;
  if (!saveDatabase(ref->database(), options, r)) return kError;
  std::cout << "resaved " << visible(r.file) << " in model format " << version << ": " << r.nodes << " nodes, "
            << r.bytes << " bytes (was " << before.bytes << ") in " << elapsed(t) << "\n";
  return kOk;
}

}  // namespace

void addResaveCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("resave", "read a model or library and save it again through the safe save");
  auto path = std::make_shared<std::string>();
  auto version = std::make_shared<std::string>();
  addModelFileArgument(*cmd, *path);
  cmd->add_option("--version", *version, "the model format to write (this program writes formats 1 to " +
                                         std::to_string(DbIoFileHeader::currentFormat) + "; format 1 goes into a container of version 1)");
  cmd->footer(std::string(kExitCodesHelp) + " On any failure the previous file is left as it was.");
  cmd->callback([path, version, &result] { result = runResave(*path, *version); });
}

}  // namespace mdb
