/*
 * Implements a document that names a database kept inside another one, its host. It stores its own
 * name, the host's document and the host's manager, but no pointer to the host database, which is
 * looked up through the manager whenever it is needed. Setting a host, directly or through a
 * domain, also registers this document with that host. In the old format the name travels in the
 * old name record, followed by a placeholder library.
 */
#include "DbInternalDocument.h"

#include <cassert>
#include <ostream>

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDomain.h"

namespace {

// Written as the alias of each old name; reading takes back just the private name, so this text
// does not end up in name_.
const char kInternalDatabaseAlias[] = "internal_database_alias";

}  // namespace

// ------------------------------------------------------------------ DbInternalDocument

DbInternalDocument::DbInternalDocument()
    : DbDocument(), name_(), hostDoc_(), hostMgr_(nullptr) {}

DbInternalDocument::DbInternalDocument(RWClassicCString const& name)
    : DbDocument(), name_(name), hostDoc_(), hostMgr_(nullptr) {}

DbInternalDocument::DbInternalDocument(DbInternalDocument const& other) = default;

DbInternalDocument& DbInternalDocument::operator=(DbInternalDocument const& other) = default;

DbInternalDocument::~DbInternalDocument() = default;

// The host is left out although isEqual compares it. Equal documents still hash alike, and setting
// a host does not change the hash; same-named documents of different hosts merely collide.
unsigned int DbInternalDocument::hash() const { return name_.hash(RWClassicCString::ignoreCase); }

ApiDocument::DocType DbInternalDocument::type() const { return internalDocType; }

// hostDoc_ and hostMgr_ are set and cleared together. The manager is not owned and must outlive
// this document's use of it.
void DbInternalDocument::copyHostDatabase(DbDatabaseRef* host) {
  if (!host) {
    hostDoc_.reset();
    hostMgr_ = nullptr;
    return;
  }
  DbDatabase& database = host->database();
  hostDoc_ = database.doc();
  hostMgr_ = &database.databaseMgr();
}

void DbInternalDocument::setHostDatabase(DbDatabaseRef& host) {
  // The host fields come first, so that a copy made for the registration below already carries
  // them.
  copyHostDatabase(&host);
  // Shares this document when references own it already; otherwise registers a copy.
  const ApiDocumentRef self(*this);
  if (self.isNull()) return;  // no document class is registered for type 3
  host.database().registerInternalDatabase(self);
}

void DbInternalDocument::setDomainPath(DbDomain* domain, bool) {
  // Without a domain or an open database in it, the present host stays in place.
  if (!domain || !domain->database()) return;
  // A copy: setting the host may release what the domain's reference belongs to.
  const ApiDocumentRef hostDoc(domain->sourceDatabaseDoc());
  if (hostDoc.isNull()) return;
  DbDatabaseRef host(hostDoc, domain->databaseMgr(), nullptr);
  setHostDatabase(host);
}

DbDatabase* DbInternalDocument::hostDatabase() const {
  if (!hostMgr_ || hostDoc_.isNull()) return nullptr;
  // Only look: a host that is not open is not opened for the question.
  if (!hostMgr_->databaseIsExist(hostDoc_)) return nullptr;
  // The host has users, so this one more user's release never destroys it.
  DbDatabaseRef probe(hostDoc_, *hostMgr_, nullptr);
  // The pointer is borrowed: probe gives up its use on return, so the result is good only as long
  // as the host's other users remain.
  return &probe.database();
}

// Unlike internalDatabase(), this reports a missing entry as null and registers nothing.
DbDatabaseRef* DbInternalDocument::findInternalDatabase() const {
  DbDatabase* host = hostDatabase();
  if (!host) return nullptr;
  const ApiDocumentRef self(*this);
  if (self.isNull()) return nullptr;
  return host->findInternalDatabase(self);
}

DbDatabaseRef& DbInternalDocument::internalDatabase() {
  DbDatabase* host = hostDatabase();
  // The assertion disappears in builds with NDEBUG, so callers check hostDatabase() beforehand.
  assert(host && "REQUIRES: a host is set and open");
  const ApiDocumentRef self(*this);
  DbDatabaseRef* ref = host->findInternalDatabase(self);
  // On first use the entry is created by registering this document, then looked up a second time
  // to get the host's own reference.
  if (!ref) {
    host->registerInternalDatabase(self);
    ref = host->findInternalDatabase(self);
  }
  return *ref;
}

bool DbInternalDocument::isEqual(ApiDocument const& other) const {
  auto const* internal = dynamic_cast<DbInternalDocument const*>(&other);
  if (!internal || name_ != internal->name_) return false;
  if (hostMgr_ != internal->hostMgr_) return false;
  // A document has at most one database in its manager: equal host documents under one manager
  // are the same counted host database.
  return !hostMgr_ || hostDoc_ == internal->hostDoc_;
}

void DbInternalDocument::copyDoc(ApiDocument const& other) {
  auto const* internal = dynamic_cast<DbInternalDocument const*>(&other);
  // A document of another kind, or this one itself, changes nothing. Copying takes over the host
  // fields without registering with the host.
  if (!internal || internal == this) return;
  name_ = internal->name_;
  hostDoc_ = internal->hostDoc_;
  hostMgr_ = internal->hostMgr_;
}

std::basic_ostream<char>& DbInternalDocument::print(std::basic_ostream<char>& out) const {
  return out << name_;
}

IdxOFile& DbInternalDocument::writeOldName(IdxOFile& file) const {
  const DbOldName oldName(DbOldAlias(RWClassicCString(kInternalDatabaseAlias)), name_);
  return file << oldName;
}

IdxOFile& DbInternalDocument::writeOldLibrary(IdxOFile& file) const {
  const DbInternalDummyLibrary library;
  return file << library;
}

IdxIFile& DbInternalDocument::readOldLibrary(DbOldName const& oldName, IdxIFile& file) {
  // The name comes from the old name the caller passes in; the library is read just to move the
  // file past it. The record holds no host, so the host fields keep their values.
  name_ = oldName.privateName();
  DbInternalDummyLibrary library;
  return file >> library;
}

// ------------------------------------------------------------ DbInternalDummyLibrary

DbInternalDummyLibrary::DbInternalDummyLibrary() : IdxObject(), oldName_() {}

DbInternalDummyLibrary::~DbInternalDummyLibrary() = default;

// Writing and reading handle the same single old name, which is empty in a newly made library.
IdxOFile& DbInternalDummyLibrary::writeIdx(IdxOFile& file) const { return file << oldName_; }

IdxIFile& DbInternalDummyLibrary::readIdx(IdxIFile& file) { return file >> oldName_; }
