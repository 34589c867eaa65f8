// Loads a database from arbitrary bytes the way the reference host opens a model: the header
// objects, the nodes created by type and key, their derived commands (identifiers), instance
// managers' old-library records (which make documents and open their databases), and buffer
// lists whose "gm" buffer holds a further database. It must never crash, hang, leak or leave a
// database open.
//
// The first byte picks what the rest is: even, a whole file (exercises the container checks);
// odd, a logical stream that is wrapped in an intact container first, so that the fuzzer gets
// past the checksums to the model. Libraries named by instances are not read from disk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbDocument.h"
#include "DbIdxBufList.h"
#include "fuzz_host.h"
#include "fuzz_support.h"
#include "host/HostDocuments.h"
#include "host/HostIo.h"

namespace {

// The bytes as a model of the host.
void loadModel(std::string const& bytes) {
  DbDatabaseRef ref(hostModelDocument("/fuzz/model"), DbDatabaseMgr::the(), nullptr);
  HostIoResult result;
  fuzz::readModel(ref.database(), bytes, result);
}

// The bytes as a stored buffer list; its "gm" buffer is then read as the database of an
// in-memory document over the list.
void loadBufferList(std::string const& bytes) {
  IdxBuf buf(64);
  buf.assign(bytes);
  DbIdxBufList list;
  {
    IdxIFile file(&buf, std::string("fuzz buffer list"));
    file >> list;
    if (!file.good()) return;
  }
  if (!list.findBuffer(RWClassicCString("gm"))) return;
  DbDatabaseRef ref(ApiDocumentRef(new DbInMemoryDocument(&list)), DbDatabaseMgr::the(), nullptr);
  auto* doc = dynamic_cast<DbDocument*>(ref.database().doc().get());
  RTAutoPtr<DbDocAccess> access = doc->docAccess(ApiDocument::gmFile);
  auto* buffer = dynamic_cast<DbBufferAccess*>(access.get());
  std::basic_streambuf<char>* sb = buffer ? buffer->inputBuffer() : nullptr;
  if (!sb) return;
  IdxIFile file(sb, std::string("fuzz buffer list gm"));
  HostIoResult result;
  hostReadDatabase(ref.database(), file, fuzz::loadOptions(), result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::HostRun host;
  const std::string bytes = fuzz::input(data, size);
  loadModel(bytes);
  loadBufferList(bytes);
  return 0;
}
