// DbDatabaseMgr: the process-wide registry of open databases, one per document, shared through
// counted references (DbDatabaseRefCount, DbDatabaseRef). It also resolves ApiIds to nodes.
#ifndef MODELDB_DBDATABASEMGR_H
#define MODELDB_DBDATABASEMGR_H

#include <memory>

#include <modeldb/platform/api/ApiDatabaseId.h>
#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/hash.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbExport.h"

class ApiId;
class DbDatabase;
class DbDatabaseDocumentModeler;
class DbDatabaseMgr;
class DbInstanceMgr;
class DbNode;

// Owns one database and counts its users (live DbDatabaseRefs plus unbalanced
// DbDatabaseMgr::get calls). Only the manager creates and destroys counted databases.
class DB_EXPORT DbDatabaseRefCount {
 public:
  // A count of 1 and a new database of `doc` (an internal database for document type 3, an
  // external one otherwise) that belongs to `mgr`.
  DbDatabaseRefCount(ApiDocumentRef const& doc, DbDatabaseMgr& mgr);
  // Destroys the database, if it still has one.
  ~DbDatabaseRefCount();

  // Sharing the owned database between two counted databases would destroy it twice, so a
  // counted database is neither copied nor assigned.
  DbDatabaseRefCount(DbDatabaseRefCount const&) = delete;
  DbDatabaseRefCount& operator=(DbDatabaseRefCount const&) = delete;

  // The owned database. REQUIRES: the manager has not destroyed it in clear().
  DbDatabase& database() { return *database_; }
  DbDatabase const& database() const { return *database_; }
  // The number of users.
  int refCount() const { return refCount_; }

 private:
  friend class DbDatabaseMgr;
  friend class DbDatabaseRef;

  void incRefCount() { ++refCount_; }
  // Returns the count after decrementing.
  int decRefCount() { return --refCount_; }
  // Whether clear() destroyed the database while users still held this counted database.
  bool isDetached() const { return database_ == nullptr; }
  // Destroys the database and keeps the count, so that the users still holding this object
  // can release it safely later.
  void destroyDatabase();

  DbDatabase* database_;  // owned; null once clear() destroyed it
  int refCount_;
};

// A counted handle to the database of a document. Constructing one opens (or shares) the
// document's database; destroying the last one destroys the database.
class DB_EXPORT DbDatabaseRef {
 public:
  // Opens or shares `doc`'s database through `mgr`. With an instance manager (not owned), the
  // reference is recorded as that instance manager's source in the database's instance map.
  DbDatabaseRef(ApiDocumentRef const& doc, DbDatabaseMgr& mgr, DbInstanceMgr* instanceMgr);
  // Leaves the database's instance map, then releases one user of the database. Safe also
  // after the manager's clear() destroyed the database.
  ~DbDatabaseRef();

  DbDatabaseRef(DbDatabaseRef const&) = delete;
  DbDatabaseRef& operator=(DbDatabaseRef const&) = delete;

  // True when both refer to the same counted database.
  bool operator==(DbDatabaseRef const& other) const { return refCount_ == other.refCount_; }

  // False once the manager's clear() destroyed the database this reference names.
  bool isValid() const { return refCount_ && !refCount_->isDetached(); }

  // REQUIRES: isValid() (the manager has not destroyed the database in clear()).
  DbDatabase& database() { return refCount_->database(); }
  DbDatabase const& database() const { return refCount_->database(); }

 private:
  DbDatabaseRefCount* refCount_;  // shared with the other references; not owned
};

// The process-wide manager. Not synchronised: used from one thread at a time, except that the
// first calls of the() may race safely.
class DB_EXPORT DbDatabaseMgr {
 public:
  // The process-wide instance, constructed on first use.
  static DbDatabaseMgr& the();

