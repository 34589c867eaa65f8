// The subcommands of mdb and what they share. Each command registers itself on the application
// and returns its exit code through the shared result slot; every error is one line on stderr.
#ifndef MDB_COMMANDS_H
#define MDB_COMMANDS_H

#include <cstdint>
#include <memory>
#include <string>

#include "DbIo.h"

namespace CLI {
class App;
}
class DbDatabaseRef;

namespace mdb {

// Exit codes: 0 success, 1 a file is bad or a check failed, 2 usage or I/O error.
enum Exit { kOk = 0, kBad = 1, kError = 2 };

void addDemoCommand(CLI::App& app, int& result);
void addDumpCommand(CLI::App& app, int& result);
void addCheckCommand(CLI::App& app, int& result);
void addStatsCommand(CLI::App& app, int& result);
void addDotCommand(CLI::App& app, int& result);
void addGenCommand(CLI::App& app, int& result);

// Prints "mdb: <message>" on stderr.
void error(const std::string& message);

// A progress bar on standard error while it is a terminal; silent otherwise.
class Progress {
 public:
  explicit Progress(std::string label);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // The callback for DbLoadOptions / DbSaveOptions (null when silent).
  DbIoProgress callback();
  // Clears the bar.
  void done();

 private:
  void draw(std::uint64_t done, std::uint64_t total);
  std::string label_;
  bool active_;
  bool drawn_ = false;
  int lastPercent_ = -1;
};

// Opens the model or library whose main file is `path`. Null, with the reason printed and
// `exitCode` set, when it cannot be read.
std::unique_ptr<DbDatabaseRef> openFile(const std::string& path, bool loadSources,
                                        int& exitCode, DbIoResult* result = nullptr);

// A folder path made absolute against the working directory, without a trailing separator.
std::string absolutePath(const std::string& path);
// Creates `dir` (and missing parents). False with a message printed when it cannot.
bool makeFolder(const std::string& dir);

// Milliseconds since `startNanos` (os::nowNanos), as "12.3 ms".
std::string elapsed(std::int64_t startNanos);
// "1.5 KiB", "12 B", "3.2 MiB".
std::string bytesText(std::uint64_t bytes);
// Text for JSON: quotes, backslashes and control characters escaped.
std::string jsonString(const std::string& s);

}  // namespace mdb

#endif  // MDB_COMMANDS_H
