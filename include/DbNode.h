// DbNode: the base of everything stored in a database (databases, instance managers, objects,
// foreign nodes). DbNodeHeader: the small record that describes a written node.
// DbDomainLevelsMgr<T>: objects a node keeps per enclosing domain level.
#ifndef MODELDB_DBNODE_H
#define MODELDB_DBNODE_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbExport.h"

class ApiId;
class AttrMgr;
class DbAction;
class DbDatabase;
class DbDatabaseMgr;
class DbDomain;
class DbDomainHeader;
class DbGlobalUniqueIdToNodeMap;
class DbIterator;
class DbNodeFilter;
class GmExNodeBehavior;
class IdxIFile;
class IdxIOCommand;
class IdxOFile;
class RWvistream;
class RWvostream;
template <class T> class DbDomainLevelsMgr;

// A node has a database key (the path of proto keys from its database), the domain that owns
// it, optional identifiers registered in lookup maps, attribute managers per domain level and
// an API identity created on demand. Nodes are created and owned by their domain (DbDomain);
// a node never removes itself from its domain. Virtual slot order is part of the interface:
// 0-6 IdxObject's, 7 destructor, then 8-24 as declared below.
class DB_EXPORT DbNode : public IdxObject {
 public:
  // The concrete node kinds, a 32-bit value. 4 to 6 are free for host classes.
  enum Type : std::int32_t {
    externalDatabase = 0,
    internalDatabase = 1,
    instanceManager = 2,
    foreignNode = 3
  };

  DbNode(DbNode const&) = delete;
  DbNode& operator=(DbNode const&) = delete;

  // Slot 7. Destroys the attribute managers and detaches the API identity (copies of the
  // ApiId handed out earlier no longer reach this node). Does not touch the domain's
  // containers or the identity maps: DbDomain::destroyNode does that first.
  ~DbNode() override;

  // Slot 8.
  virtual Type type() const = 0;
  // Slots 9, 10: the database of the node's domain; null for a node not placed in a domain.
  virtual DbDatabase const* database() const;
  virtual DbDatabase* database();
  // Slots 11, 12: the manager of the node's database.
  // REQUIRES: the node lies in a database.
  virtual DbDatabaseMgr const& databaseMgr() const;
  virtual DbDatabaseMgr& databaseMgr();
  // Slot 13: a new iterator over the node's children (none for a plain node) through
  // `filter` (not owned, may be null). The caller owns the iterator.
  virtual DbIterator* createIterator(DbNodeFilter const* filter);
  // Slot 14: false; true for domains.
  virtual bool isDomain() const;
  // Slot 15.
  virtual bool isDbObj() const = 0;
  // Slot 16: whether `d` directly holds this node.
  virtual bool isPrototypeNode(DbDomain const& d) const;
  // Slot 17: false.
  virtual bool isModified(DbDomain const& d) const;
  // Slot 18: the type under which the node is written; type() here.
  virtual Type writeType() const;
  // Slot 19: true.
  virtual bool mayBeWritten() const;
  // Slots 20, 21: a new reader / writer action from the installed action manager for this
  // node and the surrounding `action` (passed on unchanged). The caller owns the result; an
  // empty pointer when no action manager is installed.
  virtual RTAutoPtr<DbAction> createReader(DbAction& action);
  virtual RTAutoPtr<DbAction> createWriter(DbAction& action) const;
  // Slots 22, 23: an empty action (owning, no object).
  virtual RTAutoPtr<DbAction> createDbDisplayNameMapAdder();
  virtual RTAutoPtr<DbAction> createDbDisplayNameMapRemover();

 protected:
  // Slot 24: gives the node its database key and domain (not owned).
  virtual void setData(ApiKey const& key, DbDomain* domain);

 public:
  ApiKey const& key() const { return key_; }
  // The last component of key(); ApiProtoKey::nullKey for the empty key of a database.
  ApiProtoKey protoKey() const { return key_.protoNodeKey(); }
  DbDomain* domain() { return domain_; }
  DbDomain const* domain() const { return domain_; }
  ApiGlobalUniqueId const& globalUniqueId() const { return globalUniqueId_; }
  // The empty string when the node has none.
  RWClassicCString const& relStringId() const;
  // Copies the node's API identity into `out`, creating it on the first call (with the
  // database id the node's database has at that moment).
  void getApiId(ApiId& out) const;
  GmExNodeBehavior const* getBehavior() const;

  // The attribute manager of this node at the level of `d`, created when missing (owned by
  // the node). Null when `d` does not enclose the node.
  AttrMgr* computeLevelAttrMgr(DbDomain const& d);
  // The existing attribute manager at the level of `d` / at `level`, or null.
  AttrMgr const* getLevelAttrMgr(DbDomain const& d) const;
  AttrMgr const* getLevelAttrMgr(int level) const;

