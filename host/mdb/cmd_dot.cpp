// mdb dot FILE: a Graphviz picture of a saved model: its tree (items under their parent items,
// instances with their contents) and, as clusters of their own, the libraries its instances
// instantiate, each instance drawn pointing at its library; with a legend of the shapes. A
// subtree (--root, --depth) keeps the picture of a large model readable. `-o x.png` / `.svg` /
// `.pdf` renders through Graphviz's dot program.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
// POSIX leaves the declaration of environ to the program; runGraphviz passes it on so that dot
// inherits this environment.
extern char** environ;
#endif

#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Fs.h>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "Escape.h"
#include "Printers.h"
#include "host/HostDocuments.h"
#include "host/HostInspect.h"
#include "host/HostModel.h"
#include "host/HostNodes.h"

namespace mdb {
namespace {

// Makes an identifier that is unique across the picture: the database index keeps equal keys of
// two databases apart, and a minus sign, which a bare Graphviz identifier cannot hold here,
// becomes "m". Key (7,-1) in database 1 gives "d1_7_m1". Arrows to libraries rely on the "_root"
// form for the root.
std::string nodeId(std::size_t db, DbNode const& n) {
  std::string id = "d" + std::to_string(db);
  if (n.key().isNull()) return id + "_root";
  for (ApiProtoKey k : n.key()) {
    const std::int64_t v = k.value();
    id += v < 0 ? "_m" + std::to_string(-v) : "_" + std::to_string(v);
  }
  return id;
}

// Attribute lists put as they are inside the brackets of a node or edge statement. The legend uses
// the same constants, so a changed style shows there too.
const char* const kDatabaseShape = "shape=cylinder, style=filled, fillcolor=\"#dde8f5\"";
const char* const kInstanceShape = "shape=box3d, style=filled, fillcolor=\"#fdf1d6\"";
const char* const kForeignShape = "shape=octagon, style=dashed";
const char* const kFrameShape = "shape=plaintext, fontcolor=\"#555555\"";
const char* const kLineShape = "shape=box, style=\"filled,bold\", fillcolor=\"#e8f3e8\"";
const char* const kStationShape = "shape=box, style=\"rounded,filled\", fillcolor=\"#f3f3f3\"";
const char* const kOperationShape = "shape=ellipse";
const char* const kResourceShape = "shape=hexagon";
const char* const kInstanceEdge = "style=dashed, color=\"#b07d1a\"";

// Picks the shape from the node type first and looks at the host classes only for the rest. An
// item kind without a case of its own gets the resource shape, and a node that is neither frame
// nor item a plain box.
std::string shapeOf(DbNode const& n) {
  switch (static_cast<int>(n.type())) {
    case DbNode::externalDatabase:
    case DbNode::internalDatabase: return kDatabaseShape;
    case DbNode::instanceManager: return kInstanceShape;
    case DbNode::foreignNode: return kForeignShape;
    default: break;
  }
  if (dynamic_cast<HostFrame const*>(&n)) return kFrameShape;
  if (auto const* item = dynamic_cast<HostItem const*>(&n)) {
    switch (item->kind()) {
      case HostItem::line: return kLineShape;
      case HostItem::station: return kStationShape;
      case HostItem::operation: return kOperationShape;
      default: return kResourceShape;
    }
  }
  return "shape=box";
}

// The main file's name within its folder: "plant.gm", "resources/.gm".
std::string shortName(DbDatabase const& db) {
  // Without a path document behind the database, the document's own name is the fallback.
  // Otherwise only the last path component is kept, cut after the last slash of either direction.
  std::string path = hostDocumentName(db.doc());
  auto const* doc = dynamic_cast<HostPathDocument const*>(db.doc().get());
  if (!doc) return path;
  std::string::size_type slash = doc->path().find_last_of("/\\");
  std::string last = slash == std::string::npos ? doc->path() : doc->path().substr(slash + 1);
  return doc->isFolder() ? last + "/.gm" : last + ".gm";
}

// A null key belongs to the database itself, which makes the cast valid; it is labelled with its
// file name instead of its display name. Named nodes get two lines, the name above type and key;
// nameless ones get just the second.
std::string labelOf(DbNode const& n) {
  std::string name = hostDisplayName(n).toUtf8();
  if (n.key().isNull()) name = shortName(static_cast<DbDatabase const&>(n));
  std::string type = hostTypeName(n);
  return name.empty() ? type + " " + hostKeyText(n.key()) : name + "\n" + type + " " + hostKeyText(n.key());
}

// The tree a picture shows: an item under the item it names as parent (when that is drawn and
// no cycle leads back), everything else under its domain.
DbNode const* treeParent(DbNode const& n) {
  if (n.key().isNull()) return nullptr;
  // The domain is the answer unless a parent item replaces it. That happens once at most, on the
  // first step, while `at` is still n; later steps only follow the chain upwards.
  DbNode const* up = n.domain();
  auto const* item = dynamic_cast<HostItem const*>(&n);
  std::set<DbNode const*> seen{&n};
  DbNode const* at = &n;
  while (item && item->parent().value() != 0) {
    // The parent number is looked up in the domain of the item that names it, so a parent is
    // always a sibling within that domain. A number that leads to no item on the first step leaves
    // n under its domain.
    DbNode const* p = at->domain()->domainKeyToNode(ApiKey(item->parent()));
    auto const* parentItem = dynamic_cast<HostItem const*>(p);
    if (!parentItem || !seen.insert(p).second) return up;
    if (at == &n) up = p;
    at = p;
    item = parentItem;
    if (seen.size() > 64) break;  // a chain this long is drawn as it is; no cycle hides in it
  }
  return up;
}

ApiKey apiKey(std::vector<std::int32_t> const& parts) {
  ApiKey k;
  for (std::int32_t p : parts) k.append(ApiProtoKey(p));
  return k;
}

// Draws one cluster per database. A database's position in `all` is its cluster number and the
// prefix of its node identifiers, so entries may be appended but never reordered or removed.
// Drawing an instance can append its library, which printDot's loop then reaches.
struct Drawer {
  DotOptions const& o;
  std::ostream& out;
  std::vector<DbDatabase const*> all;
  // Held back until the clusters are closed: Graphviz makes a node named inside a subgraph a
  // member of it, so an arrow written there would pull the library's root into the wrong cluster.
  std::vector<std::string> instanceEdges;

