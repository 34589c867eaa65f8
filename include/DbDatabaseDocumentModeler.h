// DbDatabaseDocumentModeler: the modelling bookkeeping on the host's root database: which
// instance is modelled, which instances are local or changed, and which documents a save must
// delete. One per database manager; it stores instance keys and never deletes a document.
#ifndef MODELDB_DBDATABASEDOCUMENTMODELER_H
#define MODELDB_DBDATABASEDOCUMENTMODELER_H

#include <bitset>
#include <cstddef>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/rw/hash.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbExport.h"

class DbDatabaseMgr;

// An instance is named by the ApiKey of an instance manager in the root database; ApiKey(0),
// the root key, stands for the root itself (no instance modelled). Owned by DbDatabaseMgr,
// which replaces it with a new, empty one whenever the root database reference is set.
// No virtual operations. Not synchronised: used from the host's thread.
class DB_EXPORT DbDatabaseDocumentModeler {
 public:
  // Per-instance editing state. 0 means none (storing it removes the entry); every other
  // value, named or not, is stored as given.
  enum EditingState : int {
    noEditingState = 0,
    editingInProgress = 1,
    editingHiddenFromChanges = 2,  // left out of getChangedInstances
  };

  // The freeze switches: 0 and 1 are bits of their own, freezeAll stands for both.
  enum FreezeType : int {
    freezeChangedInstances = 0,  // internalAddToChangedInstances does nothing while set
    freezeDeletedDocuments = 1,  // addToDeletedDocuments does nothing while set
    freezeAll = 2,
  };

  // An empty modeler: root modelling, nothing local, nothing changed, nothing recorded,
  // shouldRemoveRootDocumentFolder() true, both freeze bits clear.
  DbDatabaseDocumentModeler();
  // Copy every field (deep copies of every set, table and list).
  DbDatabaseDocumentModeler(DbDatabaseDocumentModeler const& other);
  DbDatabaseDocumentModeler& operator=(DbDatabaseDocumentModeler const& other);
  ~DbDatabaseDocumentModeler();

  // ---- The modelled instance and editing states.

  // Copies the modelled instance (the root key under root modelling) into `key`. True.
  bool getModelingInstance(ApiKey& key) const;
  bool isCurrentModelingInstance(ApiKey const& key);
  // Models `key`: its editing state is dropped, and an instance other than the root becomes a
  // changed one (no longer unchanged-original nor local-without-change). True.
  bool setModelingInstance(ApiKey const& key);
  // Whether `key` is local (changed, unchanged original or local without change) and carries
  // no editing state.
  bool isInstanceInModelingState(ApiKey const& key);
  // Stores `state` for `key` (0 removes it). A non-zero state for the modelled instance
  // switches to root modelling. False, nothing changed, for the root key.
  bool setInstanceEditingState(ApiKey const& key, EditingState state);

  // Sets or clears one freeze bit, or both for freezeAll. Throws std::out_of_range ("invalid
  // bitset<N> position") for any other value; the bits are then unchanged.
  void setFreeze(FreezeType type, bool on);
  // setFreeze(freezeChangedInstances, on).
  void setFreezeInternalRegistrationToChangedInstances(bool on);

  // ---- Changed and local instances. Filled vectors are emptied first.

  // Makes `key` a changed instance (dropping its editing state when it was not one yet).
  // False, nothing changed, for the root key.
  bool addToChangedInstances(ApiKey const& key);
  // The automatic registration of a change: promotes only an instance that is an unchanged
  // original or local without change, and only while freezeChangedInstances is clear. True.
  bool internalAddToChangedInstances(ApiKey const& key);
  // False when `key` was not changed; an original instance becomes unchanged again.
  bool removeFromChangedInstances(ApiKey const& key);
  // The changed instances except those with editing state 2, in hash order. True.
  bool getChangedInstances(RWClassicTValOrderedVector<ApiKey>& out);

