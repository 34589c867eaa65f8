// The host's path documents: a model (one main file beside its name) and a library (a folder
// holding its files). Instances name their library by the library document's old name, which
// is the path of the document's main file, stored relative to the file that names it when the
// two lie in one tree (dbStoredLibraryPath), so that a model moves and copies with its
// libraries; absolute paths, as older files hold, read as they are.
#ifndef MODELDB_HOST_HOSTDOCUMENTS_H
#define MODELDB_HOST_HOSTDOCUMENTS_H

#include <string>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbDocument.h"
#include "host/HostTypes.h"

class DbOldName;
class IdxIFile;
class IdxOFile;

// What both documents share: a path, equality by exact path.
class HostPathDocument : public DbPathDocument {
 public:
  // The document's path: the model's name without extension, or the library's folder.
  std::string const& path() const { return path_; }
  void getPath(RWClassicCString& path) const override;
  void getFullPath(RWClassicCString& fullPath) const override;
  // The main file (file type 1): "<path>.gm" for a model, "<path>/.gm" for a library.
  std::string mainFilePath() const;
  // For a document read from an instance's record: the path as that file stored it (relative
  // or absolute, before it was taken against the file's folder); empty otherwise.
  std::string const& storedPath() const { return storedPath_; }

 protected:
  HostPathDocument() = default;
  explicit HostPathDocument(std::string path) : path_(std::move(path)) {}

  bool isEqual(ApiDocument const& other) const override;
  void copyDoc(ApiDocument const& other) override;

  // The stored old name of the file `file` reads, resolved against that file's folder.
  void takeStoredPath(std::string stored, IdxIFile const& file);
  // The old name this document's main file is stored under in the file `file` writes.
  std::string storedName(IdxOFile const& file) const;

  std::string path_;
  std::string storedPath_;
};

// A model: document type 1, not a folder. Its old name is "<path>.gm".
class HostModelDocument : public HostPathDocument {
 public:
  HostModelDocument() = default;
  explicit HostModelDocument(std::string path) : HostPathDocument(std::move(path)) {}
  ~HostModelDocument() override;

  DocType type() const override;
  bool isFolder() const override;
  IdxOFile& writeOldName(IdxOFile& file) const override;
  // Takes the path from the old name (its ".gm" cut off), then reads the library data.
  IdxIFile& readOldLibrary(DbOldName const& oldName, IdxIFile& file) override;
};

// A library: document type 2, a folder. Its old name is "<folder>/.gm" with the library's
// alias beside it; reading the name back gives the folder.
class HostLibraryDocument : public HostPathDocument {
 public:
  HostLibraryDocument() = default;
  // `alias` is the library's short name; empty: the folder's last part.
  explicit HostLibraryDocument(std::string folder, std::string alias = std::string());
  ~HostLibraryDocument() override;

  DocType type() const override;
  bool isFolder() const override;
  IdxOFile& writeOldName(IdxOFile& file) const override;
  // Takes the folder and the alias from the old name, then reads the library data.
  IdxIFile& readOldLibrary(DbOldName const& oldName, IdxIFile& file) override;

  std::string const& alias() const { return alias_; }

 protected:
  void copyDoc(ApiDocument const& other) override;

 private:
  std::string alias_;
};

// New references to new documents (held by the reference alone).
ApiDocumentRef hostModelDocument(std::string const& path);
ApiDocumentRef hostLibraryDocument(std::string const& folder, std::string const& alias = std::string());

// The document whose main file is `mainFile`: "<folder>/.gm" names a library, "<path>.gm" a
// model. False, with `error` set, for any other name.
bool hostDocumentForFile(std::string const& mainFile, ApiDocumentRef& out, std::string* error);

// The main file of `doc` when it is one of the host's documents, else the empty string.
std::string hostMainFilePath(ApiDocumentRef const& doc);
// A short name of `doc` for messages: its main file, or "document of type <n>".
std::string hostDocumentName(ApiDocumentRef const& doc);

#endif  // MODELDB_HOST_HOSTDOCUMENTS_H
