// The subcommands of mdb. Each registers itself on the application and returns the exit code
// through the shared result slot; every error is one line on stderr.
#ifndef MDB_COMMANDS_H
#define MDB_COMMANDS_H

#include <string>

namespace CLI {
class App;
}

namespace mdb {

// Exit codes: 0 success, 1 a checked file is bad or a check failed, 2 usage or I/O error.
enum Exit { kOk = 0, kBad = 1, kError = 2 };

void addDemoCommand(CLI::App& app, int& result);
void addCheckCommand(CLI::App& app, int& result);

// Prints "mdb: <message>" on stderr.
void error(const std::string& message);

}  // namespace mdb

#endif  // MDB_COMMANDS_H
