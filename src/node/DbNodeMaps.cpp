// The parts of DbNode that reach into its database and instance manager: identity-map hooks,
// the manager and the API identity.
#include "DbNode.h"

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbIdentityMaps.h"
#include "DbInstanceMgr.h"
#include "DbNodeExtras.h"

#include <modeldb/platform/api/ApiId.h>

namespace {

// The instance manager that directly holds `domain`'s children, or null.
DbInstanceMgr* holdingInstanceMgr(DbDomain* domain) {
  if (!domain || domain->type() != DbNode::instanceManager) return nullptr;
  return static_cast<DbInstanceMgr*>(domain);
}

}  // namespace

DbDatabaseMgr const& DbNode::databaseMgr() const { return database()->databaseMgr(); }

DbDatabaseMgr& DbNode::databaseMgr() { return database()->databaseMgr(); }

void DbNode::insertSelfGlobalUniqueIdToMap() {
  if (DbInstanceMgr* im = holdingInstanceMgr(domain_)) {
    im->globalUniqueIdMap().insertNode(globalUniqueId_, this);
  } else if (DbDatabase* db = database()) {
    db->globalUniqueIdMap().insertNode(globalUniqueId_, this);
  }
}

void DbNode::removeSelfGlobalUniqueIdFromMap() {
  // Only an entry that maps to this node goes: an entry made by another node with the same
  // identifier stays with that node.
  if (globalUniqueId_.isNull()) return;
  if (DbDatabase* db = database())
    db->globalUniqueIdMap().removeNodeIfMapsTo(globalUniqueId_, this);
  if (DbInstanceMgr* im = holdingInstanceMgr(domain_))
    im->globalUniqueIdMap().removeNodeIfMapsTo(globalUniqueId_, this);
}

void DbNode::insertSelfRelStringIdToMap() {
  if (DbInstanceMgr* im = holdingInstanceMgr(domain_))
    im->relStringIdMap().insertNode(relStringId(), this);
}

void DbNode::removeSelfRelStringIdFromMap() {
  if (relStringId().isNull()) return;
  if (DbInstanceMgr* im = holdingInstanceMgr(domain_))
    im->relStringIdMap().removeNodeIfMapsTo(relStringId(), this);
}

void DbNode::getApiId(ApiId& out) const {
  if (!extras_ || !extras_->apiId) {
    DbDatabase const* db = database();
    const ApiDatabaseId id = db ? db->databaseId() : ApiDatabaseId();
    ApiId* fresh = new ApiId(new ApiIdDb(const_cast<DbNode*>(this), id, key_));
    const_cast<DbNode*>(this)->extras().apiId = fresh;
  }
  out = *extras_->apiId;
}
