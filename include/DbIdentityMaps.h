// Maps that find a node by one of its two copy-surviving identities: its global unique id or
// its relative string id. They index nodes without owning them; nodes enter and leave by
// themselves, and must leave before they are destroyed.
#ifndef MODELDB_DBIDENTITYMAPS_H
#define MODELDB_DBIDENTITYMAPS_H

#include <api/ApiGlobalUniqueId.h>
#include <rw/cstring.h>
#include <rw/hash.h>

#include <cstddef>

#include "DbExport.h"

class DbNode;

// Global unique id -> node. Starts with 499 buckets; an id hashes to its first 32-bit word.
// Copies are independent maps with the same entries and bucket count.
class DB_EXPORT DbGlobalUniqueIdToNodeMap {
 public:
  static constexpr std::size_t initialBuckets_ = 499;

  DbGlobalUniqueIdToNodeMap();
  DbGlobalUniqueIdToNodeMap(DbGlobalUniqueIdToNodeMap const& other);
  DbGlobalUniqueIdToNodeMap& operator=(DbGlobalUniqueIdToNodeMap const& other);
  // Releases the entries, never the nodes.
  ~DbGlobalUniqueIdToNodeMap();

  // Maps `id` to `node` unless `id` is null or already mapped (the first node stays). The map
  // does not own `node`.
  void insertNode(ApiGlobalUniqueId const& id, DbNode* node);
  // Removes the entry of `id`, whatever node it maps to; nothing for a null or absent id.
  void removeNode(ApiGlobalUniqueId const& id);
  bool doesIdExist(ApiGlobalUniqueId const& id) const;
  // Stores the node of `id` in `node` and returns true; false, `node` untouched, if none.
  bool getDbNodeById(ApiGlobalUniqueId const& id, DbNode*& node) const;

  std::size_t entries() const { return map_.entries(); }
  std::size_t buckets() const { return map_.buckets(); }

 private:
  struct IdHash {
    unsigned operator()(ApiGlobalUniqueId const& id) const { return id.firstWord(); }
  };

  RWClassicTValHashDictionary<ApiGlobalUniqueId, DbNode*, IdHash> map_;
};

// Relative string id -> node, case-sensitive. Starts with 64 buckets. Copies are independent
// maps with the same entries and bucket count.
class DB_EXPORT DbNodeRelStringIdToNodeMap {
 public:
  static constexpr std::size_t initialBuckets_ = 64;

  DbNodeRelStringIdToNodeMap();
  DbNodeRelStringIdToNodeMap(DbNodeRelStringIdToNodeMap const& other);
  DbNodeRelStringIdToNodeMap& operator=(DbNodeRelStringIdToNodeMap const& other);
  // Releases the entries, never the nodes.
  ~DbNodeRelStringIdToNodeMap();

  // Maps `id` to `node` unless `id` is empty or already mapped (the first node stays). The map
  // does not own `node`.
  void insertNode(RWClassicCString const& id, DbNode* node);
  // Removes the entry of `id`, whatever node it maps to; nothing for an empty or absent id.
  void removeNode(RWClassicCString const& id);
  bool doesIdExist(RWClassicCString const& id) const;
  // Stores the node of `id` in `node` and returns true; false, `node` untouched, if none.
  bool getDbNodeById(RWClassicCString const& id, DbNode*& node) const;

  std::size_t entries() const { return map_.entries(); }
  std::size_t buckets() const { return map_.buckets(); }

 private:
  struct IdHash {
    unsigned operator()(RWClassicCString const& id) const {
      return id.hash(RWClassicCString::exact);
    }
  };

  RWClassicTValHashDictionary<RWClassicCString, DbNode*, IdHash> map_;
};

#endif  // MODELDB_DBIDENTITYMAPS_H
