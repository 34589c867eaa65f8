// DbInternalDocument: a document stored inside another database, its host, as the buffer of an
// internal database. DbInternalDummyLibrary: the placeholder library record of such a document.
#ifndef MODELDB_DBINTERNALDOCUMENT_H
#define MODELDB_DBINTERNALDOCUMENT_H

#include <iosfwd>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbDocument.h"
#include "DbExport.h"
#include "DbOldLibrary.h"

class DbDatabase;
class DbDatabaseMgr;
class DbDatabaseRef;
class DbDomain;
class IdxIFile;
class IdxOFile;

// Type 3. Named within its host; two internal documents are equal when they have the same host
// and the same name (exactly).
//
// The link to the host does not keep the host alive: the host's internal-database list keeps
// this document's database (and so this document) alive, so a counted reference back to the
// host would form a cycle that no release from outside could break. The document keeps the
// host's document and manager instead and finds the host database when it needs it.
class DB_EXPORT DbInternalDocument : public DbDocument {
 public:
  // An empty name and no host.
  DbInternalDocument();
  explicit DbInternalDocument(RWClassicCString const& name);
  // Copies share the link to the same host.
  DbInternalDocument(DbInternalDocument const& other);
  DbInternalDocument& operator=(DbInternalDocument const& other);
  ~DbInternalDocument() override;

  // Slot 8: the hash of the name, ignoring letter case.
  unsigned int hash() const override;
  DocType type() const override;
  // Slot 18: one DbInternalDummyLibrary.
  IdxOFile& writeOldLibrary(IdxOFile& file) const override;
  // Slot 19: takes the name from `oldName`'s private name, then reads and discards one
  // DbInternalDummyLibrary.
  IdxIFile& readOldLibrary(DbOldName const& oldName, IdxIFile& file) override;
  // Slot 20: one DbOldName with the alias "internal_database_alias" and the name as private
  // name.
  IdxOFile& writeOldName(IdxOFile& file) const override;
  // Slot 21: makes the database of `domain`'s sourceDatabaseDoc() the host (setHostDatabase).
  // Nothing happens for a null domain or a domain without a source document. `flag` is unused.
  void setDomainPath(DbDomain* domain, bool flag) override;

  RWClassicCString const& name() const { return name_; }

  // Makes `host`'s database this document's host and registers this document there as an
  // internal database (its database is created when it has none yet). Setting the same host
  // again changes nothing.
  void setHostDatabase(DbDatabaseRef& host);
  // Whether a host is set.
  bool hasHostDatabase() const { return hostMgr_ != nullptr; }
  // The host database while it is open (owned by its manager), or null.
  DbDatabase* hostDatabase() const;
  // The host's reference to this document's database (owned by the host), or null when no host
  // is set, the host is not open, or it holds no internal database of this document.
  DbDatabaseRef* findInternalDatabase() const;
  // The host's reference to this document's database (owned by the host). When the host holds
  // none (it was removed from the host), this document is registered there again first.
  // REQUIRES: a host is set and open (hostDatabase() is not null).
  DbDatabaseRef& internalDatabase();

 protected:
  // Slot 16: the same host (the same counted database, or both without a host) and the same
  // name, compared exactly.
  bool isEqual(ApiDocument const& other) const override;
  // Slot 17: takes `other`'s name and host (when `other` is an internal document).
  void copyDoc(ApiDocument const& other) override;

 private:
  // Slot 23: the name.
  std::basic_ostream<char>& print(std::basic_ostream<char>& out) const override;

  // Takes `host`'s database (its document and manager) as the host; null clears the host.
  void copyHostDatabase(DbDatabaseRef* host);

  RWClassicCString name_;
  // The host's document and its manager (not owned); both empty until a host is set.
  ApiDocumentRef hostDoc_;
  DbDatabaseMgr* hostMgr_;
};

// The placeholder library record of an internal document: an empty DbOldName, handed to the
// file as one indexed object.
class DB_EXPORT DbInternalDummyLibrary : public IdxObject {
 public:
  DbInternalDummyLibrary();
  ~DbInternalDummyLibrary() override;

  // Slot 2: the DbOldName as one indexed object.
  IdxOFile& writeIdx(IdxOFile& file) const override;
  // Slot 3: reads the DbOldName back. On a failed read the file is failed.
  IdxIFile& readIdx(IdxIFile& file) override;

  DbOldName const& oldName() const { return oldName_; }

 private:
  DbOldName oldName_;
};

#endif  // MODELDB_DBINTERNALDOCUMENT_H
