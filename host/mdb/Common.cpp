/*
 * Gives the mdb commands their common groundwork: messages, number options, a progress line, path
 * handling, reading a model and writing results. A model is read by one of two routes, as a
 * database through openFile or as raw bytes through loadStored; both first let modelFile turn a
 * folder into its main file. These loaders print their own message and set exitCode only on
 * failure, while writeOutput and saveBytes return the reason in why and leave printing to the
 * caller. Errors and progress share standard error, so a progress line is wiped before a message
 * is printed.
 */
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>

#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/os/Env.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/os/Process.h>

#include "Commands.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbDocument.h"
#include "Escape.h"
#include "Stored.h"
#include "host/HostDocuments.h"

namespace mdb {

const char* const kExitCodesHelp =
    "Exit codes: 0 success; 1 a file is bad or a check failed; 2 usage or I/O error.";

void error(const std::string& message) { std::cerr << "mdb: " << visible(message) << "\n"; }

// Returns kError so that a command can print and leave in one return statement.
int usageError(const std::string& command, const std::string& message) {
  error(command + ": " + message + " (see mdb help " + command + ")");
  return kError;
}

std::uint64_t maxModelNodes() {
  // The smallest stored node is a lean record of one empty node object under its head of type
  // and key (format 2: 15 + 5 bytes).
  constexpr std::uint64_t kSmallestNode = 20;
  // An upper bound, not an estimate: a file limit of 1000 bytes would give 50 nodes.
  return idx::format::kMaxFileBytes / kSmallestNode;
}

// Accepts plain decimal digits within lo..hi, both ends included; a sign, a space or an empty text
// is refused. On failure the message is already printed and out keeps its former value.
bool parseNumber(const std::string& command, const std::string& option, const std::string& text,
                 std::uint64_t lo, std::uint64_t hi, const std::string& why, std::uint64_t& out) {
  std::uint64_t v = 0;
  // UINT64_MAX has 20 digits, so longer text is refused even when its extra digits are leading
  // zeros.
  bool ok = !text.empty() && text.size() <= 20;
  for (char c : text) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because unsigned overflow would wrap silently. With v at
    // 1844674407370955161 a next digit of 5 still fits and gives UINT64_MAX; a 6 is refused.
    if (v > (UINT64_MAX - digit) / 10) {
      ok = false;
      break;
    }
    v = v * 10 + digit;
  }
  if (!ok || v < lo || v > hi) {
    usageError(command, option + ": '" + text + "' is not a whole number from " + std::to_string(lo) +
                            " to " + std::to_string(hi) + (why.empty() ? std::string() : " (" + why + ")"));
    return false;
  }
  out = v;
  return true;
}

// Descriptor 2 is standard error, where the line is drawn. When it is redirected, the object stays
// inactive and no carriage returns end up in a log.
Progress::Progress(std::string label) : label_(std::move(label)), active_(os::isTerminal(2)) {}

// Wipes the line on early returns too.
Progress::~Progress() { done(); }

// The returned function holds this object's address, so the Progress must stay alive and in place
// for as long as the load or save may call it.
DbIoProgress Progress::callback() {
  if (!active_) return nullptr;
  return [this](std::uint64_t done, std::uint64_t total) { draw(done, total); };
}

// For work that reports no counts: the label stands there until done() wipes it.
void Progress::show() {
  if (!active_) return;
  std::cerr << "\r" << label_ << " ..." << std::flush;
  drawn_ = true;
}

void Progress::draw(std::uint64_t done, std::uint64_t total) {
  // A job this small is over before a bar could tell anyone anything.
  constexpr std::uint64_t kWorthABar = 20000;
  if (total < kWorthABar) return;
  // A done beyond total is held at 100 percent. For 5000 of 20000 the result is 25, which fills 25
  // * 30 / 100 = 7 of the 30 places.
  const int percent = total ? static_cast<int>(100 * std::min(done, total) / total) : 100;
  // Redraws only when the whole percent changes, so frequent calls do not flood the terminal.
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  constexpr int kWidth = 30;
  const int filled = percent * kWidth / 100;
  std::cerr << "\r" << label_ << " [" << std::string(filled, '#')
            << std::string(kWidth - filled, '.') << "] " << percent << "% " << done << "/"
            << total << std::flush;
  drawn_ = true;
}

void Progress::done() {
  if (!drawn_) return;
  // Spaces overwrite the old text and the second carriage return puts the next message at the
  // start of the line.
  std::cerr << "\r" << std::string(label_.size() + 60, ' ') << "\r" << std::flush;
  // Makes a second call do nothing, so callers can call done() before printing and still leave the
  // destructor to run.
  drawn_ = false;
}

// A folder "lib/" becomes "lib/.gm" and must hold that file. Any other path passes through without
// a check that it exists; finding that out is left to the caller.
bool modelFile(const std::string& path, std::string& file, int& exitCode) {
  if (path.empty()) {
    error("no file named (an empty FILE)");
    exitCode = kError;
    return false;
  }
  if (os::isDirectory(path)) {
    std::string main = path;
    while (main.size() > 1 && (main.back() == '/' || main.back() == '\\')) main.pop_back();
    main += "/.gm";
    if (!os::fileExists(main)) {
      error(path + ": is a folder, not a model file, and holds no library (no .gm in it)");
      exitCode = kError;
      return false;
    }
    file = main;
    return true;
  }
  file = path;
  return true;
}

