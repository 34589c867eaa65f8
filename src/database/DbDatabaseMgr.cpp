#include "DbDatabaseMgr.h"

#include <atomic>
#include <memory>

#include <modeldb/platform/api/ApiId.h>
#include <modeldb/platform/api/ApiKey.h>

#include "DbDatabase.h"
#include "DbDatabaseDocumentModeler.h"
#include "DbInstanceMgr.h"
#include "DbNode.h"

namespace {

constexpr std::size_t kMapBuckets = 64;

unsigned hashDocument(ApiDocumentRef const& doc) { return doc.hash(); }
unsigned hashDatabaseId(ApiDatabaseId const& id) { return id.hash(); }

bool isInternalDocument(ApiDocumentRef const& doc) {
  return doc.type() == ApiDocument::internalDocType;
}

// Before a database is created, a map with more entries than buckets doubles its buckets.
template <class Map>
void growIfCrowded(Map& map) {
  if (map.entries() > map.buckets()) map.resize(2 * map.buckets());
}

}  // namespace

// ------------------------------------------------------------------ DbDatabaseRefCount

DbDatabaseRefCount::DbDatabaseRefCount(ApiDocumentRef const& doc, DbDatabaseMgr& mgr)
    : database_(nullptr), refCount_(1) {
  if (isInternalDocument(doc))
    database_ = new DbInternalDatabase(doc, mgr);
  else
    database_ = new DbExternalDatabase(doc, mgr);
}

DbDatabaseRefCount::~DbDatabaseRefCount() { destroyDatabase(); }

void DbDatabaseRefCount::destroyDatabase() {
  DbDatabase* db = database_;
  database_ = nullptr;
  delete db;
}

// ------------------------------------------------------------------ DbDatabaseRef

DbDatabaseRef::DbDatabaseRef(ApiDocumentRef const& doc, DbDatabaseMgr& mgr,
                             DbInstanceMgr* instanceMgr)
    : refCount_(&mgr.get(doc)) {
  if (!instanceMgr) return;
  try {
    refCount_->database().addInstance(this, instanceMgr);
  } catch (...) {
    // No reference comes to be: the user taken above must be given back, or the database
    // would stay open for good. The exception itself passes on.
    mgr.removeDb(*refCount_);
    throw;
  }
}

DbDatabaseRef::~DbDatabaseRef() {
  if (refCount_->isDetached()) {
    // clear() destroyed the database while this reference still held it: only the counted
    // object is left, and the last of its users frees it.
    if (refCount_->decRefCount() <= 0) delete refCount_;
    return;
  }
  DbDatabase& db = refCount_->database();
  db.removeInstance(this);
  db.databaseMgr().removeDb(*refCount_);
}

// ------------------------------------------------------------------ DbDatabaseMgr

DbDatabaseMgr& DbDatabaseMgr::the() {
  // A function-local static: its one-time construction is safe against concurrent first calls.
  static DbDatabaseMgr manager;
  return manager;
}

DbDatabaseMgr::DbDatabaseMgr() : DbDatabaseMgr(1) {}

DbDatabaseMgr::DbDatabaseMgr(int firstId)
    : documentIds_(&hashDocument, kMapBuckets),
      databases_(&hashDatabaseId, kMapBuckets),
      nextDatabaseId_(firstId),
      modeler_(new DbDatabaseDocumentModeler()),
      rootDatabaseRef_(nullptr) {
  modeler_->databaseMgr_ = this;
}

DbDatabaseMgr::FreshPtr DbDatabaseMgr::createFresh() {
  // Ranges 1..127 of 2^24 ids each; the process-wide manager counts from 1 in range 0.
  static std::atomic<unsigned> made{0};
  const unsigned range = made.fetch_add(1) % 127 + 1;
  return FreshPtr(new DbDatabaseMgr(static_cast<int>(range << 24) + 1));
}

void DbDatabaseMgr::FreshDeleter::operator()(DbDatabaseMgr* mgr) const {
  if (!mgr) return;
  mgr->resetRootDatabaseRef();
  mgr->clear();
  delete mgr;
}

DbDatabaseMgr::~DbDatabaseMgr() {
  documentIds_.clear();
  delete modeler_;
  modeler_ = nullptr;
  // The counted databases are left alone: a host that wants them destroyed clears first.
  databases_.clear();
}

DbDatabaseRefCount& DbDatabaseMgr::get(ApiDocumentRef const& doc) {
  ApiDatabaseId* id = documentIds_.lookup(doc);
  if (id) {
    if (DbDatabaseRefCount* const* counted = databases_.lookup(*id)) {
      (*counted)->incRefCount();
      return **counted;
    }
  }
  return *createNewDatabase(doc, id);
}

DbDatabaseRefCount* DbDatabaseMgr::createNewDatabase(ApiDocumentRef const& doc,
                                                     ApiDatabaseId* id) {
  growIfCrowded(documentIds_);
  growIfCrowded(databases_);
  // The id is copied before anything can change the map that holds it.
  ApiDatabaseId newId;
  if (id) newId = *id;
  std::unique_ptr<DbDatabaseRefCount> counted(new DbDatabaseRefCount(doc, *this));
  if (!id) {
    newId = ApiDatabaseId(nextDatabaseId_++);
    documentIds_.insertKeyAndValue(doc, newId);
  }
  counted->database().databaseId_ = newId;
  // Until the registration has succeeded the counted database is this function's: when the
  // map cannot grow (out of memory) it is destroyed again and the exception passes on. A
  // remembered id stays, as it does for every document once closed.
  databases_.insertKeyAndValue(newId, counted.get());
  return counted.release();
}

