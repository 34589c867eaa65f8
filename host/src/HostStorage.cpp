// Saving and loading through a database's document: the document hands out the storage access
// of its main file, and the backed-up access keeps the previous good file until a complete new
// one can take its place.
#include <memory>

#include <idx/IdxIFile.h>
#include <idx/IdxOFile.h>
#include <os/File.h>
#include <os/Fs.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbDocument.h"
#include "HostIoInternal.h"
#include "host/HostDocuments.h"
#include "host/HostIds.h"
#include "host/HostIo.h"

namespace {

bool failWith(HostIoResult& result, std::string const& file, std::string const& message) {
  result.ok = false;
  result.file = file;
  result.message = message;
  return false;
}

// The size on disk of a host document's main file; 0 when it has none.
std::uint64_t fileSize(std::string const& path) {
  if (path.empty()) return 0;
  std::unique_ptr<os::File> f = os::File::open(path, os::File::kRead);
  std::int64_t n = f ? f->size() : -1;
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

// The access of `db`'s main file, or null with `result` saying why.
RTAutoPtr<DbDocAccess> mainFileAccess(DbDatabase const& db, HostIoResult& result,
                                      DbBufferAccess*& buffer) {
  buffer = nullptr;
  const std::string name = hostDocumentName(db.doc());
  auto* doc = dynamic_cast<DbDocument*>(db.doc().get());
  if (!doc) {
    failWith(result, name, "the database's document keeps no files");
    return RTAutoPtr<DbDocAccess>();
  }
  RTAutoPtr<DbDocAccess> access = doc->docAccess(ApiDocument::gmFile);
  buffer = dynamic_cast<DbBufferAccess*>(access.get());
  if (!buffer) failWith(result, name, "no storage access serves the document's main file");
  return access;
}

}  // namespace

bool hostSave(DbDatabase const& db, HostSaveOptions const& options, HostIoResult& result) {
  result = HostIoResult();
  DbBufferAccess* buffer = nullptr;
  RTAutoPtr<DbDocAccess> access = mainFileAccess(db, result, buffer);
  if (!buffer) return false;
  const std::string name = hostDocumentName(db.doc());
  // A library's files live in its folder, which its first save makes. The folder's entry in
  // its parent must be durable too, or a power loss takes the whole library with it.
  auto const* folder = dynamic_cast<HostLibraryDocument const*>(db.doc().get());
  if (folder && !os::isDirectory(folder->path())) {
    if (!os::createDirectory(folder->path()))
      return failWith(result, name, "cannot create the library's folder " + folder->path());
    const std::size_t cut = folder->path().find_last_of("/\\");
    const std::string parent = cut == std::string::npos ? "." : folder->path().substr(0, cut);
    if (!os::syncDirectory(parent.empty() ? "/" : parent))
      return failWith(result, name, "cannot make the library's folder durable in " + parent);
  }
  std::basic_streambuf<char>* sb = buffer->outputBuffer();
  if (!sb) return failWith(result, name, "cannot create the file (" + name + ".tmp)");
  auto* backedUp = dynamic_cast<DbBackedUpExternalBufferAccess*>(buffer);
  bool ok;
  {
    IdxOFile file(sb, IdxFile::portableBinary, name);
    ok = hostWriteDatabase(db, file, options, result);
    const bool closed = file.close();
    if (ok && !closed) ok = failWith(result, name, "writing failed: " + file.errorMessage());
  }
  if (!ok) {
    if (backedUp) backedUp->removeFileBackup();
    return false;
  }
  if (backedUp && !backedUp->useFileBackup()) {
    return failWith(result, name,
                    "the new file could not be made durable in the place of the old one");
  }
  result.file = name;
  result.bytes = fileSize(hostMainFilePath(db.doc()));
  return true;
}

bool hostLoadNested(DbDatabase& db, HostLoadOptions const& options, HostIoResult& result,
                    HostIoContext const* parent) {
  result = HostIoResult();
  DbBufferAccess* buffer = nullptr;
  RTAutoPtr<DbDocAccess> access = mainFileAccess(db, result, buffer);
  if (!buffer) return false;
  const std::string name = hostDocumentName(db.doc());
  std::basic_streambuf<char>* sb = buffer->inputBuffer();
  if (!sb) {
    const std::string main = hostMainFilePath(db.doc());
    return failWith(result, name, !main.empty() && !os::fileExists(main)
                                      ? std::string("no such file")
                                      : std::string("the file cannot be opened"));
  }
  IdxIFile file(sb, name);
  const bool ok = hostLoadNestedFromFile(db, file, options, result, parent);
  result.bytes = fileSize(hostMainFilePath(db.doc()));
  return ok;
}

bool hostLoad(DbDatabase& db, HostLoadOptions const& options, HostIoResult& result) {
  return hostLoadNested(db, options, result, nullptr);
}

std::unique_ptr<DbDatabaseRef> hostOpen(ApiDocumentRef const& doc, HostLoadOptions const& options,
                                        HostIoResult& result) {
  auto ref = std::make_unique<DbDatabaseRef>(doc, DbDatabaseMgr::the(), nullptr);
  if (!hostLoad(ref->database(), options, result)) return nullptr;
  return ref;
}

std::unique_ptr<DbDatabaseRef> hostCreate(ApiDocumentRef const& doc) {
  auto ref = std::make_unique<DbDatabaseRef>(doc, DbDatabaseMgr::the(), nullptr);
  hostResetDatabase(ref->database());
  hostSetContainsInstMgrs(ref->database(), DbDomainHeader::containsNoInstanceManagers);
  return ref;
}
