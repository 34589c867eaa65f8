// DbDomain: a node that owns a key space of child nodes (databases and instance managers).
// DbDomainHeader: the persistent state of that key space; DbKeyGenerator: its key counter;
// DbNodeContainer / DbNodeContainerIterator: the hash of nodes by proto key and its walk.
#ifndef MODELDB_DBDOMAIN_H
#define MODELDB_DBDOMAIN_H

#include <cstdint>
#include <iosfwd>
#include <vector>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbExport.h"
#include "DbIdxBufObj.h"
#include "DbNode.h"
#include "DbObj.h"

class ApiDocumentRef;
class DbDatabase;
class DbDatabaseRef;
class DbDisplayNamesToNodeListsMap;
class DbIterator;
class DbNodeFilter;
class IdxIFile;
class IdxIOCommand;
class IdxOFile;
class RWvistream;
class RWvostream;

// The highest proto key handed out or reserved so far in one domain. Stored form (write/read):
// maxKey_ as one i32.
class DB_EXPORT DbKeyGenerator : public IdxObject {
 public:
  // maxKey_ 0: the first generated key is 1.
  DbKeyGenerator();
  DbKeyGenerator(DbKeyGenerator const& other);
  // Copies maxKey_ (unless assigning to itself).
  DbKeyGenerator& operator=(DbKeyGenerator const& other);
  ~DbKeyGenerator() override;

  // Slots 0, 1.
  RWvostream& write(RWvostream& os) const override;
  // A failed read leaves maxKey_ unchanged and the stream failed.
  RWvistream& read(RWvistream& is) override;

  // Advances maxKey_ by one and sets `key` to the one-component key of the new value. Never
  // passes 2147483647: once the key space is used up, `key` becomes the empty key and maxKey_
  // stays as it is.
  void generate(ApiKey& key);
  // `wanted` itself when it is not ApiProtoKey::nullKey and lies above maxKey_ (which then
  // becomes `wanted`); otherwise as generate(key).
  void generate(ApiProtoKey const& wanted, ApiKey& key);
  void setMaxKey(ApiProtoKey const& p) { maxKey_ = p; }
  void reset() { maxKey_ = ApiProtoKey(0); }
  ApiProtoKey maxKey() const { return maxKey_; }

 private:
  ApiProtoKey maxKey_;
};

// A chained hash dictionary from proto key to node. The hash of a key is its value taken as
// unsigned; a key lies in bucket hash % bucket count; a new entry is appended at the end of
// its bucket's chain. Before each insertion of a new key, a container whose entries are not
// below its bucket count doubles the bucket count and redistributes (old buckets ascending,
// each chain in order, appended to the new chains). Holds at most one node per key.
// The first entry of every chain lies in the bucket table itself and the rest in a pool of the
// container's own, so that the usual chain of one entry costs no allocation and a lookup one
// memory access before the node.
// The container does not own the nodes: its destructor only drops the entries; the domain
// that holds it destroys them (clearAndDestroy).
class DB_EXPORT DbNodeContainer {
 public:
  using HashFunction = unsigned int (*)(ApiProtoKey const&);
  static constexpr unsigned int kInitialBuckets = 64;

  // Empty, 64 buckets (the bucket table is allocated with the first entry).
  DbNodeContainer();
  // Same bucket count and entries in the same order; the nodes are shared, not copied (the
  // copy owns none of them).
  DbNodeContainer(DbNodeContainer const& other);
  DbNodeContainer& operator=(DbNodeContainer const& other);
  ~DbNodeContainer();

