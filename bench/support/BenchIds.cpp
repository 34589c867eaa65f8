/*
 * Passes each identifier straight to the node's own setter, adding no checks.
 */
#include "BenchIds.h"

#include "DbNode.h"

void bench::giveGlobalUniqueId(DbNode& node, ApiGlobalUniqueId const& id) {
  node.assignGlobalUniqueId(id);
}

void bench::giveRelStringId(DbNode& node, RWClassicCString const& id) {
  node.assignRelStringId(id);
}
