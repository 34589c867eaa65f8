// DbDatabase: the root domain of one document's node tree, holding what belongs to the document
// as a whole. The manager creates DbExternalDatabase or DbInternalDatabase by document type.
#ifndef MODELDB_DBDATABASE_H
#define MODELDB_DBDATABASE_H

#include <modeldb/platform/api/ApiDatabaseId.h>
#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/hash.h>
#include <modeldb/platform/rw/ordvec.h>

#include <streambuf>

#include "DbDatabaseVersion.h"
#include "DbDisplayNamesMap.h"
#include "DbDomain.h"
#include "DbExport.h"
#include "DbIdentityMaps.h"

class ApiKey;
class ApiProtoKey;
class DbAction;
class DbDatabaseMgr;
class DbDatabaseRef;
class DbDatabaseRefCount;
class DbInstanceMgr;
class IdxIFile;
class IdxIOCommand;
class IdxOFile;

// A database is owned by its DbDatabaseRefCount alone. It owns its nodes, its maps and the
// references that keep its internal databases alive; it owns nothing in its instance map.
class DB_EXPORT DbDatabase : public DbDomain {
 public:
  // Registry of the instance managers (anywhere in the process) that use this database as
  // their source, keyed by the identity of their source reference. Owns nothing.
  using InstanceMap = RWClassicTValHashDictionary<DbDatabaseRef*, DbInstanceMgr*>;

  // A database of `doc` with the null key, its own domain and database, id 0 until the
  // manager registers it. `mgr` must outlive the database.
  DbDatabase(ApiDocumentRef const& doc, DbDatabaseMgr& mgr);
  // Slot 7. Releases the internal-database references first, then the nodes and maps.
  ~DbDatabase() override;

  // Slots 11, 12: the manager that created this database.
  DbDatabaseMgr const& databaseMgr() const override;
  DbDatabaseMgr& databaseMgr() override;
  // Slot 16: a database is a prototype node for every domain.
  bool isPrototypeNode(DbDomain const& domain) const override;
  // Slot 21: the installed action manager's createDatabaseWriter for this database; an empty
  // pointer when no action manager is installed. The caller owns the result.
  RTAutoPtr<DbAction> createWriter(DbAction& action) const override;
  // Slot 27: this database's own document.
  ApiDocumentRef const& sourceDatabaseDoc() const override;
  // Slot 28: the references to this database's internal databases, in registration order.
  RWClassicTPtrOrderedVector<DbDatabaseRef> const& internalDatabases() const override;
  // Slot 29: destroys every child node, then every internal-database reference; the database
  // no longer counts as loaded.
  void reset() override;

  ApiDocumentRef const& doc() const { return doc_; }
  ApiDatabaseId const& databaseId() const { return databaseId_; }
  void getDatabaseId(ApiDatabaseId& out) const { out = databaseId_; }
  DbDatabaseVersion const& docVersion() const { return docVersion_; }

  // Whether the database's content was read from its document by a complete load: the
  // persistence component (DbIo.h) marks it after reading, and a host with a reader of its own
  // calls setLoaded(true) after a complete read. reset() forgets it, so an emptied database is
  // never taken for a loaded one. A library that was loaded and is empty is still loaded.
  bool isLoaded() const { return loaded_; }
  void setLoaded(bool loaded) { loaded_ = loaded; }

  DbDisplayNamesToNodeListsMap& displayNamesMap() { return displayNamesMap_; }
  DbDisplayNamesToNodeListsMap const& displayNamesMap() const { return displayNamesMap_; }
  DbGlobalUniqueIdToNodeMap& globalUniqueIdMap() { return globalUniqueIdMap_; }
  DbGlobalUniqueIdToNodeMap const& globalUniqueIdMap() const { return globalUniqueIdMap_; }

