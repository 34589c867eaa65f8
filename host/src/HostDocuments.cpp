/*
 * Ties documents to the paths of their main files, in both directions. A model's path is its file
 * without the extension; a library's path is a folder whose main file is named by the extension
 * alone. On writing, the main file's path is turned into a stored form that depends on the
 * referring file; on reading, takeStoredPath keeps that form and resolves it against the referring
 * file again. The helpers at the end build documents from file names and name documents in
 * messages.
 */
#include "host/HostDocuments.h"

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include "DbIo.h"
#include "DbOldLibrary.h"

namespace {

const std::string kMainExtension = "." + DbDocument::typeToString(ApiDocument::gmFile).std();

bool endsWith(std::string const& s, std::string const& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// ------------------------------------------------------------------------ HostPathDocument

void HostPathDocument::getPath(RWClassicCString& path) const { path = path_; }

void HostPathDocument::getFullPath(RWClassicCString& fullPath) const { fullPath = path_; }

std::string HostPathDocument::mainFilePath() const {
  // With the extension ".gm", the folder "/w/lib" gives "/w/lib/.gm" and the model "/w/arm" gives
  // "/w/arm.gm".
  return isFolder() ? path_ + "/" + kMainExtension : path_ + kMainExtension;
}

bool HostPathDocument::isEqual(ApiDocument const& other) const {
  // Equality rests on the resolved path alone; how the path was stored in a file does not count.
  auto const* o = dynamic_cast<HostPathDocument const*>(&other);
  return o && o->path_ == path_;
}

void HostPathDocument::copyDoc(ApiDocument const& other) {
  if (auto const* o = dynamic_cast<HostPathDocument const*>(&other)) {
    path_ = o->path_;
    storedPath_ = o->storedPath_;
  }
}

void HostPathDocument::takeStoredPath(std::string stored, IdxIFile const& file) {
  storedPath_ = std::move(stored);
  // Resolve from the member: the parameter has been moved from by now.
  path_ = dbResolveLibraryPath(storedPath_, dbReferringFile(file));
}

std::string HostPathDocument::storedName(IdxOFile const& file) const {
  return dbStoredLibraryPath(mainFilePath(), dbReferringFile(file));
}

// ----------------------------------------------------------------------- HostModelDocument

HostModelDocument::~HostModelDocument() = default;

ApiDocument::DocType HostModelDocument::type() const { return kHostModelDocType; }

bool HostModelDocument::isFolder() const { return false; }

IdxOFile& HostModelDocument::writeOldName(IdxOFile& file) const {
  const DbOldName name(DbOldAlias("model"), storedName(file));
  file << name;
  return file;
}

IdxIFile& HostModelDocument::readOldLibrary(DbOldName const& oldName, IdxIFile& file) {
  std::string stored = oldName.privateName().std();
  // writeOldName stores the main file's path, while path_ must lack the extension: "parts/arm.gm"
  // becomes "parts/arm". A name without the extension is taken as it is.
  if (endsWith(stored, kMainExtension)) stored.resize(stored.size() - kMainExtension.size());
  takeStoredPath(stored, file);
  return DbDocument::readOldLibrary(oldName, file);
}

// --------------------------------------------------------------------- HostLibraryDocument

HostLibraryDocument::HostLibraryDocument(std::string folder, std::string alias)
    : HostPathDocument(std::move(folder)), alias_(std::move(alias)) {
  if (alias_.empty()) {
    // Without an alias the last part of the folder serves: "/w/lib" gives "lib", and a path
    // without a separator is used whole. Both separators count, since a path may come from another
    // system. The argument has been moved from, hence path_.
    std::string::size_type slash = path_.find_last_of("/\\");
    alias_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  }
}

HostLibraryDocument::~HostLibraryDocument() = default;

ApiDocument::DocType HostLibraryDocument::type() const { return kHostLibraryDocType; }

bool HostLibraryDocument::isFolder() const { return true; }

IdxOFile& HostLibraryDocument::writeOldName(IdxOFile& file) const {
  // The name of the folder's main file: the old-library record cuts "/.gm" off again.
  const DbOldName name(DbOldAlias(alias_), storedName(file));
  file << name;
  return file;
}

IdxIFile& HostLibraryDocument::readOldLibrary(DbOldName const& oldName, IdxIFile& file) {
  takeStoredPath(oldName.privateName().std(), file);
  alias_ = oldName.libAlias().getAlias().std();
  return DbDocument::readOldLibrary(oldName, file);
}

void HostLibraryDocument::copyDoc(ApiDocument const& other) {
  // The base copies the paths; the alias follows only from another library document.
  HostPathDocument::copyDoc(other);
  if (auto const* o = dynamic_cast<HostLibraryDocument const*>(&other)) alias_ = o->alias_;
}

// --------------------------------------------------------------------------------- helpers

ApiDocumentRef hostModelDocument(std::string const& path) {
  return ApiDocumentRef(new HostModelDocument(path));
}

ApiDocumentRef hostLibraryDocument(std::string const& folder, std::string const& alias) {
  return ApiDocumentRef(new HostLibraryDocument(folder, alias));
}

bool hostDocumentForFile(std::string const& mainFile, ApiDocumentRef& out, std::string* error) {
  for (const char* sep : {"/", "\\"}) {
    // The folder form has to be tried first: "/w/lib/.gm" also ends in ".gm" and would otherwise
    // become a model named "/w/lib/".
    const std::string folderEnd = sep + kMainExtension;
    if (endsWith(mainFile, folderEnd) && mainFile.size() > folderEnd.size()) {
      out = hostLibraryDocument(mainFile.substr(0, mainFile.size() - folderEnd.size()));
      return true;
    }
  }
  // A bare ".gm" leaves no name in front of the extension and is refused.
  if (endsWith(mainFile, kMainExtension) && mainFile.size() > kMainExtension.size()) {
    out = hostModelDocument(mainFile.substr(0, mainFile.size() - kMainExtension.size()));
    return true;
  }
  // On failure `out` keeps its old value, and the caller may pass null for `error`.
  if (error) {
    *error = "'" + mainFile + "' is not a model file (<name>" + kMainExtension +
             ") or a library's main file (<folder>/" + kMainExtension + ")";
  }
  return false;
}

std::string hostMainFilePath(ApiDocumentRef const& doc) {
  auto const* d = dynamic_cast<HostPathDocument const*>(doc.get());
  // Documents of other classes have no main file here; the empty string tells hostDocumentName to
  // fall back on the type number.
  return d ? d->mainFilePath() : std::string();
}

std::string hostDocumentName(ApiDocumentRef const& doc) {
  std::string main = hostMainFilePath(doc);
  if (!main.empty()) return main;
  return "document of type " + std::to_string(static_cast<int>(doc.type()));
}
