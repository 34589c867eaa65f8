#include "support/doc_documents.h"

#include <idx/IdxIFile.h>
#include <idx/IdxOFile.h>

#include "DbInit.h"

void DocTest::SetUp() {
  dbInit();
  DbManagerTest::SetUp();
}

bool docWriteFile(IdxBuf& out, std::function<void(IdxOFile&)> const& body) {
  out.resetAsOutputStreamBuf();
  IdxOFile file(&out, std::string("test"));
  body(file);
  return file.close();
}

bool docReadFile(IdxBuf& in, std::function<void(IdxIFile&)> const& body) {
  in.resetAsInputStreamBuf();
  IdxIFile file(&in, std::string("test"));
  body(file);
  return file.good();
}
