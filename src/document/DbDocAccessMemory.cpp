// The accesses that need no file of their own: named memory buffers, the buffer of an internal
// database, and the plain path strings.
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbDocument.h"
#include "DbInternalDocument.h"

// ------------------------------------------------------------------ DbInMemoryBufferAccess

DbInMemoryBufferAccess::DbInMemoryBufferAccess() : DbBufferAccess(), buffer_(nullptr) {}

DbInMemoryBufferAccess::DbInMemoryBufferAccess(DbInMemoryBufferAccess const& other) = default;

DbInMemoryBufferAccess& DbInMemoryBufferAccess::operator=(DbInMemoryBufferAccess const& other) =
    default;

DbInMemoryBufferAccess::~DbInMemoryBufferAccess() = default;

DbDocAccess::AccessType DbInMemoryBufferAccess::type() const { return inMemoryBufferAccessType; }

// The buffer is borrowed: the access holds a plain pointer, copies of the access share it, and
// destroying the access leaves it alone. It must outlive every access that points to it. A
// document of another kind clears the pointer, which makes both stream requests below return null.
void DbInMemoryBufferAccess::setData(ApiDocument const& document, RWClassicCString typeName) {
  auto const* memoryDocument = dynamic_cast<DbMemoryBufferDocument const*>(&document);
  buffer_ = memoryDocument ? memoryDocument->memBuffer(typeName) : nullptr;
}

std::basic_streambuf<char>* DbInMemoryBufferAccess::inputBuffer() {
  return buffer_ ? buffer_->resetAsInputStreamBuf() : nullptr;
}

std::basic_streambuf<char>* DbInMemoryBufferAccess::outputBuffer() {
  if (!buffer_) return nullptr;
  // Clearing comes before the buffer is handed out, so each request for output starts over instead
  // of appending to an earlier write.
  buffer_->clear();
  return buffer_;
}

// ------------------------------------------------------------------ DbInternalBufferAccess

namespace {

// The internal database of the internal document `doc` refers to, or null when `doc` is no
// internal document or its host is not set or not open.
DbInternalDatabase* internalDatabaseOf(ApiDocumentRef const& doc) {
  // A null reference needs no check of its own, because dynamic_cast of a null pointer yields
  // null.
  auto* internal = dynamic_cast<DbInternalDocument*>(doc.get());
  // The host has to be checked first: internalDatabase() requires an open host and dereferences
  // it.
  if (!internal || !internal->hostDatabase()) return nullptr;
  // This call registers the document with its host when no entry exists yet, so a mere request for
  // a stream can add one.
  return dynamic_cast<DbInternalDatabase*>(&internal->internalDatabase().database());
}

}  // namespace

DbInternalBufferAccess::DbInternalBufferAccess() : DbBufferAccess(), document_() {}

DbInternalBufferAccess::DbInternalBufferAccess(DbInternalBufferAccess const& other) = default;

DbInternalBufferAccess& DbInternalBufferAccess::operator=(DbInternalBufferAccess const& other) =
    default;

DbInternalBufferAccess::~DbInternalBufferAccess() = default;

DbDocAccess::AccessType DbInternalBufferAccess::type() const { return internalBufferAccessType; }

// Just the document is kept, not its database. Each stream request looks the database up again, so
// a host closed in the meantime gives null rather than a stale buffer.
void DbInternalBufferAccess::setData(ApiDocument const& document, RWClassicCString) {
  document_ = ApiDocumentRef(document);
}

std::basic_streambuf<char>* DbInternalBufferAccess::inputBuffer() {
  DbInternalDatabase* database = internalDatabaseOf(document_);
  return database ? database->getIStreamBuf() : nullptr;
}

std::basic_streambuf<char>* DbInternalBufferAccess::outputBuffer() {
  DbInternalDatabase* database = internalDatabaseOf(document_);
  return database ? database->getOStreamBuf() : nullptr;
}

// ------------------------------------------------------------------ DbStringAccess

DbStringAccess::DbStringAccess() : DbDocAccess(), string_(), fullPathString_(), realName_() {}

DbStringAccess::DbStringAccess(DbStringAccess const& other) = default;

DbStringAccess& DbStringAccess::operator=(DbStringAccess const& other) = default;

DbStringAccess::~DbStringAccess() = default;

DbDocAccess::AccessType DbStringAccess::type() const { return stringAccessType; }

void DbStringAccess::setData(ApiDocument const& document, RWClassicCString) {
  RWClassicCString path;
  RWClassicCString fullPath;
  // Any other kind of document leaves both strings empty, and the real name then comes out empty
  // too.
  if (auto const* pathDocument = dynamic_cast<DbPathDocument const*>(&document)) {
    pathDocument->getPath(path);
    pathDocument->getFullPath(fullPath);
  }
  setString(path);
  setFullPathString(fullPath);
  // This has to follow setFullPathString, since the name is cut from the stored full path and not
  // from the document.
  computeRealName(document);
}

void DbStringAccess::computeRealName(ApiDocument const&) {
  std::string const& full = fullPathString_.std();
  // A backslash takes precedence, and a slash counts only when the path has no backslash:
  // "a/b\c.x" and "a/c.x" both give "c.x", while "a\b/c.x" gives "b/c.x".
  std::size_t cut = full.rfind('\\');
  if (cut == std::string::npos) cut = full.rfind('/');
  // With no separator, or with nothing after the last one, the whole path is the name: for "dir\"
  // cut is 3, cut + 1 equals the size 4, and "dir\" stays as it is.
  RWClassicCString name =
      cut == std::string::npos || cut + 1 == full.size() ? fullPathString_
                                                        : RWClassicCString(full.substr(cut + 1));
  setRealName(name);
}
