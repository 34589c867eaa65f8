/*
 * Prints a database as an indented tree, or as one line of counts by type. For the tree, levelOf
 * sorts the nodes of one domain into a Level, and printNode and printNodes call each other to walk
 * it. An instance is a domain of its own, so printNode builds a second Level for its contents.
 * Levels hold plain pointers into the database, which must stay unchanged while printing.
 */
#include "Tree.h"

#include "Escape.h"

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DbDatabase.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "host/HostDocuments.h"
#include "host/HostInspect.h"
#include "host/HostModel.h"

namespace mdb {
namespace {

// Parent keys are resolved within one domain, so a Level may be used only with nodes of the domain
// it was built from.
struct Level {
  std::vector<DbNode const*> roots;
  std::map<int, std::vector<DbNode const*>> children;  // by parent proto key
};

Level levelOf(DbDomain const& d) {
  Level level;
  std::vector<DbNode const*> all;
  std::unique_ptr<DbIterator> it(const_cast<DbDomain&>(d).createIterator(nullptr));
  while (it->next()) all.push_back(it->curr());
  // Container order is hash order; a reader expects key order.
  std::sort(all.begin(), all.end(),
            [](DbNode const* a, DbNode const* b) { return a->protoKey() < b->protoKey(); });
  for (DbNode const* n : all) {
    auto const* item = dynamic_cast<HostItem const*>(n);
    // An item with parent 7 goes under children[7] only if its domain has a node 7. With parent 0
    // or a key that finds nothing it becomes a root, so it still shows up.
    if (item && item->parent().value() != 0 && d.domainKeyToNode(ApiKey(item->parent()))) {
      level.children[item->parent().value()].push_back(n);
    } else {
      level.roots.push_back(n);
    }
  }
  return level;
}

std::string describe(DbNode const& n) {
  std::string s = hostTypeName(n);
  const std::string name = hostDisplayName(n).toUtf8();
  if (!name.empty()) s += " " + textLiteral(name);
  s += " " + hostKeyText(n.key());
  // An instance also names its library; when the source document is of another type the cast gives
  // null and the suffix is left out.
  if (n.type() == DbNode::instanceManager) {
    auto const* lib = dynamic_cast<HostLibraryDocument const*>(
        static_cast<DbInstanceMgr const&>(n).sourceDatabaseDoc().get());
    if (lib) s += " of " + visible(lib->alias());
  }
  return s;
}

void printNodes(std::vector<DbNode const*> const& nodes, Level const& level, unsigned indent,
                unsigned perLevel, std::ostream& out);

void printNode(DbNode const& n, Level const& level, unsigned indent, unsigned perLevel,
               std::ostream& out) {
  out << std::string(2 * indent, ' ') << describe(n) << "\n";
  auto kids = level.children.find(n.protoKey().value());
  if (kids != level.children.end()) printNodes(kids->second, level, indent + 1, perLevel, out);
  if (n.type() == DbNode::instanceManager) {
    auto const& d = static_cast<DbDomain const&>(n);
    Level inner = levelOf(d);
    printNodes(inner.roots, inner, indent + 1, perLevel, out);
  }
}

void printNodes(std::vector<DbNode const*> const& nodes, Level const& level, unsigned indent,
                unsigned perLevel, std::ostream& out) {
  // With five nodes and perLevel 2, two are printed with their subtrees, then "... and 3 more".
  for (std::size_t i = 0; i < nodes.size() && i < perLevel; ++i)
    printNode(*nodes[i], level, indent, perLevel, out);
  if (nodes.size() > perLevel)
    out << std::string(2 * indent, ' ') << "... and " << nodes.size() - perLevel << " more\n";
}

}  // namespace

void printShortTree(DbDatabase const& db, std::ostream& out, unsigned perLevel) {
  out << "database " << textLiteral(hostDocumentName(db.doc())) << "\n";
  Level level = levelOf(db);
  // Frames first, then items, then instances: the order a reader expects of a plant.
  std::vector<DbNode const*> ordered;
  for (int pass = 0; pass < 3; ++pass) {
    for (DbNode const* n : level.roots) {
      const int rank = n->type() == DbNode::instanceManager ? 2 : dynamic_cast<HostItem const*>(n) ? 1 : 0;
      if (rank == pass) ordered.push_back(n);
    }
  }
  // Roots of one rank are shown up to perLevel each.
  std::vector<DbNode const*> group;
  auto flush = [&]() {
    printNodes(group, level, 1, perLevel, out);
    group.clear();
  };
  int rank = -1;
  for (DbNode const* n : ordered) {
    const int r = n->type() == DbNode::instanceManager ? 2 : dynamic_cast<HostItem const*>(n) ? 1 : 0;
    // A change of rank prints the group so far, so each rank has its own perLevel allowance and a
    // long run of frames cannot crowd out the instances.
    if (r != rank && !group.empty()) flush();
    rank = r;
    group.push_back(n);
  }
  // The last rank has no change after it to trigger the print.
  flush();
}

void printCounts(DbDatabase const& db, std::ostream& out) {
  HostStats s = hostStats(db);
  bool first = true;
  for (auto const& [type, count] : s.byType) {
    out << (first ? "" : ", ") << count << " " << type << (count == 1 ? "" : "s");
    first = false;
  }
  out << "\n";
}

}  // namespace mdb
