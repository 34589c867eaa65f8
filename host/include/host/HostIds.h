// Identifiers for nodes the host makes, in batches: each node is given its identifiers through
// the library's direct setters (DbNode::assignGlobalUniqueId / assignRelStringId), which leave it
// exactly as a load would (identifier set once, entered in its map). And the domain's
// contains-instance-managers value, kept up to date as a save stores it.
#ifndef MODELDB_HOST_HOSTIDS_H
#define MODELDB_HOST_HOSTIDS_H

#include <vector>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/rw/cstring.h>

class DbDomain;
class DbNode;

// One node's identifiers. A null `id` or an empty `relStringId` leaves that identifier alone.
struct HostIdAssignment {
  DbNode* node = nullptr;
  ApiGlobalUniqueId id;
  RWClassicCString relStringId;
};

// Gives every node its identifiers and enters it in its maps (the global unique identifier in
// its instance manager's map or its database's, the relative string identifier in its instance
// manager's). An identifier a node already has is kept: identifiers never change. Returns false
// when an identifier could not be given (another node of the same map holds it); every other
// node still gets its own.
// REQUIRES: every node lies in a domain of a live database.
bool hostAssignIds(std::vector<HostIdAssignment> const& assignments);

// Sets the contains-instance-managers flag of `domain`'s header from its live nodes (2 when one
// is an instance manager, else 1), as the header stores it. Returns whether it succeeded.
bool hostRefreshContainsInstMgrs(DbDomain const& domain);
// Sets the flag to `value` (1: no instance manager among the live nodes, 2: at least one), for
// a caller that knows it without looking at every node.
bool hostSetContainsInstMgrs(DbDomain& domain, int value);

#endif  // MODELDB_HOST_HOSTIDS_H
