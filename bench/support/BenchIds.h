// Identifiers for the nodes a benchmark makes, through the nodes' direct setters: set once and
// entered in the node's map, as reading them from a file leaves a node.
#ifndef MODELDB_BENCH_SUPPORT_BENCHIDS_H
#define MODELDB_BENCH_SUPPORT_BENCHIDS_H

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/rw/cstring.h>

class DbNode;

namespace bench {

// Gives `node` the global unique identifier `id` (entered in its instance manager's map or
// its database's) unless it has one or another node holds `id` there.
// REQUIRES: `node` lies in a domain of a live database.
void giveGlobalUniqueId(DbNode& node, ApiGlobalUniqueId const& id);
// Gives `node` the relative string identifier `id` unless it has one; only a node directly
// below an instance manager is entered in a map.
void giveRelStringId(DbNode& node, RWClassicCString const& id);

}  // namespace bench

#endif  // MODELDB_BENCH_SUPPORT_BENCHIDS_H