  // Keeps `doc`'s database alive as an internal database of this one, unless a reference to
  // it is stored already. Opens the document's database when it has none.
  void registerInternalDatabase(ApiDocumentRef const& doc);
  // The stored reference to `doc`'s database, or null (owned by this database). Looking up a
  // document without a database opens and closes its database once.
  DbDatabaseRef* findInternalDatabase(ApiDocumentRef const& doc);
  // Destroys the stored reference to `doc`'s database; false when none was stored.
  bool removeInternalDatabase(ApiDocumentRef const& doc);
  // Destroys every stored internal-database reference.
  void removeAllInternalDatabases();
  // Appends (without emptying `out`) every instance manager that uses this database as its
  // source. The instance managers stay owned by their domains.
  void getAllInstances(RWClassicTValOrderedVector<DbInstanceMgr*>& out);

 protected:
  // Slot 30: a one-component key from this database's key generator, `wanted` when free.
  void generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) override;
  // Slot 31: slot 30 with ApiProtoKey::nullKey.
  void generateUniqueKeyInDatabase(ApiKey& key) override;

  // Releases the internal-database references, forgets the instance map, drops the
  // identifier map and then destroys every node, while the concrete type still exists (node
  // destructors may ask their domain's type()). Every concrete class calls it first in its
  // destructor; later calls do nothing more.
  void destroyContents();

 private:
  friend class DbDatabaseMgr;
  friend class DbDatabaseRef;

  DbDatabase(DbDatabase const&) = delete;
  DbDatabase& operator=(DbDatabase const&) = delete;

  // Assigns the version of the document that was read. The library itself never calls it.
  void setDocVersion(DbDatabaseVersion const& version);
  // Records `ref` (not owned) as the source reference of `instanceMgr` (not owned), replacing
  // an earlier instance manager for the same reference.
  void addInstance(DbDatabaseRef* ref, DbInstanceMgr* instanceMgr);
  // Forgets `ref`; nothing happens for a reference that is not recorded.
  void removeInstance(DbDatabaseRef* ref);
  // Moves the internal-database references (owned) to the end of `out` and forgets them here,
  // so that the manager can release them before it destroys any database.
  void takeInternalDatabases(RWClassicTPtrOrderedVector<DbDatabaseRef>& out);

  ApiDocumentRef doc_;
  DbDatabaseVersion docVersion_;
  DbDatabaseMgr& databaseMgr_;
  // Owns the references; each keeps one internal database alive.
  RWClassicTPtrOrderedVector<DbDatabaseRef> internalDatabases_;
  ApiDatabaseId databaseId_;
  DbDisplayNamesToNodeListsMap displayNamesMap_;
  DbGlobalUniqueIdToNodeMap globalUniqueIdMap_;
  InstanceMap instances_;
  bool loaded_;
};

// The database of any document other than an internal document.
class DB_EXPORT DbExternalDatabase : public DbDatabase {
 public:
  ~DbExternalDatabase() override;
  DbNode::Type type() const override;

 private:
  friend class DbDatabaseRefCount;
  DbExternalDatabase(ApiDocumentRef const& doc, DbDatabaseMgr& mgr);
};

// The database of an internal document: its content is a byte buffer that travels inside the
// host database's file and is the stream buffer of the internal document's own content.
class DB_EXPORT DbInternalDatabase : public DbDatabase {
 public:
  // Slot 2: the buffer as one value.
  IdxOFile& writeIdx(IdxOFile& file) const override;
  // Slot 3: replaces the buffer with the one stored in `file`; writing then appends to it.
  IdxIFile& readIdx(IdxIFile& file) override;
  ~DbInternalDatabase() override;
  DbNode::Type type() const override;

 protected:
  // Slot 5: an internal database carries no derived command.
  void getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& commands) override;

 private:
  friend class DbDatabaseRefCount;
  friend class DbInternalBufferAccess;
  DbInternalDatabase(ApiDocumentRef const& doc, DbDatabaseMgr& mgr);

  // The buffer reset for reading from its start / for writing from empty; owned by this
  // database.
  std::basic_streambuf<char>* getIStreamBuf();
  std::basic_streambuf<char>* getOStreamBuf();

  IdxBuf buffer_;
};

#endif  // MODELDB_DBDATABASE_H