// Returns null on failure, with exitCode telling an unusable path (kError) from a file that does
// not load (kBad). The result reaches out, when given, for failed loads as well, but not if the
// path is refused before loading.
std::unique_ptr<DbDatabaseRef> openFile(const std::string& given, bool loadSources, int& exitCode,
                                        DbIoResult* out) {
  std::string path;
  if (!modelFile(given, path, exitCode)) return nullptr;
  ApiDocumentRef doc;
  std::string why;
  if (!hostDocumentForFile(path, doc, &why)) {
    error(why);
    exitCode = kError;
    return nullptr;
  }
  // Checked ahead of the load so that a missing file ends as kError and not as a bad file.
  if (!os::fileExists(path)) {
    error(path + ": no such file");
    exitCode = kError;
    return nullptr;
  }
  Progress progress("reading");
  DbLoadOptions options;
  options.loadSources = loadSources;
  options.progress = progress.callback();
  DbIoResult r;
  std::unique_ptr<DbDatabaseRef> ref = dbOpenDatabase(doc, options, r);
  progress.done();
  if (out) *out = r;
  if (!ref) {
    error(loadError(r));
    exitCode = kBad;
  }
  return ref;
}

void printLibraries(std::vector<HostLibraryUse> const& libraries, const std::string& indent) {
  for (HostLibraryUse const& use : libraries) {
    std::cout << indent << "library " << visible(use.file) << ": " << use.instances
              << (use.instances == 1 ? " instance" : " instances");
    // A file that names a library by its absolute path reads that one, wherever the file goes.
    if (use.absolute) std::cout << ", by its absolute path";
    std::cout << "\n";
  }
}

// Works on a copy, so the caller's result keeps its full message.
std::string loadError(DbIoResult const& r) {
  // The indexed-file layer names its file and offset inside its own message; the line says
  // each once.
  DbIoResult once = r;
  std::string& m = once.message;
  const std::string::size_type idx = m.find("idx file '");
  if (idx != std::string::npos) {
    // The three characters of "': " go as well: "idx file 'a.gm': bad page" becomes "bad page".
    const std::string::size_type end = m.find("': ", idx);
    if (end != std::string::npos) m.erase(idx, end + 3 - idx);
  }
  // The order matters: "bad page (at logical offset 40) at byte offset 12" loses its last part
  // first, which leaves the logical offset at the end for the second pass.
  for (const char* tail : {" at byte offset ", " (at logical offset "}) {
    const std::string::size_type at = m.rfind(tail);
    // Cuts only when nothing but digits and closing brackets follow, so an offset in the middle of
    // a sentence stays.
    if (at != std::string::npos && m.find_first_not_of("0123456789)", at + std::strlen(tail)) == std::string::npos)
      m.erase(at);
  }
  return once.text();
}

// Takes options by value: the progress callback points at a local object and must not survive in
// the caller's options.
bool saveDatabase(DbDatabase& db, DbSaveOptions options, DbIoResult& r) {
  Progress progress("saving");
  options.progress = progress.callback();
  const bool ok = dbSaveDatabase(db, options, r);
  progress.done();
  if (!ok) error(loadError(r));
  return ok;
}

// The option is bound to path by reference, so the string must outlive the parsing of the command
// line.
void addModelFileArgument(CLI::App& cmd, std::string& path) {
  cmd.add_option("FILE", path, "the main file (<model>.gm or <library>/.gm) or a library's folder")
      ->required();
}

// Loads the stored bytes into a StoredModel without opening a database. Unreadable bytes give
// kError; bytes that were read but do not load give kBad.
bool loadStored(const std::string& given, StoredModel& model, int& exitCode) {
  std::string path;
  if (!modelFile(given, path, exitCode)) return false;
  std::string bytes, why;
  if (!readModelBytes(path, bytes, why)) {
    error(why);
    exitCode = kError;
    return false;
  }
  // Checking and indexing a large file takes a moment; a small one is done before a person
  // would see the line.
  Progress progress("reading " + visible(path));
  // The threshold is 8 MiB. The size has to be read here, since the next step moves the bytes into
  // the model.
  if (bytes.size() >= (std::size_t(8) << 20)) progress.show();
  const bool ok = model.load(std::move(bytes), path);
  progress.done();
  if (!ok) {
    error(model.errorText());
    exitCode = kBad;
  }
  return ok;
}

std::string workingDirectory() { return os::currentDirectory(); }

