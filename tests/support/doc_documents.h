// Support for the document tests: test access to the memory-buffer documents' buffers, a
// fixture that starts the library and checks that no database outlives a test, and small
// indexed-file helpers.
#ifndef MODELDB_TESTS_SUPPORT_DOC_DOCUMENTS_H
#define MODELDB_TESTS_SUPPORT_DOC_DOCUMENTS_H

#include <functional>
#include <string>

#include <idx/IdxBuf.h>
#include <rw/cstring.h>

#include "DbDocument.h"
#include "support/db_fixture.h"
#include "support/path_document.h"

class IdxIFile;
class IdxOFile;

// Test access to private parts of the document classes.
struct DbDocumentTestPeer {
  static IdxBuf* memBuffer(DbMemoryBufferDocument const& doc, RWClassicCString const& name) {
    return doc.memBuffer(name);
  }
};

// Starts the library (dbInit), registers the test documents and nodes, and checks that no
// database is left behind (as DbManagerTest).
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