  // Destroys a manager made by createFresh: its root reference, every database it still holds
  // (as clear() does; references held elsewhere stay safe to destroy), then the manager.
  struct DB_EXPORT FreshDeleter {
    void operator()(DbDatabaseMgr* mgr) const;
  };
  using FreshPtr = std::unique_ptr<DbDatabaseMgr, FreshDeleter>;
  // A new manager of its own beside the(), for a test or a second model whose databases must
  // not meet the first's: a document has one database per manager. Nodes reach their own
  // database's manager (DbNode::databaseMgr), so instances open their libraries through it and
  // its modeler looks into its own root database. Its databases' ids come from a range of their
  // own (the n-th fresh manager of the process starts at (n mod 127 + 1) * 2^24 + 1), so that an
  // ApiId resolves to nothing, never to another manager's node, through the wrong manager.
  // dbNodeNonConstFromApiId(ApiId) and a reference made without a manager use the().
  static FreshPtr createFresh();

  // Forgets every database without destroying any (call clear() first to destroy them) and
  // destroys the modeler. The root reference is not released.
  virtual ~DbDatabaseMgr();

  // The counted database of `doc` with one more user; created (count 1) when the document has
  // none. Balance each call with removeDb.
  DbDatabaseRefCount& get(ApiDocumentRef const& doc);
  // Removes one user; at zero unregisters and destroys the database. Always false.
  bool removeDb(DbDatabaseRefCount& counted);
  // Whether `doc` has a registered database.
  bool databaseIsExist(ApiDocumentRef const& doc);
  // The database registered under `id` (owned by its counted database), or null.
  DbDatabase* getDatabase(ApiDatabaseId const& id);
  // Empties `out`, then appends every registered database (internal ones included). True.
  bool getAllDatabases(RWClassicTValOrderedVector<DbDatabase*>& out);
  // Destroys every registered database whatever its count. References held outside the
  // destroyed databases stay invalid (database() must not be called on them) but may still
  // be destroyed. The id counter, the root reference and the modeler are kept.
  void clear();

  // The modeler, owned by the manager.
  DbDatabaseDocumentModeler* documentModeler() const { return modeler_; }
  // The root reference (owned by the manager), or null.
  DbDatabaseRef* rootDatabaseRef() { return rootDatabaseRef_; }
  DbDatabaseRef const* rootDatabaseRef() const { return rootDatabaseRef_; }
  // REQUIRES: a root reference is set.
  DbDatabase& rootDatabase();
  DbDatabase const& rootDatabase() const;
  // Starts a new, empty modeler and takes ownership of `ref` (may be null) as the root
  // reference. A different reference set before is destroyed; setting the current one again
  // keeps it.
  void setRootDatabaseRef(DbDatabaseRef* ref);
  // Destroys the root reference, if any; the modeler is kept.
  void resetRootDatabaseRef();

 private:
  using DocumentIdMap = RWClassicTValHashDictionary<ApiDocumentRef, ApiDatabaseId>;
  using DatabaseMap = RWClassicTValHashDictionary<ApiDatabaseId, DbDatabaseRefCount*>;

  DbDatabaseMgr();
  // A manager whose first database id is `firstId`.
  explicit DbDatabaseMgr(int firstId);
  DbDatabaseMgr(DbDatabaseMgr const&) = delete;
  DbDatabaseMgr& operator=(DbDatabaseMgr const&) = delete;

  // Used only by get. `id` is the document's remembered id, or null for a new document.
  DbDatabaseRefCount* createNewDatabase(ApiDocumentRef const& doc, ApiDatabaseId* id);
  // Releases every reference that one registered database holds into another (internal
  // databases, instance managers' sources), so that clear() never reaches a destroyed one.
  void releaseCrossReferences();

  DocumentIdMap documentIds_;
  DatabaseMap databases_;  // owns the counted databases
  int nextDatabaseId_;
  DbDatabaseDocumentModeler* modeler_;  // owned
  DbDatabaseRef* rootDatabaseRef_;      // owned once set
};

// The node that `id` names: its database when the key is null, else the node under the key in
// the database registered under the id; null when there is none.
DB_EXPORT DbNode* dbNodeNonConstFromApiId(DbDatabaseMgr& mgr, ApiId const& id);
// The same on DbDatabaseMgr::the().
DB_EXPORT DbNode* dbNodeNonConstFromApiId(ApiId const& id);

#endif  // MODELDB_DBDATABASEMGR_H
