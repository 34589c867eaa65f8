// Feeds arbitrary bytes to IdxIFile and walks whatever they hold, descending into every frame.
// It must never crash, hang or allocate beyond the input's size.
//
// The first input byte picks what the rest is: even, a whole file (exercises the container
// checks); odd, a logical stream that is wrapped in an intact container first, so that the
// fuzzer gets past the checksums to the item parser. For inputs that read cleanly it also checks
// that capturing the stream raw and writing it back reproduces the file byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/rw/wstring.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "fuzz_support.h"

namespace {

void Walk(IdxIFile& f);

class WalkCommand : public IdxIOCommand {
 public:
  bool readData(IdxObject&, unsigned, IdxIFile& file) override {
    Walk(file);
    return file.good();
  }
  bool writeData(const IdxObject&, unsigned, IdxOFile&) override { return false; }
};

// Takes whatever an object frame holds: values, nested objects, sub-objects 0-3 (itself) and
// commands at positions 0-4.
class Walker : public IdxObject {
 public:
  Walker() {
    for (int i = 0; i < 4; ++i) registerObject(i, *this);
  }
  IdxIFile& readIdx(IdxIFile& f) override {
    Walk(f);
    return f;
  }

 protected:
  void getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& commands) override {
    commands.resize(5);
    for (std::size_t i = 0; i < 5; ++i) commands[i] = RTAutoPtr<IdxIOCommand>(new WalkCommand);
  }
};

void Walk(IdxIFile& f) {
  RWvistream& is = f.vistream();
  while (!f.atEnd()) {
    switch (f.peek()) {
      case IdxIFile::Item::object: {
        Walker w;
        f >> w;
        break;
      }
      case IdxIFile::Item::i32: {
        int v;
        is >> v;
        break;
      }
      case IdxIFile::Item::i64: {
        long v;  // 32 bits on some hosts: a value that does not fit must fail cleanly
        is >> v;
        break;
      }
      case IdxIFile::Item::boolean: {
        bool v;
        is >> v;
        break;
      }
      case IdxIFile::Item::f64: {
        float v;
        is >> v;
        break;
      }
      case IdxIFile::Item::string: {
        RWClassicCString s;
        s.restoreFrom(is);
        break;
      }
      case IdxIFile::Item::wstring: {
        RWClassicWString s;
        s.restoreFrom(is);
        break;
      }
      case IdxIFile::Item::bytes: {
        IdxBuf b;
        f >> b;
        break;
      }
      default:
        f.skip();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ApiErrCapture* quiet = new ApiErrCapture;  // reports are expected; keep them quiet
  quiet->clear();
  if (size == 0) return 0;
  const std::string bytes = fuzz::input(data, size);

  IdxBuf input;
  input.assign(bytes);
  {
    IdxIFile f(&input, "fuzz");
    Walk(f);
  }

  input.resetAsInputStreamBuf();
  IdxIFile f(&input, "fuzz");
  std::string raw;
  if (!f.readRawRemainder(raw)) return 0;
  IdxBuf output;
  {
    // In the input's own container version: every version is written back byte for byte.
    IdxOFile out(&output, "fuzz copy", f.streamType(), f.formatVersion());
    if (!out.writeRaw(raw.data(), raw.size()) || !out.close()) __builtin_trap();
  }
  if (output.str() != bytes) __builtin_trap();
  return 0;
}
