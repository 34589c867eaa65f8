// Support for the document tests: test access to the memory-buffer documents' buffers, and a
// fixture that starts the library and checks that no database outlives a test.
#ifndef MODELDB_TESTS_SUPPORT_DOC_DOCUMENTS_H
#define MODELDB_TESTS_SUPPORT_DOC_DOCUMENTS_H

#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbDocument.h"
#include "support/db_fixture.h"
#include "support/idx_lambda.h"
#include "support/path_document.h"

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

#endif  // MODELDB_TESTS_SUPPORT_DOC_DOCUMENTS_H