  // The node under `key`, or null.
  DbNode* findNode(ApiProtoKey const& key) const {
    Entry const* e = findEntry(key);
    return e ? e->node : nullptr;
  }
  // Deletes every node (in iteration order; each entry is dropped after its node is deleted)
  // and releases the bucket table. The bucket count is kept.
  void clearAndDestroy();
  // Sets the bucket count to 2 * n + 16 and redistributes.
  void adjustSize(unsigned int n);
  // Sets the bucket count to `other`'s and redistributes.
  void setSize(DbNodeContainer const& other);
  bool isEmpty() const { return entries_ == 0; }
  unsigned int numberOfNodes() const { return entries_; }
  unsigned int bucketCount() const { return bucketCount_; }
  // Of the nodes, those whose type() is DbNode::instanceManager (a node's type is fixed for its
  // life), kept as entries come and go so that no one walks the container to learn it.
  unsigned int numberOfInstanceMgrs() const { return instanceMgrs_; }
  // Makes room for `n` entries in all: the bucket count becomes the one that inserting up to
  // `n` entries would reach by doubling (unchanged when it is that large already), so that a
  // container filled to `n` ends as it would have without the call. Keeps the current layout
  // when the larger table cannot be had.
  void reserve(unsigned int n);

 private:
  friend class DbDomain;
  friend class DbDomainHeader;
  friend class DbNodeContainerIterator;

  // A chain link. In the bucket table a null node marks an empty bucket; `next` is 1 + the
  // pool index of the chain's next entry, or 0 at the chain's end.
  struct Entry {
    ApiProtoKey key;
    std::uint32_t next;
    DbNode* node;  // not owned by the entry
  };

  static unsigned int hashProtoKey(ApiProtoKey const& key);
  unsigned int bucketOf(ApiProtoKey const& key, unsigned int bucketCount) const {
    // The usual hash is the key's own value: no call for it on the hot path.
    const unsigned int h = hash_ == &hashProtoKey ? key.hash() : hash_(key);
    return (bucketCount & (bucketCount - 1)) == 0 ? h & (bucketCount - 1) : h % bucketCount;
  }
  // Inline: this is the lookup of every find by key.
  Entry const* findEntry(ApiProtoKey const& key) const {
    if (!buckets_) return nullptr;
    Entry const* e = &buckets_[bucketOf(key, bucketCount_)];
    if (!e->node) return nullptr;
    for (;;) {
      if (e->key == key) return e;
      if (!e->next) return nullptr;
      e = &pool_[e->next - 1];
    }
  }

  // Adds `node` under `key` and returns true; refuses (false, nothing changed) when `key` is
  // already present, `node` is null or memory cannot be had, so an insertion never drops a
  // node.
  bool insertNode(ApiProtoKey const& key, DbNode* node);
  // Takes the entry of `key` out and returns its node; null when there is none.
  DbNode* removeNode(ApiProtoKey const& key);
  // Redistributes the entries into `n` buckets; keeps the current layout when the new table
  // cannot be had.
  void rehash(unsigned int n);
  // Appends to the chains of the `n`-bucket table `fresh`, whose heads rehash has placed, the
  // entries that do not head a chain there, in order, taking `pool` slot by slot.
  void linkFurther(Entry* fresh, unsigned int n, Entry* pool) const;
  void dropEntries();
  void copyFrom(DbNodeContainer const& other);
  // A pool entry for a chain's tail (1 + its index), or 0 when memory cannot be had.
  std::uint32_t takePoolEntry();
  void givePoolEntry(std::uint32_t link);

  // removeNode without counting instance managers, for entries whose node is gone already.
  DbNode* unlink(ApiProtoKey const& key);

  unsigned int bucketCount_;
  Entry* buckets_;  // owned; bucketCount_ chain heads, or null while there is no entry
  unsigned int entries_;
  unsigned int instanceMgrs_;  // entries whose node is an instance manager
  HashFunction hash_;
  Entry* pool_;               // owned; the chains' further entries, poolSize_ of them
  std::uint32_t poolSize_;
  std::uint32_t poolUsed_;    // entries of the pool ever handed out
  std::uint32_t poolFree_;    // 1 + the index of the first released pool entry, or 0
  // Entries move (a chain's second entry becomes its head, the pool and the table grow), so a
  // walk holds its place by key. Counts every change of the entries, so that a walk finds out
  // that its entry may have moved or gone before it touches it; for the last removal, the key
  // taken out and the key that followed it in its chain, so that a walk whose own entry went
  // goes on with the next.
  unsigned int changes_;
  unsigned int lastRemovalAt_;  // changes_ just after the last removal
  ApiProtoKey lastRemovedKey_;
  ApiProtoKey lastRemovedNextKey_;
  bool lastRemovedHadNext_;
  // A change of the entries; `removed`/`next` describe a removal (next: the key that followed
  // the removed one in its chain, when one did).
  void changed() { ++changes_; }
  void removed(ApiProtoKey key, Entry const* next);
};

