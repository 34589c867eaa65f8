// Saving and loading through a database's document: the document hands out the storage access
// of its main file, and the backed-up access keeps the previous good file until a complete new
// one can take its place.
#include <memory>
#include <streambuf>

#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/os/Fs.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbDocument.h"
#include "DbIo.h"
#include "DbIoJob.h"

namespace {

bool failWith(DbIoResult& result, std::string const& file, std::string const& message) {
  result.ok = false;
  result.file = file;
  result.message = message;
  return false;
}

// Passes every byte on to `target` and counts what it accepted: the size of a save is what
// the save itself wrote, not what the file system reports afterwards (another writer may have
// changed the file by then).
class CountingOutputBuffer : public std::basic_streambuf<char> {
 public:
  explicit CountingOutputBuffer(std::basic_streambuf<char>* target) : target_(target) {}
  std::uint64_t count() const { return count_; }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::streamsize written = target_->sputn(s, n);
    if (written > 0) count_ += static_cast<std::uint64_t>(written);
    return written;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const int_type r = target_->sputc(traits_type::to_char_type(c));
    if (!traits_type::eq_int_type(r, traits_type::eof())) ++count_;
    return r;
  }
  int sync() override { return target_->pubsync(); }

 private:
  std::basic_streambuf<char>* target_;  // not owned
  std::uint64_t count_ = 0;
};

