// The subcommands of mdb and what they share. Each command registers itself on the application
// and returns its exit code through the shared result slot; every error is one line on stderr.
#ifndef MDB_COMMANDS_H
#define MDB_COMMANDS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DbIo.h"
#include "host/HostInspect.h"

namespace CLI {
class App;
}
class DbDatabase;
class DbDatabaseRef;

namespace mdb {

class StoredModel;

// Exit codes: 0 success, 1 a file is bad or a check failed, 2 usage or I/O error.
enum Exit { kOk = 0, kBad = 1, kError = 2 };

// The exit codes as every command's help states them.
extern const char* const kExitCodesHelp;

void addDemoCommand(CLI::App& app, int& result);
void addDumpCommand(CLI::App& app, int& result);
void addCheckCommand(CLI::App& app, int& result);
void addStatsCommand(CLI::App& app, int& result);
void addDotCommand(CLI::App& app, int& result);
void addGenCommand(CLI::App& app, int& result);
void addFindCommand(CLI::App& app, int& result);
void addInfoCommand(CLI::App& app, int& result);
void addBlocksCommand(CLI::App& app, int& result);
void addDiffCommand(CLI::App& app, int& result);
void addTextCommands(CLI::App& app, int& result);  // export, import
void addResaveCommand(CLI::App& app, int& result);
void addRemapCommand(CLI::App& app, int& result);

// Prints "mdb: <message>" on stderr, as one line of visible characters.
void error(const std::string& message);
// A usage error of `command`: "mdb: <command>: <message> (see mdb help <command>)". Returns
// kError.
int usageError(const std::string& command, const std::string& message);

// The largest number of nodes a model file can hold: the format's 1 GiB divided by the
// smallest stored node.
std::uint64_t maxModelNodes();
// Reads `text` as a whole number from `lo` to `hi` for `option` of `command`; otherwise prints
// a usage error that names the range (and `why`, when given, the reason for its top) and
// returns false.
bool parseNumber(const std::string& command, const std::string& option, const std::string& text,
                 std::uint64_t lo, std::uint64_t hi, const std::string& why, std::uint64_t& out);

// A progress bar on standard error while it is a terminal; silent otherwise.
class Progress {
 public:
  explicit Progress(std::string label);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // The callback for DbLoadOptions / DbSaveOptions (null when silent).
  DbIoProgress callback();
  // Shows the label alone (for a step that cannot count), until done().
  void show();
  // Clears the bar.
  void done();

 private:
  void draw(std::uint64_t done, std::uint64_t total);
  std::string label_;
  bool active_;
  bool drawn_ = false;
  int lastPercent_ = -1;
};

// The main file that `path` names: `path` itself, or "<path>/.gm" for a library's folder.
// False, with a message printed and `exitCode` set, when it names no file.
bool modelFile(const std::string& path, std::string& file, int& exitCode);

// Opens the model or library whose main file is `path` (a library's folder is taken for its
// .gm). Null, with the reason printed and `exitCode` set, when it cannot be read.
std::unique_ptr<DbDatabaseRef> openFile(const std::string& path, bool loadSources,
                                        int& exitCode, DbIoResult* result = nullptr);

// One line per library, after `indent`: the file its instances read (or would read), how many
// instances name it, and whether the file that names it does so by its absolute path.
void printLibraries(std::vector<HostLibraryUse> const& libraries, const std::string& indent);

// Reads and indexes the stored form of the model or library whose main file is `path` (a
// library's folder is taken for its .gm). False, with the reason printed and `exitCode` set
// (1 for a bad file, 2 for one that cannot be read), when it cannot. Progress on a terminal.
bool loadStored(const std::string& path, StoredModel& model, int& exitCode);

// The one line that says why a load failed: file, offset, node and reason, each once.
std::string loadError(DbIoResult const& r);

// Saves `db` through its document as `options` say, with a progress bar on a terminal. False,
// with the reason printed, when the save fails (the previous file is left as it was).
bool saveDatabase(DbDatabase& db, DbSaveOptions options, DbIoResult& result);

// Declares the FILE argument of a command that reads a model or library: its main file or a
// library's folder.
void addModelFileArgument(CLI::App& cmd, std::string& path);

// The working directory (getcwd, never the environment's idea of it); empty when unknown.
std::string workingDirectory();
// A path made absolute against the working directory, without a trailing separator.
std::string absolutePath(const std::string& path);
// Creates `dir` (and missing parents). False with a message printed when it cannot.
bool makeFolder(const std::string& dir);

// Milliseconds since `startNanos` (os::nowNanos), as "12.3 ms".
std::string elapsed(std::int64_t startNanos);
// "1.5 KiB", "12 B", "3.2 MiB".
std::string bytesText(std::uint64_t bytes);

// Writes an output of a command to `path`: "-" is standard output; a regular file is replaced
// in one step (a temporary file renamed over it), so a failure never leaves half an output; a
// device, FIFO or socket is refused (never replaced). False with `why` set on failure.
bool writeOutput(const std::string& path, const std::string& data, std::string& why);

// Writes `bytes` as the main file of the document whose main file is `path`, through the
// document's backed-up storage access (the previous file stays intact on any failure). False
// with `why` set when it cannot.
bool saveBytes(const std::string& path, const std::string& bytes, std::string& why);

}  // namespace mdb

#endif  // MDB_COMMANDS_H
