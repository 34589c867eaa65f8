// Reads arbitrary bytes as mdb's text form (docs/text-format.md). It must never crash, hang or
// allocate without bound; a text it accepts must make a file whose container reads back intact
// and whose logical stream the text describes: written out as text again and read once more,
// it gives the same stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include <modeldb/platform/tools/ApiErr.h>

#include "Stored.h"
#include "TextForm.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  ApiErrCapture quiet;
  const std::string text(reinterpret_cast<char const*>(data), size);
  mdb::TextResult r = mdb::readText(text);
  if (!r.ok) {
    fuzz::require(!r.message.empty());
    return 0;
  }
  mdb::Container c;
  mdb::readContainer(r.bytes, c);
  fuzz::require(c.ok);
  mdb::StoredModel m;
  if (!m.load(r.bytes, "fuzz")) return 0;  // a stream the text allows but the model's form does not
  std::string again;
  mdb::writeText(m, again);
  fuzz::require(outputcheck::OnlyVisible(again));
  mdb::TextResult back = mdb::readText(again, nullptr, false);
  fuzz::require(back.ok && back.logical == m.logical());
  return 0;
}