  // True when the node is parked among its domain's removed nodes (its domain's live nodes do
  // not hold it under its proto key). False for a database and for a node without a domain.
  bool isRemoved() const;
  bool canSetGlobalUniqueId() const { return true; }

  // Gives a node its global unique identifier and enters it in its identifier map (the map of
  // the instance manager that directly holds it, else its database's), leaving it exactly as
  // reading the identifier from a file would; a removed node enters the map when it is
  // restored. False, nothing changed, when the node has an identifier already (an identifier
  // never changes), `id` is null, the node lies in no domain, or another node holds `id` in
  // that map.
  bool assignGlobalUniqueId(ApiGlobalUniqueId const& id);
  // assignGlobalUniqueId for an identifier the caller knows to be new in the map (one it
  // generated, or one of a set it knows to hold no repeats): the map is not looked at now,
  // so that giving a million nodes their identifiers costs no look at a million-entry table
  // (the table is made when it is first looked up). Should another node hold the identifier
  // after all, that node keeps the map's entry, as a load leaves it, and this node only keeps
  // the identifier. False, nothing changed, when the node has an identifier already, `id` is
  // null or the node lies in no domain.
  bool assignNewGlobalUniqueId(ApiGlobalUniqueId const& id);
  // The same for the relative string identifier: false, nothing changed, when the node has one
  // already, `id` is empty, the node lies in no domain, or another child of the same instance
  // manager holds it. Only the children of an instance manager enter a map (its relative-
  // string-identifier map); other nodes only keep it, and store it when they are written.
  bool assignRelStringId(RWClassicCString const& id);

  // Writes (writeType(), key relative to `relativeTo`) as one indexed pair to `file`.
  void writeTypeAndKey(IdxOFile& file, DbNode const& relativeTo) const;

  // Nodes of every class, the host's included, come from one allocator that keeps nodes of
  // one size side by side in shared chunks and hands each chunk back once its last node is
  // gone: no allocator header per node, and little work per node made or destroyed. `new
  // Derived()`, `new (std::nothrow) Derived()`, placement new and `delete` work as usual;
  // over-aligned classes and nodes above 512 bytes come from the heap. Safe to use from
  // several threads at once.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t size, std::nothrow_t const&) noexcept;
  static void* operator new(std::size_t size, std::align_val_t align);
  static void* operator new(std::size_t size, std::align_val_t align,
                            std::nothrow_t const&) noexcept;
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, std::nothrow_t const&) noexcept;
  static void operator delete(void* p, std::align_val_t align) noexcept;
  static void operator delete(void* p, std::align_val_t align, std::nothrow_t const&) noexcept;
  static void operator delete(void*, void*) noexcept {}
  // Bytes the node allocator holds from the heap right now (0 where it hands every node to
  // the heap, as under AddressSanitizer, so that a node used after its destruction is
  // reported).
  static std::size_t allocatorBytes();

 protected:
  // An unplaced node: empty key, no domain, null identifiers.
  DbNode();

  // Slot 5: installs the identifier commands at positions 1 and 2 (the vector grows to 3
  // entries when shorter; position 0 and positions above 2 are left as they are).
  void getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& commands) override;

 private:
  friend class DbDomain;
  friend class DbDomainHeader;
  friend class DbNodeGlobalUniqueIdIOCommand;
  friend class DbNodeRelStringIdIOCommand;
  // Test-only access to the private setters (tests/support/node_peer.h).
  friend struct DbNodeTestPeer;

  // The levels manager of the attribute managers, created on first use.
  DbDomainLevelsMgr<AttrMgr>& attrMgr();

  // Identity-map hooks. The global unique id goes to the map of the instance manager that
  // directly holds the node, else to the database's map; the relative string id only ever to
  // an instance manager's map. Removal only removes an entry that maps to this very node, so
  // that a node never takes another node's entry with it. Null / empty identifiers are
  // ignored by the maps. REQUIRES: the node's domain and database (and their maps) are alive.
  void insertSelfGlobalUniqueIdToMap();
  // The map insertSelfGlobalUniqueIdToMap uses; null for a node in no database.
  DbGlobalUniqueIdToNodeMap* globalUniqueIdMapOfDomain();
  void insertSelfRelStringIdToMap();
  void removeSelfGlobalUniqueIdFromMap();
  void removeSelfRelStringIdFromMap();
  // Both identifiers into / out of their maps.
  void enterIdentityMaps() {
    insertSelfGlobalUniqueIdToMap();
    insertSelfRelStringIdToMap();
  }
  void leaveIdentityMaps() {
    removeSelfGlobalUniqueIdFromMap();
    removeSelfRelStringIdFromMap();
  }

  void setBehavior(GmExNodeBehavior const* behavior);
  // Take effect only while the identifier is still null / empty; never touch the maps.
  void setGlobalUniqueId(ApiGlobalUniqueId const& id);
  void setRelStringId(RWClassicCString const& id);
  // Replaces the relative string id whatever it was (reading it from a file); never touches
  // the maps.
  void replaceRelStringId(RWClassicCString const& id);

  // What few nodes have: attribute managers, a behaviour, an API identity, a relative string
  // id. Kept out of line so that a plain node stays small; made on first need, owned.
  struct Extras;
  Extras& extras();

  ApiKey key_;
  DbDomain* domain_;  // not owned
  ApiGlobalUniqueId globalUniqueId_;
  mutable Extras* extras_;  // owned; null until a field in it is first needed
};