// Works on the text alone: ".." and links are not resolved. In /home/x, "./a.gm" becomes
// "/home/x/a.gm", while "../a.gm" becomes "/home/x/../a.gm".
std::string absolutePath(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  // A colon as second character marks a drive path such as "C:/models" as absolute.
  const bool absolute = !p.empty() && (p[0] == '/' || p[0] == '\\' ||
                                       (p.size() > 1 && p[1] == ':'));
  if (absolute) return p;
  std::string cwd = workingDirectory();
  // With no known working directory the path stays relative.
  if (cwd.empty()) return p;
  while (cwd.size() > 1 && (cwd.back() == '/' || cwd.back() == '\\')) cwd.pop_back();
  if (p == ".") return cwd;
  if (p.compare(0, 2, "./") == 0 || p.compare(0, 2, ".\\") == 0) p = p.substr(2);
  return cwd + "/" + p;
}

// Creates missing parents first by calling itself on the part before the last slash; an empty name
// counts as present.
bool makeFolder(const std::string& dir) {
  if (dir.empty() || os::isDirectory(dir)) return true;
  const std::string::size_type slash = dir.find_last_of("/\\");
  // The slash > 0 test ends the recursion at a root such as "/a".
  if (slash != std::string::npos && slash > 0 && !makeFolder(dir.substr(0, slash))) return false;
  // The second look accepts a folder that appeared meanwhile. It also serves "a/b/", whose parent
  // step has already made "a/b".
  if (os::createDirectory(dir) || os::isDirectory(dir)) return true;
  error("cannot create the folder '" + dir + "'");
  return false;
}

// The start must come from os::nowNanos(); 1500000 nanoseconds later the text is "1.5 ms".
std::string elapsed(std::int64_t startNanos) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f ms", static_cast<double>(os::nowNanos() - startNanos) / 1e6);
  return buf;
}

std::string bytesText(std::uint64_t bytes) {
  char buf[32];
  if (bytes < 1024) {
    return std::to_string(bytes) + " B";
  } else if (bytes < 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  }
  return buf;
}

bool writeOutput(const std::string& path, const std::string& data, std::string& why) {
  if (path == "-") {
    std::cout.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Flushed before the stream is tested, since a write error may show only when buffered bytes
    // leave.
    std::cout.flush();
    if (!std::cout) why = "cannot write the standard output";
    return static_cast<bool>(std::cout);
  }
  if (os::isDirectory(path)) {
    why = path + ": is a folder";
    return false;
  }
  std::string err;
  // A rename would replace a device or a FIFO rather than write to it; the seam, which opens
  // nothing but regular files, says why it is refused.
  if (os::isSpecialFile(path)) {
    std::unique_ptr<os::File> f = os::File::open(path, os::File::kWriteTruncate, &err);
    why = f ? path + ": not a regular file" : err;
    return false;
  }
  if (!os::writeFileAtomically(path, data.data(), data.size(), &err)) {
    why = err;
    return false;
  }
  return true;
}

// Stores ready-made bytes as the main file of the document that path names, through that
// document's own storage access.
bool saveBytes(const std::string& path, const std::string& bytes, std::string& why) {
  ApiDocumentRef ref;
  if (!hostDocumentForFile(path, ref, &why)) return false;
  auto* doc = dynamic_cast<DbDocument*>(ref.get());
  auto const* pathDoc = dynamic_cast<HostPathDocument const*>(ref.get());
  if (!doc || !pathDoc) {
    why = "'" + path + "' names no document that keeps files";
    return false;
  }
  // A library's folder is made by its first save; the folder above it must exist.
  const std::string own = pathDoc->path();
  const std::string::size_type slash = own.find_last_of("/\\");
  // "models/a.gm" gives "models" to check; "a.gm" and "/a.gm" give an empty string and skip the
  // check.
  const std::string above = slash == std::string::npos || slash == 0 ? std::string() : own.substr(0, slash);
  if (!above.empty() && !os::isDirectory(above)) {
    why = "cannot save into the folder " + above + ": it does not exist";
    return false;
  }
  if (pathDoc->isFolder() && !os::isDirectory(own) && !os::createDirectory(own)) {
    why = "cannot create the library's folder " + own;
    return false;
  }
  RTAutoPtr<DbDocAccess> access = doc->docAccess(ApiDocument::gmFile);
  auto* buffer = dynamic_cast<DbBufferAccess*>(access.get());
  if (!buffer) {
    why = "no storage access serves the document's main file";
    return false;
  }
  auto* backedUp = dynamic_cast<DbBackedUpExternalBufferAccess*>(buffer);
  std::basic_streambuf<char>* sb = buffer->outputBuffer();
  if (!sb) {
    why = "cannot create the file (" + path + ".tmp)";
    return false;
  }
  // Both the full count and a successful sync are needed: bytes accepted by the buffer may still
  // fail on their way to the file.
  const bool written =
      sb->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size())) == static_cast<std::streamsize>(bytes.size()) &&
      sb->pubsync() == 0;
  if (!written) {
    if (backedUp) backedUp->removeFileBackup();
    why = "writing failed";
    return false;
  }
  // Reached only after a complete write, so a partly written file is not put in the old one's
  // place.
  if (backedUp && !backedUp->useFileBackup()) {
    why = "the new file could not be made durable in the place of the old one";
    return false;
  }
  return true;
}

}  // namespace mdb
