// mdb dump FILE [--json]: the tree of a saved database: every node with its key, type, display
// name and identifiers, instances with the library they instantiate.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "host/HostDocuments.h"
#include "host/HostInspect.h"
#include "host/HostModel.h"
#include "host/HostNodes.h"

namespace mdb {
namespace {

std::string libraryOf(DbNode const& n) {
  if (n.type() != DbNode::instanceManager) return std::string();
  auto const& im = static_cast<DbInstanceMgr const&>(n);
  return im.hasSourceDatabase() ? hostMainFilePath(im.sourceDatabaseDoc()) : std::string();
}

void dumpText(DbDatabase const& db, std::ostream& out) {
  hostWalk(db, [&out](DbNode const& n, unsigned depth) {
    out << std::string(2 * depth, ' ') << hostKeyText(n.key()) << " " << hostTypeName(n);
    const std::string name = hostDisplayName(n).toUtf8();
    if (!name.empty()) out << " \"" << name << "\"";
    if (!n.globalUniqueId().isNull()) out << " id=" << n.globalUniqueId().toString();
    if (!n.relStringId().isNull()) out << " rel=" << n.relStringId().std();
    if (auto const* item = dynamic_cast<HostItem const*>(&n)) {
      if (item->parent().value() != 0) out << " parent=" << item->parent().value();
    }
    const std::string library = libraryOf(n);
    if (!library.empty()) out << " library=" << library;
    out << "\n";
  });
}

void dumpJsonNode(DbNode const& n, std::ostream& out, unsigned depth) {
  const std::string pad(2 * depth, ' ');
  out << pad << "{\"key\": [";
  for (unsigned i = 0; i < n.key().length(); ++i) out << (i ? ", " : "") << n.key()[i].value();
  out << "], \"type\": " << jsonString(hostTypeName(n))
      << ", \"nodeType\": " << static_cast<int>(n.writeType());
  const std::string name = hostDisplayName(n).toUtf8();
  if (!name.empty()) out << ", \"name\": " << jsonString(name);
  if (!n.globalUniqueId().isNull()) out << ", \"id\": " << jsonString(n.globalUniqueId().toString());
  if (!n.relStringId().isNull()) out << ", \"relStringId\": " << jsonString(n.relStringId().std());
  if (auto const* item = dynamic_cast<HostItem const*>(&n)) {
    if (item->parent().value() != 0) out << ", \"parent\": " << item->parent().value();
  }
  const std::string library = libraryOf(n);
  if (!library.empty()) out << ", \"library\": " << jsonString(library);
  if (!n.isDomain()) {
    out << "}";
    return;
  }
  out << ", \"children\": [";
  std::unique_ptr<DbIterator> it(const_cast<DbNode&>(n).createIterator(nullptr));
  bool first = true;
  while (it->next()) {
    out << (first ? "\n" : ",\n");
    first = false;
    dumpJsonNode(*it->curr(), out, depth + 1);
  }
  out << (first ? "]}" : "\n" + pad + "]}");
}

int runDump(const std::string& path, bool json) {
  int code = kOk;
  DbIoResult r;
  std::unique_ptr<DbDatabaseRef> ref = openFile(path, false, code, &r);
  if (!ref) return code;
  DbDatabase const& db = ref->database();
  if (json) {
    std::cout << "{\"file\": " << jsonString(path) << ", \"bytes\": " << r.bytes
              << ", \"nodes\": " << r.nodes << ", \"root\":\n";
    dumpJsonNode(db, std::cout, 1);
    std::cout << "\n}\n";
  } else {
    std::cout << path << ": " << r.nodes << " nodes, " << bytesText(r.bytes) << "\n";
    dumpText(db, std::cout);
  }
  std::cout.flush();
  if (!std::cout) {
    error("cannot write the output");
    return kError;
  }
  return kOk;
}

}  // namespace

void addDumpCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand("dump", "print the tree of a saved model or library");
  auto path = std::make_shared<std::string>();
  auto json = std::make_shared<bool>(false);
  cmd->add_option("FILE", *path, "the main file (<model>.gm or <library>/.gm)")->required();
  cmd->add_flag("--json", *json, "machine-readable output");
  cmd->callback([path, json, &result] { result = runDump(*path, *json); });
}

}  // namespace mdb
