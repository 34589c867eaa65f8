// mdb: the command line of the model library: build the sample, inspect and check saved files.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include <tools/ApiErr.h>

#include "Commands.h"
#include "DbDatabaseMgr.h"
#include "DbInit.h"
#include "host/HostActions.h"
#include "host/HostInit.h"

namespace mdb {
void error(const std::string& message) { std::cerr << "mdb: " << message << "\n"; }
}  // namespace mdb

int main(int argc, char** argv) {
  CLI::App app{"mdb - build, inspect and check model databases"};
  app.require_subcommand(1);
  int result = mdb::kOk;
  mdb::addDemoCommand(app, result);
  mdb::addDumpCommand(app, result);
  mdb::addCheckCommand(app, result);
  mdb::addStatsCommand(app, result);
  mdb::addDotCommand(app, result);
  mdb::addGenCommand(app, result);
  mdb::addRemapCommand(app, result);

  // The library and its platform report every failure on the error stream as well; mdb says
  // what went wrong in one line of its own instead.
  ApiErrStream::setSink([](const ApiErrReport&) {});
  hostInit();
  HostActionManager actions;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    mdb::error(std::string(e.what()) + " (see mdb --help)");
    result = mdb::kError;
  } catch (const std::exception& e) {
    mdb::error(e.what());
    result = mdb::kError;
  }
  // Whatever a command left open is closed before the library shuts down.
  DbDatabaseMgr::the().clear();
  dbUninit();
  return result;
}
