#include "DbDatabase.h"

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include <cstdint>
#include <ios>

#include "DbAction.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "node/DbActionDispatch.h"

namespace {

constexpr std::size_t kInternalDatabasesCapacity = 2;
constexpr std::size_t kInstanceBuckets = 5;

// A reference's identity is its address.
unsigned hashReference(DbDatabaseRef* const& ref) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(ref));
}

void destroyAll(RWClassicTPtrOrderedVector<DbDatabaseRef>& refs) {
  // Each destruction may destroy an internal database, whose destruction never reaches back
  // into this vector: every reference leaves it before it is released. This runs in
  // destructors, so it allocates nothing (a failed allocation here would end the process).
  while (!refs.isEmpty()) delete refs.removeFirst();
}

}  // namespace

// ------------------------------------------------------------------ DbDatabase

DbDatabase::DbDatabase(ApiDocumentRef const& doc, DbDatabaseMgr& mgr)
    : DbDomain(),
      doc_(doc),
      docVersion_(),
      databaseMgr_(mgr),
      internalDatabases_(kInternalDatabasesCapacity),
      databaseId_(),
      displayNamesMap_(),
      globalUniqueIdMap_(),
      instances_(&hashReference, kInstanceBuckets),
      loaded_(false) {
  DbNode::setData(ApiKey(), this);
  setDatabase(this);
}

DbDatabase::~DbDatabase() {
  // Normally destroyContents() has run already. The nodes are not destroyed here when it has
  // not: they would ask this database's type(), which no longer exists; the domain header
  // destroys them without visiting the maps.
  destroyAll(internalDatabases_);
  instances_.clear();
}

void DbDatabase::destroyContents() {
  destroyAll(internalDatabases_);
  instances_.clear();
  // Every node goes: the identifier map is dropped whole first, so that no node leaves it
  // on its own.
  globalUniqueIdMap_.clear();
  header().nodeContainer().clearAndDestroy();
  header().removedNodeContainer().clearAndDestroy();
  header().clear();
}

DbDatabaseMgr const& DbDatabase::databaseMgr() const { return databaseMgr_; }

DbDatabaseMgr& DbDatabase::databaseMgr() { return databaseMgr_; }

bool DbDatabase::isPrototypeNode(DbDomain const&) const { return true; }

RTAutoPtr<DbAction> DbDatabase::createWriter(DbAction& action) const {
  return dbActionFromManager(&DbActionManager::createDatabaseWriter, *this, action);
}

ApiDocumentRef const& DbDatabase::sourceDatabaseDoc() const { return doc_; }

RWClassicTPtrOrderedVector<DbDatabaseRef> const& DbDatabase::internalDatabases() const {
  return internalDatabases_;
}

void DbDatabase::reset() {
  forgetChildrenDisplayNames();
  header().clear();
  removeAllInternalDatabases();
  loaded_ = false;
}

void DbDatabase::setDocVersion(DbDatabaseVersion const& version) {
  if (&version != &docVersion_) docVersion_ = version;
}

void DbDatabase::registerInternalDatabase(ApiDocumentRef const& doc) {
  if (findInternalDatabase(doc)) return;
  internalDatabases_.append(new DbDatabaseRef(doc, databaseMgr_, nullptr));
}

DbDatabaseRef* DbDatabase::findInternalDatabase(ApiDocumentRef const& doc) {
  DbDatabaseRef probe(doc, databaseMgr_, nullptr);
  return internalDatabases_.find(&probe);
}

bool DbDatabase::removeInternalDatabase(ApiDocumentRef const& doc) {
  DbDatabaseRef probe(doc, databaseMgr_, nullptr);
  DbDatabaseRef* stored = internalDatabases_.remove(&probe);
  // The probe goes last: its release destroys the internal database when the stored
  // reference was its only other user.
  delete stored;
  return stored != nullptr;
}

void DbDatabase::removeAllInternalDatabases() { destroyAll(internalDatabases_); }

void DbDatabase::takeInternalDatabases(RWClassicTPtrOrderedVector<DbDatabaseRef>& out) {
  for (std::size_t i = 0; i < internalDatabases_.entries(); ++i) out.append(internalDatabases_(i));
  internalDatabases_.clear();
}

void DbDatabase::getAllInstances(RWClassicTValOrderedVector<DbInstanceMgr*>& out) {
  instances_.forEach([&out](DbDatabaseRef* const&, DbInstanceMgr* const& instanceMgr) {
    if (instanceMgr) out.append(instanceMgr);
  });
}

void DbDatabase::addInstance(DbDatabaseRef* ref, DbInstanceMgr* instanceMgr) {
  instances_.insertKeyAndValue(ref, instanceMgr);
}

void DbDatabase::removeInstance(DbDatabaseRef* ref) { instances_.remove(ref); }

void DbDatabase::generateUniqueKeyInDatabase(ApiProtoKey const& wanted, ApiKey& key) {
  generateUniqueKeyInDomain(wanted, key);
}

void DbDatabase::generateUniqueKeyInDatabase(ApiKey& key) {
  generateUniqueKeyInDatabase(ApiProtoKey::nullKey, key);
}

// ------------------------------------------------------------------ DbExternalDatabase

DbExternalDatabase::DbExternalDatabase(ApiDocumentRef const& doc, DbDatabaseMgr& mgr)
    : DbDatabase(doc, mgr) {}

DbExternalDatabase::~DbExternalDatabase() { destroyContents(); }

DbNode::Type DbExternalDatabase::type() const { return externalDatabase; }

// ------------------------------------------------------------------ DbInternalDatabase

namespace {
constexpr std::size_t kInternalBufferSize = 64;
}

DbInternalDatabase::DbInternalDatabase(ApiDocumentRef const& doc, DbDatabaseMgr& mgr)
    : DbDatabase(doc, mgr), buffer_(kInternalBufferSize) {}

DbInternalDatabase::~DbInternalDatabase() { destroyContents(); }

DbNode::Type DbInternalDatabase::type() const { return internalDatabase; }

IdxOFile& DbInternalDatabase::writeIdx(IdxOFile& file) const {
  file << buffer_;
  return file;
}

IdxIFile& DbInternalDatabase::readIdx(IdxIFile& file) {
  buffer_.clear();
  file >> buffer_;
  buffer_.pubseekoff(0, std::ios_base::end, std::ios_base::out);
  return file;
}

void DbInternalDatabase::getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>&) {}

std::basic_streambuf<char>* DbInternalDatabase::getIStreamBuf() {
  return buffer_.resetAsInputStreamBuf();
}

std::basic_streambuf<char>* DbInternalDatabase::getOStreamBuf() {
  return buffer_.resetAsOutputStreamBuf();
}
