// Test-only access to the private parts of nodes and domain headers that the library's own
// collaborators (maps, I/O commands, the host) use: identifiers, hooks, the flag.
#ifndef MODELDB_TESTS_SUPPORT_NODE_PEER_H
#define MODELDB_TESTS_SUPPORT_NODE_PEER_H

#include "DbDomain.h"
#include "DbNode.h"

struct DbNodeTestPeer {
  static void setGlobalUniqueId(DbNode& n, ApiGlobalUniqueId const& id) {
    n.setGlobalUniqueId(id);
  }
  static void setRelStringId(DbNode& n, RWClassicCString const& id) { n.setRelStringId(id); }
  static void setBehavior(DbNode& n, GmExNodeBehavior const* b) { n.setBehavior(b); }
  static void insertSelfGlobalUniqueIdToMap(DbNode& n) { n.insertSelfGlobalUniqueIdToMap(); }
  static void insertSelfRelStringIdToMap(DbNode& n) { n.insertSelfRelStringIdToMap(); }
  static void removeSelfGlobalUniqueIdFromMap(DbNode& n) { n.removeSelfGlobalUniqueIdFromMap(); }
  static void removeSelfRelStringIdFromMap(DbNode& n) { n.removeSelfRelStringIdFromMap(); }
  // Gives `n` an identifier and enters it in its map, as reading the identifier does.
  static void giveGlobalUniqueId(DbNode& n, ApiGlobalUniqueId const& id) {
    n.setGlobalUniqueId(id);
    n.insertSelfGlobalUniqueIdToMap();
  }
  static void giveRelStringId(DbNode& n, RWClassicCString const& id) {
    n.setRelStringId(id);
    n.insertSelfRelStringIdToMap();
  }
  static void setDoesContainInstMgrs(DbDomainHeader& h,
                                     DbDomainHeader::DoesContainInstanceManagersEnum v) {
    h.setDoesContainInstMgrs(v);
  }
  static void refreshDoesContainInstMgrs(DbDomainHeader& h) { h.refreshDoesContainInstMgrs(); }
};

#endif  // MODELDB_TESTS_SUPPORT_NODE_PEER_H