  // Records `key` as original local (and unchanged original). Ignores the changed set. True.
  bool addToOriginalLocalInstances(ApiKey const& key);
  // False when `key` was not an original local instance.
  bool removeFromOriginalLocalInstances(ApiKey const& key);
  // With `replace`, the original (and unchanged original) instances become exactly `keys`;
  // without, `keys` are added. Ignores the changed set. True.
  bool setOriginalLocalInstances(RWClassicTValOrderedVector<ApiKey> const& keys, bool replace);
  bool getOriginalLocalInstances(RWClassicTValOrderedVector<ApiKey>& out);
  // Declares `keys`, in order, local without a change. Stops at the first key that is
  // changed or original local and returns false; the keys before it stay added.
  bool addLocalInstancesWithNoChange(RWClassicTValOrderedVector<ApiKey> const& keys);
  // The original local instances, then the changed ones that are not original. True.
  bool getAllLocalInstances(RWClassicTValOrderedVector<ApiKey>& out);
  // The host applied a modification of `key`. With a source document of type 12 a changed
  // original instance becomes unchanged; with any other type the instance stops being local.
  // False, nothing changed, for the root key or when the instance cannot be looked up (no
  // root database, or no domain of the root database under `key`).
  bool instanceModificationApplied(ApiKey const& key);

  // ---- Deleted and reverted documents, save.

  // The host deleted `key`: a local instance stops being changed or local, and its source
  // document is recorded until restoreInstance. True when the instance was not local or
  // freezeDeletedDocuments is set (nothing changes then); false when its document cannot be
  // looked up, in which case it has already left the changed and local sets.
  bool addToDeletedDocuments(ApiKey const& key);
  // The host reverted `key` to `doc`: the instance stops being changed or local; `doc` is
  // recorded when it is of type 12. False, nothing changed, for the root key.
  bool addToRevertedDocuments(ApiKey const& key, ApiDocumentRef const& doc);
  // Forgets the deletion of `key` and makes it changed; true when it was never deleted.
  bool restoreInstance(ApiKey const& key);
  // The recorded documents of deleted instances, in hash order. True.
  bool getDeletedDocuments(RWClassicTValOrderedVector<ApiDocumentRef>& out);
  // Sets `toBeDeleted` to whether a save must delete the document of `key`: it was deleted or
  // is not original local. True.
  bool isDocumentToBeDeleted(ApiKey const& key, bool& toBeDeleted);
  // The local documents the host must delete on save; a document may appear more than once.
  // The library never deletes them itself. True.
  bool getLocalDocumentsToDelete(RWClassicTValOrderedVector<ApiDocumentRef>& out);
  // Brings the sets up to date with the model just saved. True.
  bool updateOnSave();
  // A flag for the host; the library gives it no meaning. True.
  bool setShouldRemoveRootDocumentFolder(bool on);
  bool shouldRemoveRootDocumentFolder() const;

 private:
  friend struct DbDatabaseDocumentModelerTestPeer;
  friend class DbDatabaseMgr;

  struct KeyHash {
    unsigned int operator()(ApiKey const& key) const { return key.hash(); }
  };
  using KeySet = RWClassicTValHashSet<ApiKey, KeyHash>;
  using DocumentList = RWClassicTValOrderedVector<ApiDocumentRef>;
  using DocumentTable = RWClassicTValHashDictionary<ApiKey, ApiDocumentRef, KeyHash>;
  using DocumentListTable = RWClassicTValHashDictionary<ApiKey, DocumentList, KeyHash>;
  using EditingStateTable = RWClassicTValHashDictionary<ApiKey, EditingState, KeyHash>;

  bool setRootModeling();
  // The source document of the root database's node under `key`; false when there is no
  // root database or no domain under the key.
  bool getDocument(ApiKey const& key, ApiDocumentRef& doc);

  ApiKey modelingInstance_;
  KeySet changedInstances_;
  KeySet originalLocalInstances_;
  DocumentTable deletedDocuments_;
  DocumentListTable revertedDocuments_;
  DocumentList documentsRevertedBeforeSave_;
  bool shouldRemoveRootDocumentFolder_;
  EditingStateTable instanceEditingStates_;
  KeySet unchangedOriginalLocalInstances_;
  std::bitset<2> freezeFlags_;  // indexed by freezeChangedInstances, freezeDeletedDocuments
  KeySet localInstancesWithNoChange_;
  // The manager that owns this modeler, whose root database it looks into (not owned); set by
  // the manager, null for a modeler made elsewhere (it then looks into DbDatabaseMgr::the()).
  DbDatabaseMgr* databaseMgr_;
};

#endif  // MODELDB_DBDATABASEDOCUMENTMODELER_H
