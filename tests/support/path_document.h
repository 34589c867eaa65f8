// The tests' one host-like path document, and the references to such documents that the
// database, document, modeler and reliability tests open their databases with. Header-only,
// so that the benchmarks can use it too.
#ifndef MODELDB_TESTS_SUPPORT_PATH_DOCUMENT_H
#define MODELDB_TESTS_SUPPORT_PATH_DOCUMENT_H

#include <string>
#include <utility>

#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbDocument.h"
#include "DbOldLibrary.h"

// A document at a path, of any document type (a path document, type 1, unless told), with a
// full path (the path itself unless set) and a folder flag. Its old name is the path of its
// main file ("<path>/.gm" for a folder) and its old-library data says whether it is a folder,
// so that an instance manager's record rebuilds an equal document. Equal when type, paths and
// folder flag are equal.
class TestPathDocument : public DbPathDocument {
 public:
  TestPathDocument() = default;
  explicit TestPathDocument(std::string path, bool folder = false,
                            ApiDocument::DocType type = ApiDocument::pathDocType)
      : type_(type), path_(path), fullPath_(std::move(path)), folder_(folder) {}

  DocType type() const override { return type_; }
  void getPath(RWClassicCString& path) const override { path = path_; }
  void getFullPath(RWClassicCString& fullPath) const override { fullPath = fullPath_; }
  bool isFolder() const override { return folder_; }

  IdxOFile& writeOldName(IdxOFile& file) const override {
    const DbOldName name(DbOldAlias(RWClassicCString("test_alias")),
                         RWClassicCString(folder_ ? path_ + "/.gm" : path_));
    return file << name;
  }
  IdxOFile& writeOldLibrary(IdxOFile& file) const override {
    RWClassicCString mark(folder_ ? folderMark() : "");
    return file << IdxSpecificObject<RWClassicCString>(mark);
  }
  // Takes the path from `oldName` (the full path becomes the path too) and the folder flag
  // from the record.
  IdxIFile& readOldLibrary(DbOldName const& oldName, IdxIFile& file) override {
    path_ = oldName.privateName().std();
    fullPath_ = path_;
    RWClassicCString mark;
    file >> IdxSpecificObject<RWClassicCString>(mark);
    folder_ = mark == folderMark();
    return file;
  }

  std::string const& path() const { return path_; }
  TestPathDocument& setFullPath(std::string fullPath) {
    fullPath_ = std::move(fullPath);
    return *this;
  }
  using DbPathDocument::changeToTmpDocument;

 protected:
  bool isEqual(ApiDocument const& other) const override {
    auto const* o = dynamic_cast<TestPathDocument const*>(&other);
    return o && type_ == o->type_ && path_ == o->path_ && fullPath_ == o->fullPath_ &&
           folder_ == o->folder_;
  }
  void copyDoc(ApiDocument const& other) override {
    auto const* o = dynamic_cast<TestPathDocument const*>(&other);
    if (!o) return;
    type_ = o->type_;
    path_ = o->path_;
    fullPath_ = o->fullPath_;
    folder_ = o->folder_;
  }

 private:
  static const char* folderMark() { return "folder"; }

  ApiDocument::DocType type_ = ApiDocument::pathDocType;
  std::string path_;
  std::string fullPath_;
  bool folder_ = false;
};

// The same document with `Type` fixed, also when the document factory makes it: the class to
// register under `Type` (kType), so that a record naming that type rebuilds a TestPathDocument.
template <ApiDocument::DocType Type>
class TestPathDocumentOf : public TestPathDocument {
 public:
  static constexpr ApiDocument::DocType kType = Type;

  TestPathDocumentOf() : TestPathDocument(std::string(), false, Type) {}
  explicit TestPathDocumentOf(std::string path, bool folder = false)
      : TestPathDocument(std::move(path), folder, Type) {}
};

// Registers TestPathDocument under the path document's type (forced, so that it replaces any
// other class there).
inline void dbRegisterTestDocuments() {
  RTObjAllocator<ApiDocument, TestPathDocumentOf<ApiDocument::pathDocType>> registration(
      ApiDocument::pathDocType);
}

// A new reference to a new document at `name` of the path / internal / local document type.
// Two calls with the same name give equal (but distinct) documents.
inline ApiDocumentRef dbTestDoc(std::string const& name) {
  return ApiDocumentRef(new TestPathDocument(name));
}
inline ApiDocumentRef dbTestInternalDoc(std::string const& name) {
  return ApiDocumentRef(new TestPathDocument(name, false, ApiDocument::internalDocType));
}
inline ApiDocumentRef dbTestLocalDoc(std::string const& name) {
  return ApiDocumentRef(new TestPathDocument(name, false, ApiDocument::localDocType));
}
// The path of a test document; "" for none or a document of another class.
inline std::string dbTestDocName(ApiDocumentRef const& doc) {
  auto const* d = dynamic_cast<TestPathDocument const*>(doc.get());
  return d ? d->path() : std::string();
}

#endif  // MODELDB_TESTS_SUPPORT_PATH_DOCUMENT_H
