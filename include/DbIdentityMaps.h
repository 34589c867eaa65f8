// Maps that find a node by one of its two copy-surviving identities: its global unique id or
// its relative string id. They index nodes without owning them; nodes enter and leave by
// themselves, and must leave before they are destroyed.
#ifndef MODELDB_DBIDENTITYMAPS_H
#define MODELDB_DBIDENTITYMAPS_H

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/hash.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "DbExport.h"

class DbNode;

// Global unique id -> node: an open-addressing table of (id, node) slots under a hash of all
// 16 bytes, at most three quarters full. Insertions are noted in a log and placed in the
// table, in the order they were made, by the first lookup, removal or count that follows: a
// model that is built or read pays for its table once, in one pass, and only when it is
// looked up by id. Copies are independent maps with the same entries.
class DB_EXPORT DbGlobalUniqueIdToNodeMap {
 public:
  DbGlobalUniqueIdToNodeMap();
  DbGlobalUniqueIdToNodeMap(DbGlobalUniqueIdToNodeMap const& other);
  DbGlobalUniqueIdToNodeMap& operator=(DbGlobalUniqueIdToNodeMap const& other);
  // Releases the entries, never the nodes.
  ~DbGlobalUniqueIdToNodeMap();

  // Maps `id` to `node` unless `id` is null or already mapped (the first node stays). The map
  // does not own `node`. Throws std::bad_alloc when the log cannot grow.
  void insertNode(ApiGlobalUniqueId const& id, DbNode* node);
  // insertNode for a caller that must know at once whether `node` got the entry: maps `id` to
  // `node` unless it is mapped already, and returns the node `id` maps to afterwards (`node`
  // itself when it was entered; null for a null id). One look at the table. Throws
  // std::bad_alloc when neither the table nor the log can grow.
  DbNode* enterNode(ApiGlobalUniqueId const& id, DbNode* node);
  // Removes the entry of `id`, whatever node it maps to; nothing for a null or absent id.
  void removeNode(ApiGlobalUniqueId const& id);
  // Removes the entry of `id` only when it maps to `node` (one look at the table); true when
  // it did.
  bool removeNodeIfMapsTo(ApiGlobalUniqueId const& id, DbNode const* node);
  bool doesIdExist(ApiGlobalUniqueId const& id) const;
  // Stores the node of `id` in `node` and returns true; false, `node` untouched, if none.
  bool getDbNodeById(ApiGlobalUniqueId const& id, DbNode*& node) const;
  // Drops every entry (and the table).
  void clear();
  // Whether the map holds no entry (without placing the log).
  bool isEmpty() const { return used_ == 0 && logged_ == 0; }

  // Lookups never fail for want of memory: while the table cannot be made, they search the
  // log as well.
  std::size_t entries() const;
  // The table's slots.
  std::size_t buckets() const;

 private:
  struct Slot {
    ApiGlobalUniqueId id;  // null: the slot is free
    DbNode* node;
  };

  // Places the logged insertions in the table, which then has room for `extra` more entries;
  // false, the log kept, when the table cannot grow.
  bool place(std::size_t extra = 0) const;
  // The slot holding `id`, or null.
  Slot const* findSlot(ApiGlobalUniqueId const& id) const;
  // The first logged insertion of `id`, or null (for lookups while the log cannot be placed).
  Slot const* findLogged(ApiGlobalUniqueId const& id) const;
  // Removes the entry of `id` from the table and every logged insertion of it.
  void erase(ApiGlobalUniqueId const& id);
  void eraseSlot(std::size_t at) const;
  // Adds `s` unless its id is present. REQUIRES: a free slot remains.
  void insertPlaced(Slot const& s) const;
  std::size_t home(std::uint64_t hash) const {
    return static_cast<std::size_t>(((hash >> 32) * capacity_) >> 32);
  }

  void appendLog(Slot const& s);
  void dropLog() const;
  void copyFrom(DbGlobalUniqueIdToNodeMap const& other);

  // The table: capacity_ slots, used_ of them taken. Owned.
  mutable Slot* slots_;
  mutable std::size_t capacity_;
  mutable std::size_t used_;
  // The log: insertions not yet placed, in order, in blocks that grow from 16 to 4096 slots.
  // Owned.
  mutable std::vector<Slot*> log_;
  mutable std::size_t logged_;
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
  // Removes the entry of `id` only when it maps to `node` (one look at the table); true when
  // it did.
  bool removeNodeIfMapsTo(RWClassicCString const& id, DbNode const* node);
  bool doesIdExist(RWClassicCString const& id) const;
  // Stores the node of `id` in `node` and returns true; false, `node` untouched, if none.
  bool getDbNodeById(RWClassicCString const& id, DbNode*& node) const;
  // Drops every entry.
  void clear() { map_.clear(); }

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
