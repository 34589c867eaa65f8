// Internal to the library: the chain of domains above a node.
#ifndef MODELDB_SRC_NODE_DBDOMAINCHAIN_H
#define MODELDB_SRC_NODE_DBDOMAINCHAIN_H

class DbDomain;
class DbNode;

// Whether `d` is `node`'s own domain or one of the domains above it, up to its database. The
// per-level rule works on keys alone and every database has the empty key: without this test
// a domain of another database would share the level of the node's own database.
bool dbIsEnclosedBy(DbNode const& node, DbDomain const& d);

#endif  // MODELDB_SRC_NODE_DBDOMAINCHAIN_H
