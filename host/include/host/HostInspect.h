// Looking at a database: the walk over its tree, a node-by-node summary that two databases can
// be compared by, and counts for statistics.
#ifndef MODELDB_HOST_HOSTINSPECT_H
#define MODELDB_HOST_HOSTINSPECT_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/api/ApiKey.h>

class DbDatabase;
class DbNode;

// Lowercase hex digits, two for each byte.
std::string hostHexText(std::string_view bytes);
// "(5,9)"; "()" for a database.
std::string hostKeyText(ApiKey const& key);
// "database", "instance", "frame", "station", "robot", ..., "foreign 6", "node 7".
std::string hostTypeName(DbNode const& node);

// Visits `db` and then every live node below it, depth first, each domain's nodes in container
// order, descending into instances (depth: 0 the database, 1 its nodes, ...).
void hostWalk(DbDatabase const& db, std::function<void(DbNode const& node, unsigned depth)> const& visit);

// What one node holds, as text: enough to tell whether two databases agree node by node.
struct HostNodeSummary {
  std::string key;
  std::string type;
  std::string name;
  std::string id;           // global unique identifier, empty when null
  std::string relStringId;
  std::string content;      // attributes, aspects (stored form), source document, domain header

  friend bool operator==(HostNodeSummary const& a, HostNodeSummary const& b) {
    return a.key == b.key && a.type == b.type && a.name == b.name && a.id == b.id &&
           a.relStringId == b.relStringId && a.content == b.content;
  }
};

std::vector<HostNodeSummary> hostSummarize(DbDatabase const& db);

// Whether both summaries hold the same nodes, in any order; otherwise `difference` names the
// first node that differs and how.
bool hostCompare(std::vector<HostNodeSummary> const& a, std::vector<HostNodeSummary> const& b,
                 std::string* difference);

// The libraries that `db`'s instances use, and the libraries theirs use, each once, in the
// order first met.
std::vector<ApiDocumentRef> hostLibraries(DbDatabase const& db);

// One library as the instances of a model and of its libraries use it.
struct HostLibraryUse {
  std::string file;       // the library's main file, as it was read (or would be)
  std::string stored;     // how the first file that named it stores its main file; empty if built
  std::uint64_t instances = 0;  // instances that name it, in the model and in its libraries
  bool absolute = false;  // whether that file names it by an absolute path
  bool loaded = false;    // whether the library has been read (or built)
};

// The libraries of hostLibraries (the model's own first, then theirs, each once) with how they
// are named and used.
std::vector<HostLibraryUse> hostLibraryUses(DbDatabase const& db);

struct HostStats {
  std::uint64_t nodes = 0;            // the database included
  std::map<std::string, std::uint64_t> byType;
  unsigned maxDepth = 0;              // 1: nodes directly in the database
  std::uint64_t aspects = 0;
  std::uint64_t foreignAspects = 0;
  std::uint64_t withId = 0;           // nodes with a global unique identifier
  std::uint64_t withRelStringId = 0;
  std::uint64_t displayNames = 0;     // distinct names in the display-name map
};

HostStats hostStats(DbDatabase const& db);

#endif  // MODELDB_HOST_HOSTINSPECT_H