  void drawDatabase(std::size_t index) {
    // This refers to the database and not to the vector's element, so it stays valid when `all`
    // grows further down.
    DbDatabase const& db = *all[index];
    const std::string name = shortName(db) + (index == 0 ? std::string() : std::string(" (library)"));
    // A library's arrows come in over its top: its name goes at the bottom, out of their way.
    out << "  subgraph cluster_" << index << " {\n    label=" << dotString(name)
        << (index == 0 ? "" : "; labelloc=b") << "; style=rounded; color=\"#888888\";\n";
    // The nodes of the picture, in key order: the tree below the root, `depth` levels down.
    std::vector<DbNode const*> nodes;
    // The tree turned round, from parent to children, built in one walk. The database has no tree
    // parent and so appears in no list.
    std::map<DbNode const*, std::vector<DbNode const*>> kids;
    hostWalk(db, [&](DbNode const& n, unsigned) {
      nodes.push_back(&n);
      if (DbNode const* p = treeParent(n)) kids[p].push_back(&n);
    });
    for (auto& [p, list] : kids)
      std::sort(list.begin(), list.end(), [](DbNode const* a, DbNode const* b) { return a->key() < b->key(); });
    // The chosen root applies to the main database alone; libraries are drawn from their own root.
    // The depth and node limits hold for each database.
    DbNode const* root = &db;
    if (index == 0 && o.hasRoot) {
      root = const_cast<DbDatabase&>(db).domainKeyToNode(apiKey(o.root));
      if (!root) root = &db;
    }
    std::vector<DbNode const*> drawnList;
    // A depth-first walk with its own stack. Children are pushed in reverse, so the one with the
    // smallest key is popped first and its subtree is finished before the next sibling's.
    std::vector<std::pair<DbNode const*, std::uint64_t>> stack{{root, 0}};
    while (!stack.empty()) {
      auto [n, depth] = stack.back();
      stack.pop_back();
      drawnList.push_back(n);
      // The node itself is already listed here, so a depth of 0 gives the root alone and 1 adds
      // its direct children.
      if (o.hasDepth && depth >= o.depth) continue;
      auto it = kids.find(n);
      if (it == kids.end()) continue;
      for (auto k = it->second.rbegin(); k != it->second.rend(); ++k) stack.push_back({*k, depth + 1});
    }
    // Only nodes within the depth limit count. With 150 of them and a limit of 120, hidden is 30
    // and the first 120 in walk order stay. A parent comes before its children in that order, so
    // the cut never keeps a node whose parent it drops.
    std::uint64_t reachable = drawnList.size();
    const std::uint64_t hidden = reachable > o.maxNodes ? reachable - o.maxNodes : 0;
    if (hidden) drawnList.resize(static_cast<std::size_t>(o.maxNodes));
    std::set<DbNode const*> drawn(drawnList.begin(), drawnList.end());
    for (DbNode const* np : drawnList) {
      DbNode const& n = *np;
      out << "    " << nodeId(index, n) << " [label=" << dotString(labelOf(n), true) << ", " << shapeOf(n) << "];\n";
      if (np != root) {
        DbNode const* from = treeParent(n);
        if (!drawn.count(from)) from = root;
        out << "    " << nodeId(index, *from) << " -> " << nodeId(index, n) << ";\n";
      }
      if (n.type() != DbNode::instanceManager) continue;
      auto const& im = static_cast<DbInstanceMgr const&>(n);
      // An instance without a source database is still drawn, just without an arrow.
      if (!im.hasSourceDatabase()) continue;
      DbDatabase const* source = &im.sourceDatabaseRef().database();
      // Databases are matched by address, so instances of the same library share one cluster. A
      // new one takes the index it is about to get from push_back. Since a known database is never
      // added again, libraries that refer to each other cannot keep the drawing going forever.
      std::size_t target = all.size();
      for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == source) target = i;
      if (target == all.size()) all.push_back(source);
      // Ranked like every tree edge, so that Graphviz routes it between the nodes of each rank
      // it passes, never across a label; weight 0 leaves the tree's layout to the tree.
      instanceEdges.push_back("  " + nodeId(index, n) + " -> d" + std::to_string(target) + "_root [" + kInstanceEdge +
                              ", lhead=cluster_" + std::to_string(target) + ", weight=0];");
    }
    if (hidden) {
      // One note stands for the nodes left out, tied to the root by a dotted edge wherever in the
      // tree they were.
      out << "    d" << index << "_more [label=" << dotString("... " + std::to_string(hidden) + " more")
          << ", shape=note];\n    " << nodeId(index, *root) << " -> d" << index << "_more [style=dotted];\n";
    }
    out << "  }\n";
  }

