// DbInstanceMgr: a domain inside a database that stands for one instance of another database,
// its source (prototype), held through a counted reference. Node type 2.
#ifndef MODELDB_DBINSTANCEMGR_H
#define MODELDB_DBINSTANCEMGR_H

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbDomain.h"
#include "DbExport.h"
#include "DbIdentityMaps.h"
#include "DbObjAspect.h"

class ApiKey;
class ApiProtoKey;
class DbAction;
class DbDatabaseMgr;
class DbDatabaseRef;
class IdxIFile;
class IdxObject;
class IdxOFile;

// Made only by the node factory (DbNodeFactory, type 2) inside a domain. Its database is the
// database of the domain that holds it, not its source database.
class DB_EXPORT DbInstanceMgr : public DbDomain {
 public:
  // Slot 7. Releases the source (which may destroy the source database), then the children
  // and the maps.
  ~DbInstanceMgr() override;
  DbNode::Type type() const override;
  // Slot 20: the installed action manager's createInstanceMgrReader for this instance
  // manager; an empty pointer when no action manager is installed. The caller owns it.
  RTAutoPtr<DbAction> createReader(DbAction& action) override;
  // Slots 25, 26: the source database's own aspect of type t (owned by it), or null, also
  // when no source is set.
  DbObjAspect const* protoAspect(DbObjAspect::Type t) const override;
  DbObjAspect* protoAspect(DbObjAspect::Type t) override;
  // Slot 27: the source database's document; a null document when no source is set.
  ApiDocumentRef const& sourceDatabaseDoc() const override;
  // Slot 28: the source database's internal databases; empty when no source is set.
  RWClassicTPtrOrderedVector<DbDatabaseRef> const& internalDatabases() const override;
  // Slot 29: destroys every child node.
  void reset() override;

  // Opens or shares `doc`'s database as the new source and records this instance manager
  // there, then releases the previous source (which may destroy its database). Setting the same
  // document again keeps its database as it is, unsaved changes included.
  void setSourceDatabase(ApiDocumentRef const& doc);
  // Whether a source is set.
  bool hasSourceDatabase() const { return sourceDatabaseRef_ != nullptr; }
  // The source reference, owned by this instance manager. REQUIRES: a source is set.
  DbDatabaseRef& sourceDatabaseRef() { return *sourceDatabaseRef_; }
  DbDatabaseRef const& sourceDatabaseRef() const { return *sourceDatabaseRef_; }

  // The identity maps of the nodes whose domain is this instance manager.
  DbNodeRelStringIdToNodeMap& relStringIdMap() { return relStringIdMap_; }
  DbNodeRelStringIdToNodeMap const& relStringIdMap() const { return relStringIdMap_; }
  DbGlobalUniqueIdToNodeMap& globalUniqueIdMap() { return globalUniqueIdMap_; }
  DbGlobalUniqueIdToNodeMap const& globalUniqueIdMap() const { return globalUniqueIdMap_; }

 protected:
  // Slot 2: the old-library record (writeOldLibrary).
  IdxOFile& writeIdx(IdxOFile& file) const override;
  // Slot 3: reads the old-library record (readOldLibrary).
  IdxIFile& readIdx(IdxIFile& file) override;
  // Slot 4: takes `other`'s domain header (its children are not copied) and its source
  // document; aspects are not copied. False when `other` is not a domain.
  bool copySpecificData(IdxObject const& other) override;
  // Slot 30: a key from this domain's generator, prefixed with this instance manager's key.
  void generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) override;
  // Slot 31: slot 30 with ApiProtoKey::nullKey.
  void generateUniqueKeyInDatabase(ApiKey& key) override;

 private:
  friend class RTObjAllocator<DbNode, DbInstanceMgr>;
  friend class DbDatabaseMgr;

  DbInstanceMgr();
  DbInstanceMgr(DbInstanceMgr const&) = delete;
  DbInstanceMgr& operator=(DbInstanceMgr const&) = delete;

  // Slot 24: takes `domain`'s database as its own, then key and domain.
  void setData(ApiKey const& key, DbDomain* domain) override;

  IdxIFile& readOldLibrary(IdxIFile& file);
  IdxOFile& writeOldLibrary(IdxOFile& file) const;
  // Does nothing.
  void handlePrototypeDocumentRemoval(ApiDocumentRef const& doc);

  // The manager through which the source is opened: the database's, or the process-wide
  // one while this instance manager is not placed in a database.
  DbDatabaseMgr& sourceMgr();
  // Hands the source reference (owned) to the caller and forgets it; null when none is set.
  DbDatabaseRef* takeSourceDatabaseRef();
  // Destroys the source reference, if any; the document stays alive until it is released.
  void releaseSourceDatabase();

  DbDatabaseRef* sourceDatabaseRef_;  // owned; null until a source is set
  DbNodeRelStringIdToNodeMap relStringIdMap_;
  DbGlobalUniqueIdToNodeMap globalUniqueIdMap_;
};

#endif  // MODELDB_DBINSTANCEMGR_H
