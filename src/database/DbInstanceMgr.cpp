#include "DbInstanceMgr.h"

#include <modeldb/platform/api/ApiKey.h>

#include "DbAction.h"
#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "node/DbActionDispatch.h"

namespace {

// What an instance manager without a source answers for its source's document and internal
// databases.
ApiDocumentRef const& noDocument() {
  static const ApiDocumentRef none;
  return none;
}

RWClassicTPtrOrderedVector<DbDatabaseRef> const& noInternalDatabases() {
  static const RWClassicTPtrOrderedVector<DbDatabaseRef> none(1);
  return none;
}

}  // namespace

DbInstanceMgr::DbInstanceMgr()
    : DbDomain(), sourceDatabaseRef_(nullptr), relStringIdMap_(), globalUniqueIdMap_() {}

DbInstanceMgr::~DbInstanceMgr() {
  releaseSourceDatabase();
  // The children go with this instance manager's maps, which are dropped whole first. They
  // visit the database's map on their way out only where it outlives them and holds entries
  // (not while the whole database goes: it drops its map before its nodes); then they ask
  // this domain's type(), so that happens here rather than with the domain header.
  globalUniqueIdMap_.clear();
  relStringIdMap_.clear();
  DbDatabase* db = database();
  if (!db || db->globalUniqueIdMap().isEmpty()) {
    header().nodeContainer().clearAndDestroy();
    header().removedNodeContainer().clearAndDestroy();
  }
  header().clear();
}

DbNode::Type DbInstanceMgr::type() const { return instanceManager; }

RTAutoPtr<DbAction> DbInstanceMgr::createReader(DbAction& action) {
  return dbActionFromManager(&DbActionManager::createInstanceMgrReader, *this, action);
}

DbObjAspect const* DbInstanceMgr::protoAspect(DbObjAspect::Type t) const {
  if (!sourceDatabaseRef_) return nullptr;
  DbDatabase const& source = sourceDatabaseRef_->database();
  return source.aspect(t);
}

DbObjAspect* DbInstanceMgr::protoAspect(DbObjAspect::Type t) {
  if (!sourceDatabaseRef_) return nullptr;
  return sourceDatabaseRef_->database().aspect(t);
}

ApiDocumentRef const& DbInstanceMgr::sourceDatabaseDoc() const {
  if (!sourceDatabaseRef_) return noDocument();
  return sourceDatabaseRef_->database().doc();
}

RWClassicTPtrOrderedVector<DbDatabaseRef> const& DbInstanceMgr::internalDatabases() const {
  if (!sourceDatabaseRef_) return noInternalDatabases();
  return sourceDatabaseRef_->database().internalDatabases();
}

void DbInstanceMgr::reset() {
  forgetChildrenDisplayNames();
  header().clear();
}

void DbInstanceMgr::setSourceDatabase(ApiDocumentRef const& doc) {
  // The new source is opened before the old one is released: when both are the same document
  // and this instance manager is its only user, releasing first would destroy the database
  // with whatever was built or changed in it and open it again empty. When the open fails, the
  // old source stays.
  DbDatabaseRef* fresh = new DbDatabaseRef(doc, sourceMgr(), this);
  releaseSourceDatabase();
  sourceDatabaseRef_ = fresh;
}

DbDatabaseMgr& DbInstanceMgr::sourceMgr() {
  DbDatabase* db = database();
  return db ? db->databaseMgr() : DbDatabaseMgr::the();
}

DbDatabaseRef* DbInstanceMgr::takeSourceDatabaseRef() {
  DbDatabaseRef* ref = sourceDatabaseRef_;
  sourceDatabaseRef_ = nullptr;
  return ref;
}

void DbInstanceMgr::releaseSourceDatabase() {
  if (!sourceDatabaseRef_) return;
  // The copy holds the document until the release (and a possible destruction of the source
  // database) has finished.
  const ApiDocumentRef keep(sourceDatabaseDoc());
  delete takeSourceDatabaseRef();
}

void DbInstanceMgr::setData(ApiKey const& key, DbDomain* domain) {
  setDatabase(domain ? domain->database() : nullptr);
  DbNode::setData(key, domain);
}

void DbInstanceMgr::generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) {
  generateUniqueKeyInDomain(wanted, key);
  // An empty key means no key could be had; it stays empty.
  if (!key.isNull()) key.prepend(this->key());
}

void DbInstanceMgr::generateUniqueKeyInDatabase(ApiKey& key) {
  generateUniqueKeyInDatabase(ApiProtoKey::nullKey, key);
}

bool DbInstanceMgr::copySpecificData(IdxObject const& other) {
  DbDomain const* domain = dynamic_cast<DbDomain const*>(&other);
  if (!domain) return false;
  if (domain == this) return true;
  copyHeader(*domain);
  DbInstanceMgr const* instanceMgr = dynamic_cast<DbInstanceMgr const*>(domain);
  if (instanceMgr && !instanceMgr->sourceDatabaseRef_) {
    // A copy of an instance manager without a source has none either.
    releaseSourceDatabase();
    return true;
  }
  setSourceDatabase(domain->sourceDatabaseDoc());
  return true;
}

// writeIdx, readIdx and the old-library record: DbInstanceMgrOldLibrary.cpp.

void DbInstanceMgr::handlePrototypeDocumentRemoval(ApiDocumentRef const&) {}
