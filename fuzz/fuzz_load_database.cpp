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
#include <modeldb/platform/idx/Crc32c.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbDocument.h"
#include "DbIdxBufList.h"
#include "host/HostActions.h"
#include "host/HostDocuments.h"
#include "host/HostInit.h"
#include "host/HostIo.h"

namespace {

namespace fmt = idx::format;
namespace crc = idx::crc32c;

void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An intact indexed file of version 1 around `logical` (docs/file-format.md), built here byte by
// byte.
std::string wrap(char const* logical, std::size_t n) {
  std::string out(reinterpret_cast<char const*>(fmt::kFileMagic), sizeof fmt::kFileMagic);
  out.push_back(static_cast<char>(fmt::kVersion1 & 0xFF));
  out.push_back(static_cast<char>(fmt::kVersion1 >> 8));
  out.append(2, '\0');
  put32(out, 82);
  const std::uint32_t headerCrc = crc::Mask(crc::Value(out.data(), out.size()));
  put32(out, headerCrc);
  std::uint32_t count = 0;
  for (std::size_t off = 0; off < n; off += fmt::kBlockPayload, ++count) {
    const std::size_t len = n - off < fmt::kBlockPayload ? n - off : fmt::kBlockPayload;
    std::string index;
    put32(index, count);
    put32(out, static_cast<std::uint32_t>(len));
    put32(out, crc::Mask(crc::Extend(crc::Value(index.data(), 4), logical + off, len)));
    out.append(logical + off, len);
  }
  std::string t;
  put32(t, static_cast<std::uint32_t>(n));
  put32(t, static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) >> 32));
  put32(t, count);
  std::string hc;
  put32(hc, headerCrc);
  put32(t, crc::Mask(crc::Extend(crc::Value(t.data(), t.size()), hc.data(), 4)));
  t.append(reinterpret_cast<char const*>(fmt::kTrailerMagic), sizeof fmt::kTrailerMagic);
  return out + t;
}

HostLoadOptions options() {
  HostLoadOptions o;
  o.loadSources = false;  // never read files that the input names
  return o;
}

// The bytes as a model of the host.
void loadModel(std::string const& bytes) {
  DbDatabaseRef ref(hostModelDocument("/fuzz/model"), DbDatabaseMgr::the(), nullptr);
  IdxBuf buf(64);
  buf.assign(bytes);
  IdxIFile file(&buf, std::string("fuzz model"));
  HostIoResult result;
  hostReadDatabase(ref.database(), file, options(), result);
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
  hostReadDatabase(ref.database(), file, options(), result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  hostInit();
  // Installed for this input only: a program that replays inputs may use other managers too.
  HostActionManager actions;
  ApiErrCapture quiet;
  char const* rest = reinterpret_cast<char const*>(data + 1);
  const std::string bytes = (data[0] & 1) ? wrap(rest, size - 1) : std::string(rest, size - 1);
  loadModel(bytes);
  loadBufferList(bytes);
  DbDatabaseMgr::the().resetRootDatabaseRef();
  DbDatabaseMgr::the().clear();
  return 0;
}