  // Shows one sample of each shape, then an instance and a library joined by the arrow style that
  // the picture uses.
  void legend() {
    out << "  subgraph cluster_legend {\n    label=\"legend\"; style=dashed; color=\"#bbbbbb\"; fontsize=9;\n";
    const std::pair<const char*, const char*> shapes[] = {
        {"database", kDatabaseShape},   {"instance of a library", kInstanceShape},
        {"line", kLineShape},           {"station", kStationShape},
        {"operation", kOperationShape}, {"robot, fixture, tool, part", kResourceShape},
        {"frame", kFrameShape},         {"node of an unknown type", kForeignShape}};
    std::string previous;
    int i = 0;
    for (auto const& [label, shape] : shapes) {
      const std::string id = "legend_" + std::to_string(i++);
      out << "    " << id << " [label=" << dotString(label) << ", " << shape << "];\n";
      // The invisible edges chain the samples, so the layout keeps them in the order of the table
      // instead of stacking them all in one rank.
      if (!previous.empty()) out << "    " << previous << " -> " << id << " [style=invis];\n";
      previous = id;
    }
    out << "    legend_a [label=\"instance\", " << kInstanceShape << "];\n    legend_b [label=\"its library\", "
        << kDatabaseShape << "];\n    legend_a -> legend_b [" << kInstanceEdge << "];\n  }\n";
  }
};

}  // namespace

