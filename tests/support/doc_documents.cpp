/*
 * Starts the library before the base fixture registers its test classes.
 */
#include "support/doc_documents.h"

#include "DbInit.h"

void DocTest::SetUp() {
  dbInit();
  DbManagerTest::SetUp();
}
