// mdb remap FILE OLD NEW: points the instances of a saved model or library at libraries that
// moved. Every instance whose library lies at OLD, or below the folder OLD, is given the library
// at the same place at or below NEW; the file is then saved as any model is (the old file stays
// until the new one is whole), storing each library path relative to the file where it can.
// The libraries are not read: they need not exist at OLD any more, nor at NEW yet.
#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/os/Fs.h>

#include "Commands.h"
#include "Escape.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "host/HostDocuments.h"
#include "host/HostInspect.h"

namespace mdb {
namespace {

const std::string kMain = ".gm";

bool endsWith(std::string const& s, std::string const& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// An absolute path made plain: one '/' between parts, no "." or "..", no trailing separator.
std::string plain(std::string const& absolute) {
  std::vector<std::string> parts;
  std::string part;
  auto take = [&parts](std::string const& p) {
    if (p.empty() || p == ".") return;
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
      return;
    }
    parts.push_back(p);
  };
  std::string root;
  std::size_t i = 0;
  if (absolute.size() >= 2 && absolute[1] == ':') {
    root = absolute.substr(0, 2);
    i = 2;
  }
  for (; i < absolute.size(); ++i) {
    if (absolute[i] == '/' || absolute[i] == '\\') {
      take(part);
      part.clear();
    } else {
      part += absolute[i];
    }
  }
  take(part);
  std::string out = root;
  for (std::string const& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

// The document path a library argument names: its folder ("<folder>/.gm" or the folder itself)
// or, for a model placed as a library, its path without ".gm".
std::string documentPath(std::string const& arg) {
  std::string p = absolutePath(arg);
  if (endsWith(p, "/" + kMain) || endsWith(p, "\\" + kMain)) {
    p.resize(p.size() - kMain.size() - 1);
  } else if (endsWith(p, kMain)) {
    p.resize(p.size() - kMain.size());
  }
  return plain(p);
}

// `path` with the folder or file `from` at its start replaced by `to`; empty when it does not
// lie at or below `from`.
std::string moved(std::string const& path, std::string const& from, std::string const& to) {
  if (path == from) return to;
  const std::string folder = from == "/" ? from : from + "/";
  if (path.compare(0, folder.size(), folder) != 0) return std::string();
  return (to == "/" ? to : to + "/") + path.substr(folder.size());
}

int runRemap(const std::string& fileArg, const std::string& oldArg, const std::string& newArg) {
  const std::string file = absolutePath(fileArg);
  int code = kOk;
  std::unique_ptr<DbDatabaseRef> ref = openFile(file, false, code);
  if (!ref) return code;
  const std::string from = documentPath(oldArg);
  const std::string to = documentPath(newArg);

  // Every instance of the file, nested ones included, whose library document lies under OLD.
  std::vector<DbInstanceMgr*> instances;
  hostWalk(ref->database(), [&instances](DbNode const& n, unsigned) {
    if (n.type() == DbNode::instanceManager)
      instances.push_back(const_cast<DbInstanceMgr*>(static_cast<DbInstanceMgr const*>(&n)));
  });
  std::map<std::string, std::pair<std::string, int>> changes;  // old main file -> new, count
  int remapped = 0;
  for (DbInstanceMgr* im : instances) {
    if (!im->hasSourceDatabase()) continue;
    auto const* doc = dynamic_cast<HostPathDocument const*>(im->sourceDatabaseDoc().get());
    if (!doc) continue;
    const std::string target = moved(plain(absolutePath(doc->path())), from, to);
    if (target.empty()) continue;
    auto const* library = dynamic_cast<HostLibraryDocument const*>(doc);
    const ApiDocumentRef replacement =
        library ? hostLibraryDocument(target, library->alias()) : hostModelDocument(target);
    auto& change = changes[doc->mainFilePath()];
    change.first = hostMainFilePath(replacement);
    ++change.second;
    im->setSourceDatabase(replacement);
    ++remapped;
  }
  if (remapped == 0) {
    error(file + ": no instance names a library at or below " + from);
    return kBad;
  }
  DbIoResult r;
  if (!dbSaveDatabase(ref->database(), DbSaveOptions(), r)) {
    error(loadError(r));
    return kError;
  }
  std::cout << visible(file) << ": " << remapped << (remapped == 1 ? " instance" : " instances")
            << " remapped, saved (" << r.bytes << " bytes)\n";
  for (auto const& [old, change] : changes) {
    std::cout << "  " << visible(old) << " -> " << visible(change.first) << " (" << change.second
              << (change.second == 1 ? " instance" : " instances")
              << (os::fileExists(change.first) ? "" : "; no such file yet") << ")\n";
  }
  return kOk;
}

}  // namespace

void addRemapCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand(
      "remap", "point the instances of a saved file at libraries that moved, and save it");
  auto file = std::make_shared<std::string>();
  auto from = std::make_shared<std::string>();
  auto to = std::make_shared<std::string>();
  cmd->add_option("FILE", *file, "the main file (<model>.gm or <library>/.gm)")->required();
  cmd->add_option("OLD", *from, "the library (its folder or main file), or a folder of libraries")
      ->required();
  cmd->add_option("NEW", *to, "where that library, or that folder, is now")->required();
  cmd->footer(std::string(kExitCodesHelp) + " 1 also when no instance names a library at OLD;"
              " on any failure the previous file is left as it was.");
  cmd->callback([file, from, to, &result] { result = runRemap(*file, *from, *to); });
}

}  // namespace mdb