// The access of `db`'s main file, or null with `result` saying why.
RTAutoPtr<DbDocAccess> mainFileAccess(DbDatabase const& db, DbIoResult& result,
                                      DbBufferAccess*& buffer) {
  buffer = nullptr;
  const std::string name = dbDocumentName(db.doc());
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

std::string parentFolder(std::string const& path) {
  const std::string::size_type slash = path.find_last_of("/\\");
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// Makes sure the folder the main file of `doc` goes into exists: a folder document's own folder
// is created (its first save), any folder above it must exist. False with `result` saying why.
bool prepareFolder(ApiDocumentRef const& doc, std::string const& name, DbIoResult& result) {
  auto const* path = dynamic_cast<DbPathDocument const*>(doc.get());
  if (!path) return true;
  RWClassicCString stored;
  path->getPath(stored);
  const std::string own = stored.std();
  const std::string above = parentFolder(own);
  if (path->isFolder()) {
    if (own.empty() || os::isDirectory(own)) return true;
    if (!above.empty() && !os::isDirectory(above)) {
      return failWith(result, name, "cannot create the folder " + own + ": the folder " + above +
                                        " above it does not exist");
    }
    if (!os::createDirectory(own)) {
      if (!os::isDirectory(own)) return failWith(result, name, "cannot create the library's folder " + own);
      return true;  // another writer made it meanwhile
    }
    // The folder's entry in the folder above must be durable too, or a power loss after the
    // save takes the whole library with it.
    const std::string holder = !above.empty() ? above : own.find_first_of("/\\") == 0 ? "/" : ".";
    if (!os::syncDirectory(holder))
      return failWith(result, name, "cannot make the library's folder durable in " + holder);
    return true;
  }
  if (!above.empty() && !os::isDirectory(above))
    return failWith(result, name, "cannot save into the folder " + above + ": it does not exist");
  return true;
}

}  // namespace

std::string dbMainFilePath(ApiDocumentRef const& doc) {
  auto const* path = dynamic_cast<DbPathDocument const*>(doc.get());
  if (!path) return std::string();
  RWClassicCString p;
  path->getPath(p);
  const std::string extension = "." + DbDocument::typeToString(ApiDocument::gmFile).std();
  return path->isFolder() ? p.std() + "/" + extension : p.std() + extension;
}

std::string dbDocumentName(ApiDocumentRef const& doc) {
  std::string main = dbMainFilePath(doc);
  if (!main.empty()) return main;
  return "document of type " + std::to_string(static_cast<int>(doc.type()));
}

bool dbSaveDatabase(DbDatabase const& db, DbSaveOptions const& options, DbIoResult& result) {
  result = DbIoResult();
  DbBufferAccess* buffer = nullptr;
  RTAutoPtr<DbDocAccess> access = mainFileAccess(db, result, buffer);
  if (!buffer) return false;
  const std::string name = dbDocumentName(db.doc());
  if (!prepareFolder(db.doc(), name, result)) return false;
  auto* backedUp = dynamic_cast<DbBackedUpExternalBufferAccess*>(buffer);
  std::basic_streambuf<char>* sb = buffer->outputBuffer();
  if (!sb) {
    // The access's own line: another saver holding the file's lock, or why the backup failed.
    return failWith(result, name, backedUp && !backedUp->errorText().empty()
                                      ? backedUp->errorText()
                                      : "cannot create the file (" + name + ".tmp)");
  }
  CountingOutputBuffer counted(sb);
  bool ok;
  {
    // Format 1 goes into the container its readers know.
    const std::uint16_t container = options.format == DbIoFileHeader::format1
                                        ? idx::format::kVersion1
                                        : idx::format::kCurrentVersion;
    IdxOFile file(&counted, name, IdxFile::portableBinary, container);
    ok = dbWriteDatabase(db, file, options, result);
    const bool closed = file.close();
    if (ok && !closed) ok = failWith(result, name, "writing failed: " + file.errorMessage());
  }
  if (!ok) {
    if (backedUp) {
      backedUp->removeFileBackup();
      // A failed write of the file itself: the file seam's own line says best what went wrong.
      if (!backedUp->errorText().empty()) result.message = "writing failed: " + backedUp->errorText();
    }
    return false;
  }
  if (backedUp && !backedUp->useFileBackup()) return failWith(result, name, backedUp->errorText());
  result.file = name;
  result.bytes = counted.count();
  return true;
}

bool dbIoLoadNested(DbDatabase& db, DbLoadOptions const& options, DbIoResult& result,
                    DbIoJob const* parent) {
  result = DbIoResult();
  DbBufferAccess* buffer = nullptr;
  RTAutoPtr<DbDocAccess> access = mainFileAccess(db, result, buffer);
  if (!buffer) return false;
  const std::string name = dbDocumentName(db.doc());
  std::basic_streambuf<char>* sb = buffer->inputBuffer();
  if (!sb) {
    const std::string main = dbMainFilePath(db.doc());
    auto const* external = dynamic_cast<DbExternalBufferAccess const*>(buffer);
    return failWith(result, name, !main.empty() && !os::fileExists(main)
                                      ? std::string("no such file")
                                  : external && !external->errorText().empty()
                                      ? external->errorText()
                                      : std::string("the file cannot be opened"));
  }
  IdxIFile file(sb, name);
  return dbIoLoadNestedFromFile(db, file, options, result, parent);
}

bool dbLoadDatabase(DbDatabase& db, DbLoadOptions const& options, DbIoResult& result) {
  return dbIoLoadNested(db, options, result, nullptr);
}

std::unique_ptr<DbDatabaseRef> dbOpenDatabase(ApiDocumentRef const& doc,
                                              DbLoadOptions const& options, DbIoResult& result,
                                              DbDatabaseMgr& mgr) {
  auto ref = std::make_unique<DbDatabaseRef>(doc, mgr, nullptr);
  if (!dbLoadDatabase(ref->database(), options, result)) return nullptr;
  return ref;
}

std::unique_ptr<DbDatabaseRef> dbOpenDatabase(ApiDocumentRef const& doc,
                                              DbLoadOptions const& options, DbIoResult& result) {
  return dbOpenDatabase(doc, options, result, DbDatabaseMgr::the());
}

std::unique_ptr<DbDatabaseRef> dbCreateDatabase(ApiDocumentRef const& doc, DbDatabaseMgr& mgr) {
  auto ref = std::make_unique<DbDatabaseRef>(doc, mgr, nullptr);
  dbResetDatabase(ref->database());
  ref->database().restoreContainsInstanceMgrs(DbDomainHeader::containsNoInstanceManagers);
  return ref;
}

std::unique_ptr<DbDatabaseRef> dbCreateDatabase(ApiDocumentRef const& doc) {
  return dbCreateDatabase(doc, DbDatabaseMgr::the());
}
