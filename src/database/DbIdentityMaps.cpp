// The two identity maps: thin rules (no empty ids, the first node wins) over chained tables.
#include "DbIdentityMaps.h"

DbGlobalUniqueIdToNodeMap::DbGlobalUniqueIdToNodeMap() : map_(initialBuckets_) {}

DbGlobalUniqueIdToNodeMap::DbGlobalUniqueIdToNodeMap(DbGlobalUniqueIdToNodeMap const& other)
    = default;

DbGlobalUniqueIdToNodeMap& DbGlobalUniqueIdToNodeMap::operator=(
    DbGlobalUniqueIdToNodeMap const& other) = default;

DbGlobalUniqueIdToNodeMap::~DbGlobalUniqueIdToNodeMap() = default;

void DbGlobalUniqueIdToNodeMap::insertNode(ApiGlobalUniqueId const& id, DbNode* node) {
  if (id.isNull()) return;
  map_.insertIfAbsent(id, node);
}

void DbGlobalUniqueIdToNodeMap::removeNode(ApiGlobalUniqueId const& id) {
  if (id.isNull()) return;
  map_.remove(id);
}

bool DbGlobalUniqueIdToNodeMap::doesIdExist(ApiGlobalUniqueId const& id) const {
  return map_.contains(id);
}

bool DbGlobalUniqueIdToNodeMap::getDbNodeById(ApiGlobalUniqueId const& id,
                                              DbNode*& node) const {
  return map_.findValue(id, node);
}

DbNodeRelStringIdToNodeMap::DbNodeRelStringIdToNodeMap() : map_(initialBuckets_) {}

DbNodeRelStringIdToNodeMap::DbNodeRelStringIdToNodeMap(DbNodeRelStringIdToNodeMap const& other)
    = default;

DbNodeRelStringIdToNodeMap& DbNodeRelStringIdToNodeMap::operator=(
    DbNodeRelStringIdToNodeMap const& other) = default;

DbNodeRelStringIdToNodeMap::~DbNodeRelStringIdToNodeMap() = default;

void DbNodeRelStringIdToNodeMap::insertNode(RWClassicCString const& id, DbNode* node) {
  if (id.length() == 0) return;
  map_.insertIfAbsent(id, node);
}

void DbNodeRelStringIdToNodeMap::removeNode(RWClassicCString const& id) {
  if (id.length() == 0) return;
  map_.remove(id);
}

bool DbNodeRelStringIdToNodeMap::doesIdExist(RWClassicCString const& id) const {
  return map_.contains(id);
}

bool DbNodeRelStringIdToNodeMap::getDbNodeById(RWClassicCString const& id,
                                               DbNode*& node) const {
  return map_.findValue(id, node);
}