// A walk over the entries of a DbNodeContainer: buckets in ascending order, each bucket's
// chain from first to last. The container should not gain entries during the walk (the new
// ones may be met or not); reset() after a change starts a fresh walk. Entries may go: the
// walk never touches a freed entry, and when the node it stands on is taken out (destroyed
// by the walker, the usual case) it goes on with that node's successor.
class DB_EXPORT DbNodeContainerIterator {
 public:
  // Over the live nodes of `domain` / over `container` (neither owned; both must outlive the
  // iterator). Positioned before the first entry.
  explicit DbNodeContainerIterator(DbDomain& domain);
  explicit DbNodeContainerIterator(DbNodeContainer& container);
  DbNodeContainerIterator(DbNodeContainerIterator const& other);
  DbNodeContainerIterator& operator=(DbNodeContainerIterator const& other);
  ~DbNodeContainerIterator();

  // Moves to the next entry; false (and no current node) at the end, and on every later call
  // until reset().
  bool operator()() {
    if (entry_) {
      if (changes_ != container_->changes_) return resume();
      if (entry_->next) {
        stand(bucket_, &container_->pool_[entry_->next - 1]);
        return true;
      }
      // Generated keys fill consecutive buckets, so the next bucket is the usual next stop.
      DbNodeContainer::Entry const* buckets = container_->buckets_;
      const unsigned int b = bucket_ + 1;
      if (buckets && b < container_->bucketCount_ && buckets[b].node) {
        stand(b, &buckets[b]);
        return true;
      }
    }
    return nextBucket();
  }
  // The node at the current position; null before the first entry, after the end, and once
  // the current entry has been taken out.
  DbNode* currentNode() const {
    if (entry_ && changes_ != container_->changes_) return nodeAfterChanges();
    return entry_ ? node_ : nullptr;
  }
  // Back before the first entry.
  void reset();
  DbNodeContainer& container() { return *container_; }

 private:
  static constexpr unsigned int kBeforeFirst = ~0u;

  void stand(unsigned int bucket, DbNodeContainer::Entry const* e) {
    bucket_ = bucket;
    entry_ = e;
    key_ = e->key;
    node_ = e->node;
  }
  // Moves to the first entry of the next non-empty bucket; false at the end.
  bool nextBucket();
  // Moves to the first entry of the first non-empty bucket from `b` on; false (at the end)
  // when there is none.
  bool firstFrom(unsigned int b);
  // operator()() after the entries changed. When the one change was the removal of the current
  // entry, the walk goes on with the entry that followed it; otherwise with the entry after the
  // current one if that is still there, else with the next bucket.
  bool resume();
  // Finds the current entry again by its key (it may have moved); false when it is gone.
  bool relocate();
  // currentNode() after the entries changed.
  DbNode* nodeAfterChanges() const;

  DbNodeContainer* container_;  // not owned
  unsigned int bucket_;         // kBeforeFirst, a bucket index, or the bucket count at the end
  DbNodeContainer::Entry const* entry_;  // the current entry of bucket_, or null
  ApiProtoKey key_;             // the current entry's key (valid while entry_ is set)
  DbNode* node_;                // and its node
  unsigned int changes_;  // the container's change count when the walk last looked
};

// The persistent state of a domain's key space: key generator, live and removed nodes (owned
// through the containers), a carried byte buffer (indexed sub-object 0) and whether the
// domain contains instance managers. Destroying the header destroys every node it holds.
class DB_EXPORT DbDomainHeader : public IdxObject {
 public:
  enum DoesContainInstanceManagersEnum : std::int32_t {
    notDetermined = 0,
    containsNoInstanceManagers = 1,
    containsInstanceManagers = 2
  };

