// Identifiers for nodes the host makes. The library keeps a node's global unique identifier,
// its relative string identifier and a domain's contains-instance-managers flag behind their
// stored form: they are set by reading them. A host that creates nodes, or brings the flag up
// to date before a save, therefore goes through that same stored form, so that every node ends
// up exactly as a load would leave it (identifier set once, entered in its map).
#ifndef MODELDB_HOST_HOSTIDS_H
#define MODELDB_HOST_HOSTIDS_H

#include <vector>

#include <api/ApiGlobalUniqueId.h>
#include <rw/cstring.h>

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
// when the stored form could not be made or read back (memory ran out); the nodes handled
// before that keep what they were given.
// REQUIRES: every node lies in a domain of a live database.
bool hostAssignIds(std::vector<HostIdAssignment> const& assignments);

// Sets the contains-instance-managers flag of `domain`'s header from its live nodes (2 when one
// is an instance manager, else 1), as the header stores it. Returns whether it succeeded.
bool hostRefreshContainsInstMgrs(DbDomain const& domain);
// Sets the flag to `value` (1: no instance manager among the live nodes, 2: at least one), for
// a caller that knows it without looking at every node.
bool hostSetContainsInstMgrs(DbDomain& domain, int value);

#endif  // MODELDB_HOST_HOSTIDS_H
