// mdb: the command line of the model library: build the sample, inspect, compare, convert and
// check saved files.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include <iostream>

#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/os/Process.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDatabaseVersion.h"
#include "DbInit.h"
#include "DbIo.h"
#include "TextForm.h"
#include "host/HostActions.h"
#include "host/HostInit.h"

#ifndef MDB_VERSION
#define MDB_VERSION "0"
#endif

namespace {

std::string versionText() {
  RWClassicCString latest;
  DbDatabaseVersion().getDumpString(latest);
  return std::string("mdb ") + MDB_VERSION + " (modeldb " + MDB_VERSION + ")\n" +
         "writes: container version " + std::to_string(idx::format::kCurrentVersion) + ", model format " +
         std::to_string(DbIoFileHeader::currentFormat) + ", database version " + latest.std() +
         ", text form " + std::to_string(mdb::kTextFormVersion) + "\n" +
         "reads:  container versions 1-" + std::to_string(idx::format::kCurrentVersion) +
         ", model formats 1-" + std::to_string(DbIoFileHeader::currentFormat) + ", database versions 0-" +
         latest.std() + ", text form " + std::to_string(mdb::kTextFormVersion) + "\n";
}

// Big models take a moment to close; say so on a terminal.
void closeAll() {
  RWClassicTValOrderedVector<DbDatabase*> all;
  DbDatabaseMgr::the().getAllDatabases(all);
  std::size_t nodes = 0;
  for (std::size_t i = 0; i < all.entries(); ++i) nodes += all[i]->numOfNodes();
  mdb::Progress progress("closing");
  if (nodes >= 100000) progress.show();
  DbDatabaseMgr::the().clear();
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes on every system: a text form piped out or in must not gain or lose a CR.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
  // Output read through a pipe arrives line by line, as it is printed.
  if (os::isPipe(1)) std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);

  CLI::App app{"mdb - build, inspect, compare, convert and check model databases", "mdb"};
  app.require_subcommand(1);
  // "/work/x" is a path on every system, never a Windows-style option.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", versionText());
  app.footer(std::string("Run 'mdb help COMMAND' for a command's options. ") + mdb::kExitCodesHelp);
  int result = mdb::kOk;
  // In the order the help lists them.
  for (auto add : {mdb::addDemoCommand, mdb::addDumpCommand, mdb::addFindCommand,
                   mdb::addInfoCommand, mdb::addBlocksCommand, mdb::addCheckCommand,
                   mdb::addStatsCommand, mdb::addDiffCommand, mdb::addTextCommands,
                   mdb::addResaveCommand, mdb::addDotCommand, mdb::addGenCommand,
                   mdb::addRemapCommand}) {
    add(app, result);
  }

  auto* help = app.add_subcommand("help", "show the options of mdb or of one command");
  auto topic = std::make_shared<std::string>();
  help->add_option("COMMAND", *topic, "the command");
  help->footer(mdb::kExitCodesHelp);
  // Once a command is parsed, CLI11 gives that command's help for the application's: keep the
  // whole list from before.
  const std::string overview = app.help();
  help->callback([&app, overview, topic, &result] {
    if (topic->empty()) {
      std::cout << overview;
      return;
    }
    for (CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == *topic) {
        std::cout << sub->help("mdb");
        return;
      }
    }
    result = mdb::usageError("help", "no command '" + *topic + "'");
  });

  // The library and its platform report every failure on the error stream as well; mdb says
  // what went wrong in one line of its own instead.
  ApiErrStream::setSink([](const ApiErrReport&) {});
  hostInit();
  HostActionManager actions;
  // A word that names no command is said to be one, rather than CLI11's "A subcommand is required".
  if (argc >= 2 && argv[1][0] != '-') {
    bool known = false;
    for (CLI::App* sub : app.get_subcommands({})) known = known || sub->get_name() == argv[1];
    if (!known) {
      mdb::error(std::string("no command '") + argv[1] + "' (see mdb help)");
      dbUninit();
      return mdb::kError;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::vector<CLI::App*> subs = app.get_subcommands();
    if (subs.empty()) {
      mdb::error(std::string(e.what()) + " (see mdb help)");
      result = mdb::kError;
    } else {
      result = mdb::usageError(subs.back()->get_name(), e.what());
    }
  } catch (const std::bad_alloc&) {
    mdb::error("out of memory");
    result = mdb::kError;
  } catch (const std::exception& e) {
    mdb::error(e.what());
    result = mdb::kError;
  }
  std::cout.flush();
  if (!std::cout && result == mdb::kOk) {
    mdb::error("cannot write the output");
    result = mdb::kError;
  }
  // Whatever a command left open is closed before the library shuts down.
  closeAll();
  dbUninit();
  return result;
}