bool DbDatabaseMgr::removeDb(DbDatabaseRefCount& counted) {
  if (counted.isDetached()) {
    if (counted.decRefCount() <= 0) delete &counted;
    return false;
  }
  const ApiDatabaseId id = counted.database().databaseId();
  if (counted.decRefCount() > 0) return false;
  if (isInternalDocument(counted.database().doc())) documentIds_.remove(counted.database().doc());
  // Only a counted database the manager made (and so registered) is the manager's to free.
  DbDatabaseRefCount* const* registered = databases_.lookup(id);
  if (registered && *registered == &counted) {
    databases_.remove(id);
    delete &counted;
  }
  return false;
}

bool DbDatabaseMgr::databaseIsExist(ApiDocumentRef const& doc) {
  const ApiDatabaseId* id = documentIds_.lookup(doc);
  return id && databases_.contains(*id);
}

DbDatabase* DbDatabaseMgr::getDatabase(ApiDatabaseId const& id) {
  DbDatabaseRefCount* const* counted = databases_.lookup(id);
  return counted ? &(*counted)->database() : nullptr;
}

bool DbDatabaseMgr::getAllDatabases(RWClassicTValOrderedVector<DbDatabase*>& out) {
  out.clear();
  databases_.forEach(
      [&out](ApiDatabaseId const&, DbDatabaseRefCount* const& counted) {
        out.append(&counted->database());
      });
  return true;
}

void DbDatabaseMgr::releaseCrossReferences() {
  // Collect first, release afterwards: a release may destroy a database (and its nodes), which
  // changes the maps and instance maps being walked.
  RWClassicTPtrOrderedVector<DbDatabaseRef> held;
  databases_.forEach([&held](ApiDatabaseId const&, DbDatabaseRefCount* const& counted) {
    DbDatabase& db = counted->database();
    db.takeInternalDatabases(held);
    db.instances_.forEach([&held](DbDatabaseRef* const&, DbInstanceMgr*& instanceMgr) {
      if (!instanceMgr) return;
      if (DbDatabaseRef* source = instanceMgr->takeSourceDatabaseRef()) held.append(source);
    });
  });
  for (std::size_t i = 0; i < held.entries(); ++i) delete held(i);
  held.clear();
}

void DbDatabaseMgr::clear() {
  documentIds_.clear();
  releaseCrossReferences();

  // Every database except the internal ones first, then whatever is left.
  RWClassicTValOrderedVector<ApiDatabaseId> ids;
  databases_.forEach([&ids](ApiDatabaseId const& id, DbDatabaseRefCount* const& counted) {
    if (counted->database().type() != DbNode::internalDatabase) ids.append(id);
  });
  const auto destroy = [this](ApiDatabaseId const& id) {
    DbDatabaseRefCount* counted = nullptr;
    if (!databases_.remove(id, counted) || !counted) return;
    // The database goes now, whatever its count. The counted object stays while references
    // outside still hold it, and is freed by the last of them. The extra user keeps it alive
    // while the database's destruction releases references to it (an internal document's
    // host reference, for one).
    counted->incRefCount();
    counted->destroyDatabase();
    if (counted->decRefCount() <= 0) delete counted;
  };
  for (std::size_t i = 0; i < ids.entries(); ++i) destroy(ids(i));
  ids.clear();
  databases_.forEach(
      [&ids](ApiDatabaseId const& id, DbDatabaseRefCount* const&) { ids.append(id); });
  for (std::size_t i = 0; i < ids.entries(); ++i) destroy(ids(i));
  databases_.clear();
}

DbDatabase& DbDatabaseMgr::rootDatabase() { return rootDatabaseRef_->database(); }

DbDatabase const& DbDatabaseMgr::rootDatabase() const { return rootDatabaseRef_->database(); }

void DbDatabaseMgr::setRootDatabaseRef(DbDatabaseRef* ref) {
  DbDatabaseDocumentModeler* fresh = new DbDatabaseDocumentModeler();
  fresh->databaseMgr_ = this;
  delete modeler_;
  modeler_ = fresh;
  if (ref == rootDatabaseRef_) return;
  DbDatabaseRef* previous = rootDatabaseRef_;
  rootDatabaseRef_ = ref;
  delete previous;
}

void DbDatabaseMgr::resetRootDatabaseRef() {
  DbDatabaseRef* previous = rootDatabaseRef_;
  rootDatabaseRef_ = nullptr;
  delete previous;
}

// ------------------------------------------------------------------ free functions

DbNode* dbNodeNonConstFromApiId(DbDatabaseMgr& mgr, ApiId const& id) {
  DbDatabase* db = mgr.getDatabase(id.getDatabaseId());
  if (!db) return nullptr;
  ApiKey const& key = id.getKey();
  if (key.isNull()) return db;
  return db->databaseKeyToNode(key);
}

DbNode* dbNodeNonConstFromApiId(ApiId const& id) {
  return dbNodeNonConstFromApiId(DbDatabaseMgr::the(), id);
}
