// Internal to the library: the readers and writers that nodes hand out come from the installed
// action manager; without one there is none.
#ifndef MODELDB_SRC_NODE_DBACTIONDISPATCH_H
#define MODELDB_SRC_NODE_DBACTIONDISPATCH_H

#include <modeldb/platform/rw/RTAutoPtr.h>

#include "DbAction.h"

// (manager.*create)(node, action) on the installed action manager; an empty action (owning, no
// object) when none is installed. The caller owns the result.
template <class Node>
RTAutoPtr<DbAction> dbActionFromManager(
    RTAutoPtr<DbAction> (DbActionManager::*create)(Node&, DbAction&), Node& node,
    DbAction& action) {
  if (!DbActionManager::manager_) return RTAutoPtr<DbAction>();
  return (DbActionManager::the().*create)(node, action);
}

#endif  // MODELDB_SRC_NODE_DBACTIONDISPATCH_H
