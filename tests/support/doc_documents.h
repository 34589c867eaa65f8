// Support for the document tests: a host-like path document whose old-library record carries
// its path, test access to the memory-buffer documents' buffers, a fixture that starts the
// library and checks that no database outlives a test, and small indexed-file helpers.
#ifndef MODELDB_TESTS_SUPPORT_DOC_DOCUMENTS_H
#define MODELDB_TESTS_SUPPORT_DOC_DOCUMENTS_H

#include <functional>
#include <string>

#include <idx/IdxBuf.h>
#include <rw/cstring.h>

#include "DbDocument.h"
#include "support/db_fixture.h"

class IdxIFile;
class IdxOFile;

// A path document as a host writes one (type 7). Its old name is the path of its main file
// ("<path>/.gm" for a folder, "<path>" otherwise); its old-library data says whether it is a
// folder. Equal when path and folder flag are equal.
class DocTestPathDocument : public DbPathDocument {
 public:
  static constexpr ApiDocument::DocType kType = ApiDocument::restrictedPathDocType;

  DocTestPathDocument() = default;
  DocTestPathDocument(std::string path, bool folder) : path_(std::move(path)), folder_(folder) {}

  DocType type() const override { return kType; }
  void getPath(RWClassicCString& path) const override { path = path_; }
  void getFullPath(RWClassicCString& fullPath) const override { fullPath = "full:" + path_; }
  bool isFolder() const override { return folder_; }

  IdxOFile& writeOldName(IdxOFile& file) const override;
  IdxOFile& writeOldLibrary(IdxOFile& file) const override;
  IdxIFile& readOldLibrary(DbOldName const& oldName, IdxIFile& file) override;

  std::string const& path() const { return path_; }
  using DbPathDocument::changeToTmpDocument;

 protected:
  bool isEqual(ApiDocument const& other) const override;
  void copyDoc(ApiDocument const& other) override;

 private:
  std::string path_;
  bool folder_ = false;
};

// Test access to private parts of the document classes.
struct DbDocumentTestPeer {
  static IdxBuf* memBuffer(DbMemoryBufferDocument const& doc, RWClassicCString const& name) {
    return doc.memBuffer(name);
  }
};

// Starts the library (dbInit), registers DocTestPathDocument and the test nodes, and checks
// that no database is left behind (as DbManagerTest).
class DocTest : public DbManagerTest {
 protected:
  void SetUp() override;
};

// Writes one indexed file into `out` (replacing its content) with what `body` hands it, and
// closes it. Returns whether the file was written completely.
bool docWriteFile(IdxBuf& out, std::function<void(IdxOFile&)> const& body);
// Reads the indexed file in `in` from its start with `body`; returns the file's good() after.
bool docReadFile(IdxBuf& in, std::function<void(IdxIFile&)> const& body);

#endif  // MODELDB_TESTS_SUPPORT_DOC_DOCUMENTS_H
