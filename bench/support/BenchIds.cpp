#include "BenchIds.h"

#include "DbNode.h"

// The nodes' own setters and map hooks are private; the library names this one peer as the
// friend that outside code reaches them through.
struct DbNodeTestPeer {
  static void giveGlobalUniqueId(DbNode& n, ApiGlobalUniqueId const& id) {
    if (!n.globalUniqueId().isNull()) return;
    n.setGlobalUniqueId(id);
    n.insertSelfGlobalUniqueIdToMap();
  }
  static void giveRelStringId(DbNode& n, RWClassicCString const& id) {
    if (!n.relStringId().isNull()) return;
    n.setRelStringId(id);
    n.insertSelfRelStringIdToMap();
  }
};

void bench::giveGlobalUniqueId(DbNode& node, ApiGlobalUniqueId const& id) {
  DbNodeTestPeer::giveGlobalUniqueId(node, id);
}

void bench::giveRelStringId(DbNode& node, RWClassicCString const& id) {
  DbNodeTestPeer::giveRelStringId(node, id);
}
