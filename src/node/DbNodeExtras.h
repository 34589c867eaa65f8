// The out-of-line part of a node (DbNode::Extras), for the node's own sources.
#ifndef MODELDB_SRC_NODE_DBNODEEXTRAS_H
#define MODELDB_SRC_NODE_DBNODEEXTRAS_H

#include <modeldb/platform/rw/cstring.h>

#include "DbNode.h"

class ApiId;
class AttrMgr;
class GmExNodeBehavior;

struct DbNode::Extras {
  DbDomainLevelsMgr<AttrMgr>* attrMgr = nullptr;  // owned; null until first needed
  GmExNodeBehavior const* behavior = nullptr;     // not owned
  ApiId* apiId = nullptr;                         // owned; null until getApiId
  RWClassicCString relStringId;
};

#endif  // MODELDB_SRC_NODE_DBNODEEXTRAS_H
