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

#include <modeldb/platform/idx/Crc32c.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/rw/wstring.h>
#include <modeldb/platform/tools/ApiErr.h>

namespace {

namespace fmt = idx::format;
namespace crc = idx::crc32c;

void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An intact file of version 1 around `logical` (docs/file-format.md), written independently of
// IdxOFile.
std::string Encapsulate(const char* logical, std::size_t n) {
  std::string out(reinterpret_cast<const char*>(fmt::kFileMagic), sizeof fmt::kFileMagic);
  out.push_back(static_cast<char>(fmt::kVersion1));
  out.push_back(0);
  out.append(2, '\0');
  Put32(out, 82);
  std::uint32_t headerCrc = crc::Mask(crc::Value(out.data(), out.size()));
  Put32(out, headerCrc);
  std::uint32_t count = 0;
  for (std::size_t off = 0; off < n; off += fmt::kBlockPayload, ++count) {
    std::size_t len = n - off < fmt::kBlockPayload ? n - off : fmt::kBlockPayload;
    std::string index;
    Put32(index, count);
    Put32(out, static_cast<std::uint32_t>(len));
    Put32(out, crc::Mask(crc::Extend(crc::Value(index.data(), 4), logical + off, len)));
    out.append(logical + off, len);
  }
  std::string t;
  Put32(t, static_cast<std::uint32_t>(n));
  Put32(t, 0);
  Put32(t, count);
  std::string hc;
  Put32(hc, headerCrc);
  Put32(t, crc::Mask(crc::Extend(crc::Value(t.data(), t.size()), hc.data(), 4)));
  t.append(reinterpret_cast<const char*>(fmt::kTrailerMagic), sizeof fmt::kTrailerMagic);
  return out + t;
}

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
  const char* rest = reinterpret_cast<const char*>(data + 1);
  std::string bytes = (data[0] & 1) ? Encapsulate(rest, size - 1) : std::string(rest, size - 1);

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