  DbDomainHeader();
  DbDomainHeader(DbDomainHeader const&) = delete;
  // Unless assigning to itself, copies through copySpecificData: the key generator is copied,
  // both containers are emptied (their nodes destroyed) and the live container is sized for
  // `other`'s live nodes. Nodes, the flag and the buffer are not copied.
  DbDomainHeader& operator=(DbDomainHeader const& other);
  // Slot 7. Destroys every live and removed node (without visiting the identity maps, which
  // the owning domain may already have destroyed).
  ~DbDomainHeader() override;

  // Slot 2: the key generator as a nested indexed object.
  IdxOFile& writeIdx(IdxOFile& file) const override;
  // Slot 3.
  IdxIFile& readIdx(IdxIFile& file) override;

  // Destroys every live and removed node (taking them out of the identity maps first), resets
  // the key generator (the next key is 1) and empties the buffer. The flag keeps its value.
  // REQUIRES: the identity maps of the nodes' domains are alive.
  void clear();

  DbKeyGenerator& keyGenerator() { return keyGenerator_; }
  DbKeyGenerator const& keyGenerator() const { return keyGenerator_; }
  DbNodeContainer& nodeContainer() { return nodeContainer_; }
  DbNodeContainer const& nodeContainer() const { return nodeContainer_; }
  DbNodeContainer& removedNodeContainer() { return removedNodeContainer_; }
  DbNodeContainer const& removedNodeContainer() const { return removedNodeContainer_; }
  DoesContainInstanceManagersEnum doesContainInstanceMgrs() const { return doesContainInstMgrs_; }

  // The carried buffer, reset for reading from its start / for writing from empty. Owned by
  // the header.
  std::basic_streambuf<char>* getIStreamBuf();
  std::basic_streambuf<char>* getOStreamBuf();

 protected:
  // Slot 4. `other` must be a DbDomainHeader (otherwise false, nothing changed).
  bool copySpecificData(IdxObject const& other) override;
  // Slot 5: the vector becomes exactly 2 entries; position 1 receives the contains-instance-
  // managers command.
  void getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& commands) override;

 private:
  friend class DbDomain;
  friend class DbContainsInstMgrsIOCommand;
  // Test-only access to the flag (tests/support/node_peer.h).
  friend struct DbNodeTestPeer;

  void setDoesContainInstMgrs(DoesContainInstanceManagersEnum value) {
    doesContainInstMgrs_ = value;
  }
  // 2 when a live node is an instance manager, else 1.
  void refreshDoesContainInstMgrs();
  // Takes every node of both containers out of the identity maps.
  void leaveIdentityMaps();

  DbKeyGenerator keyGenerator_;
  DbNodeContainer nodeContainer_;
  DbNodeContainer removedNodeContainer_;
  DbIdxBufObj bufferObject_;
  DoesContainInstanceManagersEnum doesContainInstMgrs_;
};

// A node that owns a key space of child nodes: it creates them through the node factory,
// finds them by key, parks removed ones so that a removal can be undone, and destroys them.
// A proto key is held by at most one node of the domain, live or removed.
// Virtual slots 0-26 as DbObj; 27-31 below.
class DB_EXPORT DbDomain : public DbObj {
 public:
  // An empty domain with no database.
  DbDomain();
  // Slot 7. Destroys every live and removed node with the header.
  ~DbDomain() override;

  // Slots 9, 10: the database this domain belongs to (a database is its own).
  DbDatabase const* database() const override;
  DbDatabase* database() override;
  // Slot 13: a new iterator over the live nodes through `filter` (not owned, may be null).
  // The caller owns it.
  DbIterator* createIterator(DbNodeFilter const* filter) override;
  // Slots 14, 15: true.
  bool isDomain() const override;
  bool isDbObj() const override;

