// DbDocument and its kinds: the null document, path and stream documents (completed by the
// host), and the memory-buffer documents whose files live in a DbIdxBufList.
//
// Virtual slot order is part of the interface: 0-17 as ApiDocument, then DbDocument's 18-23,
// DbPathDocument's 24-26 and DbIStreamDocument's 27-30, in the order declared below.
#ifndef MODELDB_DBDOCUMENT_H
#define MODELDB_DBDOCUMENT_H

#include <iosfwd>

#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbExport.h"

class DbDocAccess;
class DbDomain;
class DbIdxBufList;
class DbOldName;
class IdxBuf;
class IdxIFile;
class IdxOFile;
struct IStream;
namespace ATL {
template <class T>
class CComPtr;
}

class DbDocument;

class DB_EXPORT DbDocument : public ApiDocument {
 public:
  DbDocument();
  DbDocument(DbDocument const& other);
  DbDocument& operator=(DbDocument const& other);
  ~DbDocument() override;

  // The name of a file type: the extension of its file in a document's folder and the key of
  // its buffer in a buffer list. Empty for a type without a name.
  static RWClassicCString typeToString(ApiDocument::FileType fileType);

  // A new storage access for this document's file of `fileType`, filled in for this document;
  // empty when no access is registered for this document type and file type. The caller owns
  // the result.
  RTAutoPtr<DbDocAccess> docAccess(ApiDocument::FileType fileType);

  // Slot 18: this document's old-library data. Default: one empty string. Returns `file`.
  virtual IdxOFile& writeOldLibrary(IdxOFile& file) const;
  // Slot 19: reads what slot 18 wrote; `oldName` is the old name read before it. Default: reads
  // and discards one string. Returns `file` (failed when the data is missing or malformed).
  virtual IdxIFile& readOldLibrary(DbOldName const& oldName, IdxIFile& file);
  // Slot 20: this document's old name, as one DbOldName. Default: empty name and alias.
  virtual IdxOFile& writeOldName(IdxOFile& file) const;
  // Slot 21: places the document under `domain` (not owned, may be null) after its record was
  // read. Default: nothing.
  virtual void setDomainPath(DbDomain* domain, bool flag);
  // Slot 22: the name to show for the document. Default: the empty string.
  virtual void displayName(RWClassicCString& name) const;

  friend DB_EXPORT std::ostream& operator<<(std::ostream& out, DbDocument const& doc);

 private:
  // Slot 23. Default: "DbDocument::print not implemented for the document of type:" followed
  // by type() in decimal and ".". Returns `out`.
  virtual std::basic_ostream<char>& print(std::basic_ostream<char>& out) const;
};

// (Declared after the class: on Windows the friend declaration must be the first to carry the
// export attribute.)
// Writes the document's print() text. Returns `out`.
DB_EXPORT std::ostream& operator<<(std::ostream& out, DbDocument const& doc);

// The document of a database that belongs to no file. Type 4; all null documents are equal.
class DB_EXPORT DbNullDocument : public DbDocument {
 public:
  DbNullDocument();
  ~DbNullDocument() override;

  // Slot 8: the hash of the empty string.
  unsigned int hash() const override;
  DocType type() const override;

 protected:
  // Slot 16: always true.
  bool isEqual(ApiDocument const& other) const override;
  // Slot 17: nothing to copy.
  void copyDoc(ApiDocument const& other) override;

 private:
  // Slot 23: "DbNullDocument".
  std::basic_ostream<char>& print(std::basic_ostream<char>& out) const override;
};

// The base of the host's documents that live at a path. Abstract: the host supplies the type,
// the path, equality and copying.
class DB_EXPORT DbPathDocument : public DbDocument {
 public:
  // Not temporary.
  DbPathDocument();
  ~DbPathDocument() override;

  // Slot 8: the hash of getPath, ignoring letter case.
  unsigned int hash() const override;
  bool hasFilePath() const override;
  // Slot 22: the file-name part of getPath (after its last '/' or '\').
  void displayName(RWClassicCString& name) const override;

  // Slot 24: the document's path.
  virtual void getPath(RWClassicCString& path) const = 0;
  // Slot 25: the document's full path string.
  virtual void getFullPath(RWClassicCString& fullPath) const = 0;
  // Slot 26: whether the path names a folder whose files lie inside it.
  virtual bool isFolder() const = 0;

  bool isTemporary() const { return temporary_; }

 protected:
  // Marks the document as temporary, for good.
  void changeToTmpDocument() { temporary_ = true; }

 private:
  // Slot 23: getPath.
  std::basic_ostream<char>& print(std::basic_ostream<char>& out) const override;

  bool temporary_;
};

// The base of the host's documents whose content may come from a COM stream. Abstract: the
// host supplies slots 28 and 29 and those of DbPathDocument.
class DB_EXPORT DbIStreamDocument : public DbPathDocument {
 public:
  DbIStreamDocument();
  ~DbIStreamDocument() override;

  // Slot 27: the stream holding the document's content; null when there is none.
  virtual ATL::CComPtr<IStream> computeIStream();
  // Slot 28: whether the document's content must come from a stream.
  virtual bool shouldHaveIStream() const = 0;
  // Slot 29: whether the document's content may come from a stream.
  virtual bool mightHaveIStream() const = 0;
  // Slot 30: forgets cached stream data. True.
  virtual bool clearCachedData();
};

// A document whose files are the named buffers of a buffer list it refers to (not owned: the
// list must outlive every use of the document's files). A document made by the factory has no
// list: it hashes to 0, equals the other documents without a list, and has no buffers.
class DB_EXPORT DbMemoryBufferDocument : public DbDocument {
 public:
  explicit DbMemoryBufferDocument(DbIdxBufList* bufferList);
  ~DbMemoryBufferDocument() override;

  // Slot 8: the list's address, as an unsigned int.
  unsigned int hash() const override;

  // The buffer list (not owned), or null.
  DbIdxBufList* bufferList() const { return bufferList_; }

 protected:
  // No buffer list.
  DbMemoryBufferDocument();
  // Slot 16: whether `other` is a memory-buffer document over the same list.
  bool isEqual(ApiDocument const& other) const override;
  // Slot 17: takes `other`'s list (when `other` is a memory-buffer document).
  void copyDoc(ApiDocument const& other) override;

 private:
  friend class DbInMemoryBufferAccess;
  // Test-only access to memBuffer (tests/support).
  friend struct DbDocumentTestPeer;

  // The buffer of `name` in the list, created when missing (owned by the list); null when the
  // document has no list.
  IdxBuf* memBuffer(RWClassicCString const& name) const;

  DbIdxBufList* bufferList_;  // not owned
};

// A document held wholly in memory. Type 6.
class DB_EXPORT DbInMemoryDocument : public DbMemoryBufferDocument {
 public:
  // No buffer list (the factory's form).
  DbInMemoryDocument();
  explicit DbInMemoryDocument(DbIdxBufList* bufferList);
  ~DbInMemoryDocument() override;

  DocType type() const override;
};

// The in-memory document of an enhanced united representation. Type 13.
class DB_EXPORT DbEnhancedUnitedRepDocument : public DbMemoryBufferDocument {
 public:
  // No buffer list (the factory's form).
  DbEnhancedUnitedRepDocument();
  explicit DbEnhancedUnitedRepDocument(DbIdxBufList* bufferList);
  ~DbEnhancedUnitedRepDocument() override;

  DocType type() const override;
};

#endif  // MODELDB_DBDOCUMENT_H
