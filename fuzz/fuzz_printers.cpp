// Runs every printer of mdb on a model made of arbitrary bytes: dump (text and JSON), the text
// form, blocks (text and JSON), diff of the model with itself, and the Graphviz picture of the
// model as the library reads it. None may crash or hang; JSON output must be valid JSON whatever
// the bytes of names and identifiers, and no output may carry a control byte (an escape, a NUL,
// a carriage return) that the input put into a name.
//
// The first byte picks what the rest is: even, a whole file; odd, a logical stream wrapped in an
// intact container, so that the fuzzer gets past the checksums to the model.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocument.h"
#include "DbIo.h"
#include "Printers.h"
#include "Stored.h"
#include "TextForm.h"
#include "fuzz_host.h"
#include "fuzz_support.h"

namespace {

std::string run(int (*print)(mdb::StoredModel const&, mdb::DumpOptions const&, std::ostream&),
                mdb::StoredModel const& m, mdb::DumpOptions const& o) {
  std::ostringstream out;
  print(m, o, out);
  return out.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::HostRun host;
  const std::string bytes = fuzz::input(data, size);

  std::ostringstream blocks, blocksJson;
  mdb::printBlocks("fuzz", bytes, 0, false, blocks);
  mdb::printBlocks("fuzz", bytes, 0, true, blocksJson);
  fuzz::require(outputcheck::OnlyVisible(blocks.str()));
  fuzz::require(outputcheck::Json::Valid(blocksJson.str()));

  mdb::StoredModel m;
  if (m.load(bytes, "fuzz")) {
    mdb::DumpOptions o;
    fuzz::require(outputcheck::OnlyVisible(run(mdb::printDump, m, o)));
    o.json = true;
    fuzz::require(outputcheck::Json::Valid(run(mdb::printDump, m, o)));
    std::string text;
    mdb::writeText(m, text);
    fuzz::require(outputcheck::OnlyVisible(text));
    std::ostringstream diff;
    fuzz::require(mdb::printDiff(m, m, true, diff) == 0 && outputcheck::Json::Valid(diff.str()));
  }

  // The picture is drawn from the model as the library reads it (without its libraries).
  {
    DbDatabaseRef ref(ApiDocumentRef(new DbInMemoryDocument()), DbDatabaseMgr::the(), nullptr);
    IdxBuf buf(64);
    buf.assign(bytes);
    IdxIFile file(&buf, std::string("fuzz"));
    DbLoadOptions load;
    load.loadSources = false;
    DbIoResult r;
    if (dbReadDatabase(ref.database(), file, load, r)) {
      std::ostringstream dot;
      mdb::printDot(ref.database(), mdb::DotOptions(), dot);
      fuzz::require(outputcheck::OnlyVisible(dot.str()));
    }
    dbResetDatabase(ref.database());
  }
  return 0;
}