  // Slot 27: the document the domain's data comes from.
  virtual ApiDocumentRef const& sourceDatabaseDoc() const = 0;
  // Slot 28: the internal databases held by the domain.
  virtual RWClassicTPtrOrderedVector<DbDatabaseRef> const& internalDatabases() const = 0;
  // Slot 29: back to the empty state (every child node destroyed; the library's own domains
  // take them out of the display-name map first).
  virtual void reset() = 0;

 protected:
  // Slot 30: a new database key for a child, honouring `wanted` where it is free. The empty
  // key when no key can be had.
  virtual void generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) = 0;
  // Slot 31: slot 30 with ApiProtoKey::nullKey.
  virtual void generateUniqueKeyInDatabase(ApiKey& key) = 0;

 public:
  // A new child of type t under a generated key, or null when no class is registered for t or
  // the key space is used up. The domain owns the node.
  DbNode* create(DbNode::Type t);
  // A new child of type t under the database key `key`, or null when no class is registered
  // for t, `key` does not name a direct child of this domain, or its proto key is already
  // held by a live or removed node. The domain owns the node. A proto key above the key
  // generator's count advances the count, so generated keys never collide with it.
  DbNode* create(DbNode::Type t, ApiKey const& key);
  // A new child whose proto key is `wanted` when that is free, else a generated one; null as
  // create(t).
  DbNode* createWithProtoKey(DbNode::Type t, ApiProtoKey const& wanted);

  // The live node under `key` taken relative to this domain (first component: a child of this
  // domain), or null.
  DbNode* domainKeyToNode(ApiKey const& key) const {
    // One component, the common case, is one lookup in the live container.
    if (key.length() == 1) return header_.nodeContainer_.findNode(*key.begin());
    return keyToNode(key, 0);
  }
  // The live node under the database key `key`, or null when `key` does not lie below this
  // domain.
  DbNode* databaseKeyToNode(ApiKey const& key) const;

  // Parks the live child `n` among the removed nodes and takes it out of the identity maps.
  // True also when `n` is already removed (nothing changes then); false, nothing changed, for
  // null or a node that is not a child of this domain.
  bool removeNode(DbNode* n);
  // Brings the removed child `n` back to the live nodes and the identity maps. False, nothing
  // changed, when `n` is not a removed child of this domain.
  bool restoreRemovedNode(DbNode* n);
  // Destroys the live or removed child `n` after taking it out of the identity maps and out of
  // every name of its database's display-name map (so are the nodes it holds, when it is a
  // domain). False, nothing changed (maps included), when `n` is not a child of this domain.
  bool destroyNode(DbNode* n);
  // Destroys every removed node, after taking them (and what they hold) out of the
  // display-name map.
  void destroyRemovedNodes();
  // The number of live nodes.
  unsigned int numOfNodes() const;
  // Makes room for `n` live nodes in all (DbNodeContainer::reserve): for a reader that knows how
  // many children it is about to create. What a caller observes once they are in is unchanged.
  void reserveNodes(unsigned int n);
  DbDomainHeader const& header() const { return header_; }

  // Restoring and keeping up the header, for the persistence component and for hosts with
  // readers of their own (none of these is needed while building a model: create() keeps the
  // key generator right by itself).
  //
  // Reads the header (key generator, carried buffer, contains-instance-managers value) from
  // `file` as one indexed object, as a load restores it. False, with nothing read, when the
  // domain holds a live or removed node (the generator read could hand out their keys again);
  // otherwise whether the read succeeded.
  bool restoreHeader(IdxIFile& file);
  // Takes over the count of `generator`. False, nothing changed, when a live or removed node
  // holds a proto key above that count.
  bool restoreKeyGenerator(DbKeyGenerator const& generator);
  // Sets the key generator's count to `count` as an undo or redo of a transaction found it
  // (DbTransaction.h), also below the keys of removed nodes: the nodes an undone step created
  // wait among the removed nodes for its redo, and the generator passes over the keys they
  // hold. False, nothing changed, when a live node holds a proto key above `count` up to the
  // current count (the keys the generator would hand out again).
  bool rewindKeyGenerator(ApiProtoKey const& count);
  // Sets the contains-instance-managers value as a reader found it. False, nothing changed,
  // for a value that names no state.
  bool restoreContainsInstanceMgrs(DbDomainHeader::DoesContainInstanceManagersEnum value);
  // Brings the contains-instance-managers value up to date with the live nodes (2 when one of
  // them is an instance manager, else 1), as a save stores it. The value is derived from the
  // nodes, not part of what the domain holds, so a const domain may bring it up to date.
  void refreshContainsInstanceMgrs() const;
  // The header's carried buffer, reset for writing from empty / for reading from its start.
  // Owned by the domain; valid until the next call of either.
  std::basic_streambuf<char>* carriedBufferForWriting();
  std::basic_streambuf<char>* carriedBufferForReading();

 protected:
  DbDomainHeader& header() { return header_; }
  // header_ = other.header_ (every node of this domain is destroyed, after leaving the
  // display-name map; see DbDomainHeader).
  void copyHeader(DbDomain const& other);
  void setDatabase(DbDatabase* database) { database_ = database; }
  // A one-component key from this domain's generator: `wanted` when it is not null and no
  // live or removed node holds it; otherwise the next free generated key (the empty key when
  // the key space is used up).
  void generateUniqueKeyInDomain(ApiProtoKey const& wanted, ApiKey& key);
  // Takes every live and removed node, and every node below them, out of the display-name
  // map of this domain's database: what reset() and copyHeader() are about to destroy.
  void forgetChildrenDisplayNames();

 private:
  friend class DbNodeContainerIterator;

  // Before nodes are destroyed: takes `n` and every node below it / every node of `c` and
  // below out of the display-name map of this domain's database. The map holds raw pointers,
  // and a host may have left a name behind.
  void forgetDisplayNames(DbNode* n);
  void forgetDisplayNames(DbNodeContainer& c);
  // Appends to `out` `n` / every node of `c` when entered in `names`, and so on down through
  // the domains among them.
  static void collectEntered(DbNode* n, DbDisplayNamesToNodeListsMap const& names,
                             std::vector<DbNode*>& out);
  static void collectEntered(DbNodeContainer& c, DbDisplayNamesToNodeListsMap const& names,
                             std::vector<DbNode*>& out);
  // The display-name map of this domain's database when it holds any name, else null.
  DbDisplayNamesToNodeListsMap* displayNames();

  DbNode* createNode(ApiKey const& key, DbNode::Type t);
  // Moves the child `n` from `from` to `to` under its proto key; false, nothing changed, when
  // `from` does not hold it there or `to` holds another node there.
  bool moveChild(DbNode* n, DbNodeContainer& from, DbNodeContainer& to);
  DbNode* keyToNode(ApiKey const& key, unsigned int level) const;
  // Advances the generator as generateUniqueKeyInDomain(p, scratch) would.
  void reserveProtoKey(ApiProtoKey const& p);
  DbNodeContainer& nodeContainer() { return header_.nodeContainer_; }
  DbNodeContainer const& nodeContainer() const { return header_.nodeContainer_; }
  DbNodeContainer& removedNodeContainer() { return header_.removedNodeContainer_; }
  // Whether a live or removed node holds proto key `p`.
  bool isProtoKeyHeld(ApiProtoKey const& p) const {
    return header_.nodeContainer_.findNode(p) || header_.removedNodeContainer_.findNode(p);
  }

  DbDomainHeader header_;
  DbDatabase* database_;  // not owned
};

// Levels of a node relative to a domain (declared with DbDomainLevelsMgr in DbNode.h).
template <class T>
int DbDomainLevelsMgr<T>::levelOf(DbNode const& node, DbDomain const& domain) {
  return static_cast<int>(node.key().subKey(domain.key()).length()) - 1;
}

template <class T>
T* DbDomainLevelsMgr<T>::get(DbNode const& node, DbDomain const& domain) const {
  return get(levelOf(node, domain));
}

template <class T>
T* DbDomainLevelsMgr<T>::compute(DbNode const& node, DbDomain const& domain) {
  return compute(levelOf(node, domain));
}

#endif  // MODELDB_DBDOMAIN_H
