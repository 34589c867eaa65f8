// mdb find FILE: the nodes of a model, and of every library its instances use (libraries of
// libraries too), that match a name pattern, a global unique id, a relative string id or a type;
// each printed with the database it lies in, its key and its display name.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

#include "Commands.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "Escape.h"
#include "Select.h"
#include "host/HostDocuments.h"
#include "host/HostInspect.h"
#include "host/HostModel.h"
#include "host/HostNodes.h"

namespace mdb {

namespace {

// Searches a model and the libraries reachable from it, and reports hits as text lines or as one
// JSON object. addFindCommand binds the options to a Criteria, and the callback hands it to
// runFind, which rejects an empty or malformed request, opens the file, gathers the databases to
// search and applies matches to their nodes. The criteria given must all hold, so adding one
// narrows the result. Databases and nodes are held as plain pointers into what the opened
// DbDatabaseRef keeps loaded, so that reference has to live until the last hit is printed.
struct Criteria {
  std::string name, guid, rel, type;
  // Tells an absent --rel-id from one given as an empty string; the other three count as absent
  // when empty.
  bool hasRel = false;
};

struct Place {
  DbDatabase const* db;
  std::string via;  // how the database is reached: "" for the file itself
};

// Brings a guid to the form that matches compares as text: dashes are dropped wherever they stand,
// A-F lowered, and the 8-4-4-4-12 grouping put back. 0123456789ABCDEF0123456789ABCDEF becomes
// 01234567-89ab-cdef-0123-456789abcdef. Anything but 32 hex digits gives an empty string, which
// runFind turns into a usage error.
std::string normalGuid(std::string g) {
  std::string digits;
  for (char c : g) {
    if (c == '-') continue;
    digits += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  if (digits.size() != 32 || digits.find_first_not_of("0123456789abcdef") != std::string::npos) return std::string();
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20);
}

bool matches(DbNode const& n, Criteria const& c) {
  if (!c.name.empty() && !globMatch(c.name, hostDisplayName(n).toUtf8())) return false;
  if (!c.guid.empty() && (n.globalUniqueId().isNull() || n.globalUniqueId().toString() != c.guid)) return false;
  if (c.hasRel && (n.relStringId().isNull() || n.relStringId().std() != c.rel)) return false;
  if (!c.type.empty()) {
    auto const* item = dynamic_cast<HostItem const*>(&n);
    const std::string kind = item ? HostItem::kindName(item->kind()) : std::string();
    if (!typeMatches(c.type, static_cast<std::int32_t>(n.writeType()), item != nullptr, kind)) return false;
    // The word frame needs more than typeMatches is told (type number, whether the node is a
    // HostItem, its kind), so the node's class is tested as well.
    if (c.type == "frame" && !dynamic_cast<HostFrame const*>(&n)) return false;
  }
  return true;
}

int runFind(std::string const& path, Criteria c, bool json) {
  if (c.name.empty() && c.guid.empty() && !c.hasRel && c.type.empty())
    return usageError("find", "say what to find: --name, --guid, --rel-id or --type");
  if (!c.guid.empty()) {
    const std::string g = normalGuid(c.guid);
    if (g.empty()) return usageError("find", "--guid: '" + c.guid + "' is not 32 hex digits (8-4-4-4-12)");
    c.guid = g;
  }
  if (!c.type.empty() && !isTypeWord(c.type))
    return usageError("find", "--type: '" + c.type + "' is no type (database, instance, frame, item, line, station, "
                              "operation, robot, fixture, tool, part or a type number)");
  int code = kOk;
  std::unique_ptr<DbDatabaseRef> ref = openFile(path, true, code);
  if (!ref) return code;
  // The file's database, then every library reached through instances, each once.
  std::vector<Place> places{{&ref->database(), std::string()}};
  // Runs by index and rereads size() because the body appends to places, which can move its
  // elements; a library added here is searched for libraries in its turn.
  for (std::size_t i = 0; i < places.size(); ++i) {
    std::vector<std::pair<ApiKey, DbDatabase const*>> found;
    hostWalk(*places[i].db, [&](DbNode const& n, unsigned) {
      if (n.type() != DbNode::instanceManager) return;
      auto const& im = static_cast<DbInstanceMgr const&>(n);
      if (im.hasSourceDatabase()) found.push_back({n.key(), &im.sourceDatabaseRef().database()});
    });
    // Key order makes the via text independent of the walk: if instances 5 and 9 use the same
    // library, 5 is the one named.
    std::sort(found.begin(), found.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
    for (auto const& [key, lib] : found) {
      bool known = false;
      // Databases are compared by address, so one reached by several routes is listed once, and
      // libraries that refer to each other cannot keep the outer loop going.
      for (Place const& p : places) known = known || p.db == lib;
      if (!known)
        places.push_back({lib, "library of instance " + hostKeyText(key) + " of " +
                                   hostDocumentName(places[i].db->doc())});
    }
  }
  std::uint64_t count = 0;
  // Spans the loop over databases, so that a comma also separates the last hit of one from the
  // first of the next.
  bool first = true;
  if (json) std::cout << "{\"file\": " << jsonString(path) << ", \"matches\": [";
  for (Place const& p : places) {
    std::vector<DbNode const*> hits;
    hostWalk(*p.db, [&](DbNode const& n, unsigned) {
      if (matches(n, c)) hits.push_back(&n);
    });
    std::sort(hits.begin(), hits.end(), [](DbNode const* a, DbNode const* b) { return a->key() < b->key(); });
    const std::string db = hostDocumentName(p.db->doc());
    for (DbNode const* n : hits) {
      ++count;
      const std::string name = hostDisplayName(*n).toUtf8();
      if (json) {
        std::cout << (first ? "\n  " : ",\n  ") << "{\"database\": " << jsonString(db) << ", \"key\": [";
        for (unsigned k = 0; k < n->key().length(); ++k) std::cout << (k ? ", " : "") << n->key()[k].value();
        std::cout << "], \"type\": " << jsonString(hostTypeName(*n)) << ", \"name\": " << jsonString(name);
        if (!p.via.empty()) std::cout << ", \"via\": " << jsonString(p.via);
        std::cout << "}";
        first = false;
      } else {
        std::string line = visible(db) + " " + hostKeyText(n->key()) + " " + hostTypeName(*n);
        if (!name.empty()) line += " " + textLiteral(name);
        if (!p.via.empty()) line += "  (" + visible(p.via) + ")";
        std::cout << line << "\n";
      }
    }
  }
  // With no hits this still closes a valid object, with an empty array and count 0.
  if (json) std::cout << "\n], \"count\": " << count << "}\n";
  return count ? kOk : kBad;
}

}  // namespace

void addFindCommand(CLI::App& app, int& result) {
  auto* cmd = app.add_subcommand(
      "find", "find nodes by name, identifier or type, in a model and in the libraries its instances use");
  struct Args {
    std::string path;
    Criteria c;
    bool json = false;
  };
  // The options write into these fields during parsing, after this function has returned; the
  // callback's copy of the pointer keeps them alive until then.
  auto a = std::make_shared<Args>();
  addModelFileArgument(*cmd, a->path);
  cmd->add_option("--name", a->c.name, "display names matching this pattern (* ? [...])");
  cmd->add_option("--guid", a->c.guid, "the node with this global unique identifier");
  cmd->add_option("--rel-id", a->c.rel, "nodes with this relative string identifier")
      ->each([a](std::string const&) { a->c.hasRel = true; });
  cmd->add_option("--type", a->c.type, "nodes of this type: instance, frame, item, station, ... or a number");
  cmd->add_flag("--json", a->json, "machine-readable output");
  cmd->footer("Exit codes: 0 something matched; 1 nothing matched, or a file is bad; 2 usage or I/O error.");
  cmd->callback([a, &result] { result = runFind(a->path, a->c, a->json); });
}

}  // namespace mdb
