// mdb: the command line of the model library.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "Commands.h"

namespace mdb {
void error(const std::string& message) { std::cerr << "mdb: " << message << "\n"; }
}  // namespace mdb

int main(int argc, char** argv) {
  CLI::App app{"mdb - build, inspect and check model databases"};
  app.require_subcommand(1);
  int result = mdb::kOk;
  mdb::addDemoCommand(app, result);
  mdb::addCheckCommand(app, result);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    mdb::error(e.what());
    return mdb::kError;
  }
  return result;
}