// Objects of type T kept per domain level of one node: level 0 belongs to the node's own
// domain, 1 to the domain that holds that domain, and so on. Owns the objects (deleted with
// the manager). T must be complete where the manager is destroyed.
// The node/domain overloads are defined in DbDomain.h (they need DbDomain).
template <class T>
class DbDomainLevelsMgr {
 public:
  DbDomainLevelsMgr() : levels_(5, nullptr) {}
  DbDomainLevelsMgr(DbDomainLevelsMgr const&) = delete;
  DbDomainLevelsMgr& operator=(DbDomainLevelsMgr const&) = delete;
  ~DbDomainLevelsMgr() {
    for (T* t : levels_) delete t;
  }

  // length(node.key().subKey(domain.key())) - 1; negative when `domain` does not enclose
  // `node`.
  static int levelOf(DbNode const& node, DbDomain const& domain);

  // The object at `level`, or null for a negative level, a level beyond the vector or an
  // empty entry. Owned by the manager.
  T* get(int level) const {
    if (level < 0 || static_cast<std::size_t>(level) >= levels_.size()) return nullptr;
    return levels_[static_cast<std::size_t>(level)];
  }
  T* get(DbNode const& node, DbDomain const& domain) const;
  // The object at `level` (a new default-constructed one when missing; the vector grows to
  // level + 1 entries when needed), or null for a negative level or when memory cannot be had.
  T* compute(int level) {
    if (level < 0) return nullptr;
    const std::size_t i = static_cast<std::size_t>(level);
    if (i >= levels_.size()) levels_.resize(i + 1, nullptr);
    if (!levels_[i]) levels_[i] = new (std::nothrow) T();
    return levels_[i];
  }
  T* compute(DbNode const& node, DbDomain const& domain);

  // Number of entries of the vector (empty ones included).
  std::size_t length() const { return levels_.size(); }

 private:
  std::vector<T*> levels_;  // owns every object in it
};

// The record of a written node: its type, its key and counts of indexed objects (entry 0 the
// node's own, 1 its attribute objects, 2 its specific-data objects).
// Stored form (write/read): the type (i32), the key (ApiKey::write), the counts as an ordered
// vector of int (':' , count, entries).
class DB_EXPORT DbNodeHeader : public IdxObject {
 public:
  // The type is unset (0) until read or assigned; empty key; no counts.
  DbNodeHeader();
  DbNodeHeader(DbNode::Type type, ApiKey const& key);
  DbNodeHeader(DbNodeHeader const& other);
  DbNodeHeader& operator=(DbNodeHeader const& other);
  ~DbNodeHeader() override;

  // Slots 0, 1.
  RWvostream& write(RWvostream& os) const override;
  // On a failed read the stream is failed; the header holds what was read up to then.
  RWvistream& read(RWvistream& is) override;

  DbNode::Type type() const { return type_; }
  ApiKey& key() { return key_; }
  ApiKey const& key() const { return key_; }

  // The counts at index 0, 1, 2. Throw std::out_of_range when the counts are shorter.
  int nodeIdxObjects() const;
  int attributeIdxObjects() const;
  int specificDataIdxObjects() const;
  // The sum of all counts (0 when there are none).
  int idxObjectsNum() const;
  // Each appends `n` to the counts; call them in the order node, attribute, specific data.
  void insertNodeIdxObjects(int n);
  void insertAttributeIdxObjects(int n);
  void insertSpecificDataIdxObjects(int n);
  // Three zero counts.
  void resetIdxObjectsNum();

 private:
  DbNode::Type type_;
  ApiKey key_;
  RWClassicTValOrderedVector<int> idxObjectsNum_;
};

#endif  // MODELDB_DBNODE_H