// Writes the complete graph in the order Graphviz needs: graph settings, clusters, the arrows
// between them, legend.
int printDot(DbDatabase const& db, DotOptions const& o, std::ostream& out) {
  out << "digraph model {\n  graph [rankdir=LR, compound=true, fontname=\"Helvetica\", "
         "fontsize=11, nodesep=0.15, ranksep=0.5];\n  node [fontname=\"Helvetica\", "
         "fontsize=9];\n  edge [arrowsize=0.6, color=\"#666666\"];\n";
  Drawer d{o, out, {&db}, {}};
  // drawDatabase appends the libraries it meets to d.all, so the size is read anew on each turn
  // and elements are reached by index; a range-for would hold iterators that growth can
  // invalidate. Libraries of libraries are reached the same way.
  for (std::size_t i = 0; i < d.all.size(); ++i) d.drawDatabase(i);
  for (std::string const& e : d.instanceEdges) out << e << "\n";
  d.legend();
  out << "}\n";
  return kOk;
}

namespace {

// Runs Graphviz's dot on `input`, writing `output` in `format`. 0 when it did, 127 when dot is
// not installed, any other value when it failed.
int runGraphviz(std::string const& format, std::string const& input, std::string const& output) {
  const std::string t = "-T" + format, o = "-o" + output;
#ifdef _WIN32
  // _spawnlp joins its arguments with spaces into one command line, so paths need quotes to
  // survive spaces in them.
  const std::string qi = "\"" + input + "\"", qo = "\"-o" + output + "\"";
  const intptr_t rc = _spawnlp(_P_WAIT, "dot", "dot", t.c_str(), qo.c_str(), qi.c_str(), nullptr);
  if (rc == -1) return 127;
  return static_cast<int>(rc);
#else
  // No shell is involved and each argument arrives whole, so paths need no quoting here. The list
  // has to end in a null pointer.
  std::vector<char*> argv = {const_cast<char*>("dot"), const_cast<char*>(t.c_str()), const_cast<char*>(o.c_str()),
                             const_cast<char*>(input.c_str()), nullptr};
  pid_t pid;
  // posix_spawnp returns its error directly instead of setting errno. On some systems a program
  // that cannot be run shows up only later, as a child that exits with 127.
  const int e = posix_spawnp(&pid, "dot", nullptr, nullptr, argv.data(), environ);
  if (e != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? 127 : WEXITSTATUS(status);
  // The child did not exit by itself, for instance because a signal ended it, so there is no exit
  // code to pass on.
  return 1;
#endif
}

// The part after the last dot, in lower case: "Plan.PNG" gives "png". A dot before the last slash
// belongs to a folder, so "out.d/plan" has no extension and gives an empty string.
std::string extensionOf(std::string const& path) {
  const std::string::size_type dot = path.find_last_of('.');
  const std::string::size_type slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
  std::string e = path.substr(dot + 1);
  for (char& c : e) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return e;
}

// Checks the options before opening the model, so a mistyped one is reported without loading
// anything. An empty string means that the option was not given.
int runDot(std::string const& path, std::string const& output, std::string const& rootText,
           std::string const& depthText, std::string const& maxText) {
  DotOptions o;
  std::uint64_t v;
  if (!maxText.empty()) {
    if (!parseNumber("dot", "--max-nodes", maxText, 1, maxModelNodes(), "the most nodes a model file can hold", v))
      return kError;
    o.maxNodes = v;
  }
  if (!depthText.empty()) {
    if (!parseNumber("dot", "--depth", depthText, 0, maxModelNodes(), "", v)) return kError;
    o.hasDepth = true;
    o.depth = v;
  }
  if (!rootText.empty()) {
    std::vector<std::vector<std::int32_t>> keys;
    if (!parseKeys("dot", {rootText}, keys)) return kError;
    // parseKeys accepts a comma-separated list, so "(7),(9)" parses as two keys and has to be
    // refused here.
    if (keys.size() != 1) return usageError("dot", "--root: one key, as (7,1)");
    o.root = keys[0];
    o.hasRoot = true;
  }
  // Without an extension (a device, a pipe) the picture is its text.
  const std::string ext = extensionOf(output);
  // Standard output also ends up here as "dot", because an empty output path has no extension.
  const std::string format = ext.empty() ? std::string("dot") : ext;
  if (format != "dot" && format != "gv" && format != "svg" && format != "png" && format != "pdf")
    return usageError("dot", "-o: '" + output + "' is no picture this command writes (.dot, .gv, .svg, .png, .pdf)");
  int code = kOk;
  std::unique_ptr<DbDatabaseRef> ref = openFile(path, true, code);
  if (!ref) return code;
  // drawDatabase would quietly fall back to the whole model for an unknown root, so the key is
  // checked here, where it can be reported.
  if (o.hasRoot && !ref->database().domainKeyToNode(apiKey(o.root))) {
    error("dot: " + path + ": no node " + hostKeyText(apiKey(o.root)));
    return kError;
  }
  // The picture is built in memory first, so each of the three ways out, standard output, text
  // file and Graphviz, starts from the finished text.
  std::ostringstream text;
  printDot(ref->database(), o, text);
  std::string err;
  if (output.empty()) {
    std::cout << text.str();
    return kOk;
  }
  if (format == "dot" || format == "gv") {
    if (!writeOutput(output, text.str(), err)) {
      error("dot: " + err);
      return kError;
    }
    return kOk;
  }
  // Graphviz writes beside the output, which takes its place only once it is complete.
  const std::string source = output + ".mdb-tmp.dot", drawn = output + ".mdb-tmp";
  if (!os::writeFileAtomically(source, text.str().data(), text.str().size(), &err)) {
    error("dot: " + err);
    return kError;
  }
  const int rc = runGraphviz(format, source, drawn);
  // The source text is of no use once dot has ended, so it goes whatever the result was; a partly
  // written picture is removed below on failure.
  os::deleteFile(source);
  if (rc != 0) {
    os::deleteFile(drawn);
    if (rc == 127) {
      // Suggests the same path with "dot" as its extension: for "plan.PNG" the last three
      // characters are cut, giving "plan.dot". Only svg, png and pdf get this far, so the
      // extension is present and as long as format.
      error("dot: Graphviz's dot program is not installed (it draws ." + format +
            "); -o " + output.substr(0, output.size() - format.size()) + "dot writes the picture as text");
    } else {
      error("dot: Graphviz's dot failed (exit " + std::to_string(rc) + ") drawing " + output);
    }
    return kError;
  }
  if (os::renamePath(drawn, output) != 0) {
    os::deleteFile(drawn);
    error("dot: cannot put the picture in place as " + output);
    return kError;
  }
  return kOk;
}

}  // namespace

void addDotCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand(
      "dot", "a Graphviz picture of a saved model, its instances pointing at their libraries");
  struct Args {
    std::string path, output, root, depth, maxNodes;
  };
  // The options are bound to these members and filled at parse time, after this function has
  // returned; the callback's copy of the pointer keeps them alive. Numbers are taken as text so
  // that parseNumber can check ranges and word the errors.
  auto a = std::make_shared<Args>();
  addModelFileArgument(*cmd, a->path);
  cmd->add_option("-o,--output", a->output,
                  "write the picture here: .dot, .gv or no extension (text), .svg, .png or .pdf (drawn by Graphviz); "
                  "default: the text on standard output");
  cmd->add_option("--root", a->root, "draw only the subtree of this node, as (7,1)");
  cmd->add_option("--depth", a->depth, "levels below the root to draw (0: the root alone)");
  cmd->add_option("--max-nodes", a->maxNodes, "nodes drawn per database (default 120)");
  cmd->footer(kExitCodesHelp);
  cmd->callback([a, &result] { result = runDot(a->path, a->output, a->root, a->depth, a->maxNodes); });
}

}  // namespace mdb
