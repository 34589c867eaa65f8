// mdb dot FILE: a Graphviz picture of a saved model: its tree (items under their parent items,
// instances with their contents) and, as clusters of their own, the libraries its instances
// instantiate, each instance drawn pointing at its library.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include <os/File.h>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "host/HostDocuments.h"
#include "host/HostInspect.h"
#include "host/HostModel.h"
#include "host/HostNodes.h"

namespace mdb {
namespace {

std::string nodeId(std::size_t db, DbNode const& n) {
  std::string id = "d" + std::to_string(db);
  if (n.key().isNull()) return id + "_root";
  for (ApiProtoKey k : n.key()) id += "_" + std::to_string(k.value());
  return id;
}

std::string dotString(std::string const& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string shapeOf(DbNode const& n) {
  switch (static_cast<int>(n.type())) {
    case DbNode::externalDatabase:
    case DbNode::internalDatabase:
      return "shape=cylinder, style=filled, fillcolor=\"#dde8f5\"";
    case DbNode::instanceManager:
      return "shape=box3d, style=filled, fillcolor=\"#fdf1d6\"";
    case DbNode::foreignNode:
      return "shape=octagon, style=dashed";
    default:
      break;
  }
  if (dynamic_cast<HostFrame const*>(&n)) return "shape=plaintext, fontcolor=\"#555555\"";
  if (auto const* item = dynamic_cast<HostItem const*>(&n)) {
    switch (item->kind()) {
      case HostItem::line: return "shape=box, style=\"filled,bold\", fillcolor=\"#e8f3e8\"";
      case HostItem::station: return "shape=box, style=\"rounded,filled\", fillcolor=\"#f3f3f3\"";
      case HostItem::operation: return "shape=ellipse";
      default: return "shape=hexagon";
    }
  }
  return "shape=box";
}

// The main file's name within its folder: "plant.gm", "resources/.gm".
std::string shortName(DbDatabase const& db) {
  std::string path = hostDocumentName(db.doc());
  auto const* doc = dynamic_cast<HostPathDocument const*>(db.doc().get());
  if (!doc) return path;
  std::string::size_type slash = doc->path().find_last_of("/\\");
  std::string last = slash == std::string::npos ? doc->path() : doc->path().substr(slash + 1);
  return doc->isFolder() ? last + "/.gm" : last + ".gm";
}

std::string labelOf(DbNode const& n) {
  std::string name = hostDisplayName(n).toUtf8();
  if (n.key().isNull()) name = shortName(static_cast<DbDatabase const&>(n));
  std::string type = hostTypeName(n);
  return name.empty() ? type : name + "\n" + type + " " + hostKeyText(n.key());
}

void drawDatabase(DbDatabase const& db, std::size_t index, std::vector<DbDatabase const*>& all,
                  std::size_t maxNodes, std::ostream& out,
                  std::vector<std::string>& instanceEdges) {
  const std::string name =
      shortName(db) + (index == 0 ? std::string() : std::string(" (library)"));
  out << "  subgraph cluster_" << index << " {\n    label=" << dotString(name)
      << "; style=rounded; color=\"#888888\";\n";
  // Key order draws a plant line by line (a line's stations and operations follow it).
  std::vector<DbNode const*> nodes;
  hostWalk(db, [&nodes](DbNode const& n, unsigned) { nodes.push_back(&n); });
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](DbNode const* a, DbNode const* b) { return a->key() < b->key(); });
  const std::size_t hidden = nodes.size() > maxNodes ? nodes.size() - maxNodes : 0;
  if (hidden) nodes.resize(maxNodes);
  std::set<DbNode const*> drawn(nodes.begin(), nodes.end());
  for (DbNode const* np : nodes) {
    DbNode const& n = *np;
    out << "    " << nodeId(index, n) << " [label=" << dotString(labelOf(n)) << ", " << shapeOf(n)
        << "];\n";
    if (n.key().isNull()) continue;
    DbNode const* from = n.domain();
    if (auto const* item = dynamic_cast<HostItem const*>(&n)) {
      if (item->parent().value() != 0) {
        if (DbNode const* p = n.domain()->domainKeyToNode(ApiKey(item->parent()))) from = p;
      }
    }
    if (!drawn.count(from)) from = &db;
    out << "    " << nodeId(index, *from) << " -> " << nodeId(index, n) << ";\n";
    if (n.type() != DbNode::instanceManager) continue;
    auto const& im = static_cast<DbInstanceMgr const&>(n);
    if (!im.hasSourceDatabase()) continue;
    DbDatabase const* source = &im.sourceDatabaseRef().database();
    std::size_t target = all.size();
    for (std::size_t i = 0; i < all.size(); ++i)
      if (all[i] == source) target = i;
    if (target == all.size()) all.push_back(source);
    instanceEdges.push_back("  " + nodeId(index, n) + " -> d" + std::to_string(target) +
                            "_root [style=dashed, color=\"#b07d1a\", lhead=cluster_" +
                            std::to_string(target) + ", constraint=false];");
  }
  if (hidden) {
    out << "    d" << index << "_more [label=" << dotString("... " + std::to_string(hidden) + " more")
        << ", shape=note];\n    d" << index << "_root -> d" << index << "_more [style=dotted];\n";
  }
  out << "  }\n";
}

int runDot(const std::string& path, const std::string& output, std::size_t maxNodes) {
  int code = kOk;
  std::unique_ptr<DbDatabaseRef> ref = openFile(path, true, code);
  if (!ref) return code;
  // The picture is made in memory and written in one go: to a file through the file seam,
  // which refuses anything but a regular file there, or to standard output.
  std::ostringstream out;
  out << "digraph model {\n  graph [rankdir=LR, compound=true, fontname=\"Helvetica\", "
         "fontsize=11, nodesep=0.15, ranksep=0.5];\n  node [fontname=\"Helvetica\", "
         "fontsize=9];\n  edge [arrowsize=0.6, color=\"#666666\"];\n";
  std::vector<DbDatabase const*> all{&ref->database()};
  std::vector<std::string> instanceEdges;
  for (std::size_t i = 0; i < all.size(); ++i)
    drawDatabase(*all[i], i, all, maxNodes, out, instanceEdges);
  for (std::string const& e : instanceEdges) out << e << "\n";
  out << "}\n";
  const std::string picture = out.str();
  if (output.empty()) {
    std::cout << picture << std::flush;
    if (!std::cout) {
      error("cannot write the picture");
      return kError;
    }
    return kOk;
  }
  std::string err;
  std::unique_ptr<os::File> file = os::File::open(output, os::File::kWriteTruncate, &err);
  if (!file || !file->write(picture.data(), picture.size(), &err) || !file->close(&err)) {
    error("cannot write the picture: " + err);
    return kError;
  }
  return kOk;
}

}  // namespace

void addDotCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand(
      "dot", "a Graphviz picture of a saved model, its instances pointing at their libraries");
  auto path = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  auto maxNodes = std::make_shared<std::size_t>(120);
  cmd->add_option("FILE", *path, "the main file (<model>.gm or <library>/.gm)")->required();
  cmd->add_option("-o,--output", *output, "write the picture here (default: standard output)");
  cmd->add_option("--max-nodes", *maxNodes, "nodes drawn per database (default 120)");
  cmd->callback([path, output, maxNodes, &result] { result = runDot(*path, *output, *maxNodes); });
}

}  // namespace mdb
