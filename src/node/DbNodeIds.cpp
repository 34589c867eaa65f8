// Giving a new node its identifiers directly, as reading them from a file would.
#include "DbNode.h"

#include "DbDatabase.h"
#include "DbIdentityMaps.h"
#include "DbInstanceMgr.h"

namespace {

DbInstanceMgr* holdingInstanceMgr(DbDomain* domain) {
  if (domain->type() != DbNode::instanceManager) return nullptr;
  return static_cast<DbInstanceMgr*>(domain);
}

// Whether `node` lies among its domain's live nodes. Most domains hold no removed node, and then
// no lookup is needed.
bool isLive(DbNode const& node, DbDomain const& domain) {
  if (&node == &domain || domain.header().removedNodeContainer().isEmpty()) return true;
  return !node.isRemoved();
}

template <class Map, class Id>
bool heldByAnother(Map const& map, Id const& id, DbNode const* self) {
  DbNode* found = nullptr;
  return map.getDbNodeById(id, found) && found != self;
}

}  // namespace

// The map that takes this node's global unique identifier: its instance manager's, else its
// database's; null for a node in no database.
DbGlobalUniqueIdToNodeMap* DbNode::globalUniqueIdMapOfDomain() {
  if (!domain_) return nullptr;
  if (DbInstanceMgr* im = holdingInstanceMgr(domain_)) return &im->globalUniqueIdMap();
  if (DbDatabase* db = database()) return &db->globalUniqueIdMap();
  return nullptr;
}

bool DbNode::assignGlobalUniqueId(ApiGlobalUniqueId const& id) {
  if (id.isNull() || !globalUniqueId_.isNull() || !domain_) return false;
  DbGlobalUniqueIdToNodeMap* map = globalUniqueIdMapOfDomain();
  if (!map) return false;
  if (isLive(*this, *domain_)) {
    // One look at the map both finds a holder and enters this node when there is none.
    if (map->enterNode(id, this) != this) return false;
  } else if (heldByAnother(*map, id, this)) {
    return false;
  }
  globalUniqueId_ = id;
  return true;
}

bool DbNode::assignNewGlobalUniqueId(ApiGlobalUniqueId const& id) {
  if (id.isNull() || !globalUniqueId_.isNull() || !domain_) return false;
  DbGlobalUniqueIdToNodeMap* map = globalUniqueIdMapOfDomain();
  if (!map) return false;
  // Entered first: an insertion that cannot be had leaves the node as it was.
  if (isLive(*this, *domain_)) map->insertNode(id, this);
  globalUniqueId_ = id;
  return true;
}

bool DbNode::assignRelStringId(RWClassicCString const& id) {
  if (id.isNull() || !relStringId().isNull() || !domain_) return false;
  DbInstanceMgr* im = holdingInstanceMgr(domain_);
  if (im && heldByAnother(im->relStringIdMap(), id, this)) return false;
  replaceRelStringId(id);
  if (im && isLive(*this, *domain_)) im->relStringIdMap().insertNode(relStringId(), this);
  return true;
}
