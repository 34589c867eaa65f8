// mdb info FILE: what a model file is: its container (format version, flags, blocks and their
// sizes), the database's format and version, its nodes by type, and the libraries it refers to
// with the file each one resolves to and whether that file is there (libraries of libraries too).
#include <CLI/CLI.hpp>

#include <iostream>
#include <map>
#include <memory>
#include <set>

#include <modeldb/platform/os/Fs.h>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDatabaseVersion.h"
#include "DbInstanceMgr.h"
#include "Escape.h"
#include "Fields.h"
#include "Stored.h"
#include "host/HostDocuments.h"
#include "host/HostInspect.h"

namespace mdb {

namespace {

// Prints what a model file stores, then where its libraries are. runInfo takes the container,
// version and node figures from a StoredModel, then opens the file again as a database, because
// the libraries are found through its instance nodes. collectLibraries fills one flat list of
// Library entries, calling itself for the libraries it can open, and level records how deep each
// was first met. A library that is not there makes the result kBad, but only after the whole list
// is printed.
struct Library {
  // The main file's path, or the document's name where it has no such path.
  std::string file;
  std::string alias;
  // Says only that the file exists, not that it could be read.
  bool found = false;
  unsigned level = 1;
  // Adds up over the databases read: two instances in the file and one in a library it uses give 3
  // on a single entry.
  std::uint64_t instances = 0;
};

// The libraries `db`'s instances name, then theirs (read without their own libraries), each once.
void collectLibraries(DbDatabase const& db, unsigned level, std::vector<Library>& out, std::set<std::string>& seen,
                      std::vector<std::unique_ptr<DbDatabaseRef>>& keep) {
  // Positions in out rather than pointers, since the recursive calls append to out and may move
  // its elements. Only entries first added by this walk are noted, so a library listed earlier is
  // not followed again from here.
  std::vector<std::size_t> mine;
  hostWalk(db, [&](DbNode const& n, unsigned) {
    if (n.type() != DbNode::instanceManager) return;
    auto const& im = static_cast<DbInstanceMgr const&>(n);
    const std::string file = hostMainFilePath(im.sourceDatabaseDoc());
    for (Library& l : out) {
      if (l.file == file) {
        ++l.instances;
        return;
      }
    }
    Library l;
    l.file = file.empty() ? hostDocumentName(im.sourceDatabaseDoc()) : file;
    if (auto const* lib = dynamic_cast<HostLibraryDocument const*>(im.sourceDatabaseDoc().get())) l.alias = lib->alias();
    l.found = !file.empty() && os::fileExists(file);
    l.level = level;
    l.instances = 1;
    out.push_back(l);
    mine.push_back(out.size() - 1);
  });
  // At the depth limit the libraries are still listed, but not opened.
  if (level >= DbIoLimits::maxLibraryDepth) return;
  for (std::size_t i : mine) {
    Library const l = out[i];
    // The insert fails for a file already in seen, which ends cycles among libraries; runInfo
    // starts seen with the file itself for the same reason.
    if (!l.found || !seen.insert(l.file).second) continue;
    ApiDocumentRef doc;
    if (!hostDocumentForFile(l.file, doc, nullptr)) continue;
    DbLoadOptions options;
    options.loadSources = false;
    DbIoResult r;
    std::unique_ptr<DbDatabaseRef> ref = dbOpenDatabase(doc, options, r);
    if (!ref) continue;
    collectLibraries(ref->database(), level + 1, out, seen, keep);
    keep.push_back(std::move(ref));
  }
}

int runInfo(std::string const& path) {
  int code = kOk;
  StoredModel m;
  if (!loadStored(path, m, code)) return code;
  Container const& c = m.container();
  std::cout << visible(m.name()) << "\n";
  std::uint64_t largest = 0;
  for (BlockInfo const& b : c.blocks) largest = std::max<std::uint64_t>(largest, b.length);
  // With no blocks, largest stays 0 and last is printed as 0, since back() needs an element.
  std::cout << "  container     version " << c.version << ", flags " << c.flags << ", stream type " << c.streamType
            << "\n  size          " << c.fileSize << " bytes (" << bytesText(c.fileSize) << "): " << c.blocks.size()
            << (c.blocks.size() == 1 ? " block" : " blocks") << " of up to 65536 bytes (largest " << largest
            << ", last " << (c.blocks.empty() ? 0 : c.blocks.back().length) << "), " << c.logicalLength
            << " bytes of data\n";
  RWClassicCString number(std::to_string(m.versionNumber).c_str());
  ApiDocumentVersionData data;
  DbDatabaseVersion(number).getVersionData(data);
  std::string display = data.displayString().std();
  // An empty display string drops the parentheses. The number of nodes read stands beside the one
  // the header announces, so a difference shows.
  std::cout << "  model         format " << m.format << ", database version " << m.versionNumber
            << (display.empty() ? std::string() : " (" + visible(display) + ")") << ", " << m.nodes().size()
            << " nodes (the header announces " << m.announcedNodes << ")\n";
  std::map<std::string, std::uint64_t> byType;
  for (std::uint32_t i = 0; i < m.nodes().size(); ++i) ++byType[describe(m, i).kindWord];
  std::cout << "  by type      ";
  bool first = true;
  for (auto const& [type, count] : byType) {
    std::cout << (first ? " " : ", ") << count << " " << visible(type);
    first = false;
  }
  std::cout << "\n";
  // The libraries, as this program resolves them.
  DbLoadOptions options;
  // collectLibraries needs only the document each instance names, and opens the libraries itself,
  // one at a time.
  options.loadSources = false;
  ApiDocumentRef doc;
  std::string file;
  modelFile(path, file, code);
  std::vector<Library> libs;
  if (hostDocumentForFile(file, doc, nullptr)) {
    DbIoResult r;
    std::unique_ptr<DbDatabaseRef> ref = dbOpenDatabase(doc, options, r);
    if (!ref) {
      std::cout << "  libraries     cannot be resolved: " << visible(r.text()) << "\n";
      return kBad;
    }
    std::set<std::string> seen{file};
    std::vector<std::unique_ptr<DbDatabaseRef>> keep;
    collectLibraries(ref->database(), 1, libs, seen, keep);
  }
  std::cout << "  libraries     " << (libs.empty() ? "none" : std::to_string(libs.size())) << "\n";
  bool missing = false;
  for (Library const& l : libs) {
    // Two spaces for each level below the first, so level 3 is indented by 4 more. An entry
    // without an alias shows its file in both columns.
    std::cout << "    " << std::string(2 * (l.level - 1), ' ') << visible(l.alias.empty() ? l.file : l.alias) << "  "
              << visible(l.file) << "  " << (l.found ? "found" : "MISSING") << "  (" << l.instances
              << (l.instances == 1 ? " instance" : " instances") << (l.level > 1 ? ", through a library" : "") << ")\n";
    missing = missing || !l.found;
  }
  return missing ? kBad : kOk;
}

}  // namespace

void addInfoCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand(
      "info", "what a model file is: container, format and version, nodes by type, libraries and where they are");
  auto path = std::make_shared<std::string>();
  addModelFileArgument(*cmd, *path);
  cmd->footer("Exit codes: 0 success; 1 the file is bad or a library it names is missing; 2 usage or I/O error.");
  cmd->callback([path, &result] { result = runInfo(*path); });
}

}  // namespace mdb
