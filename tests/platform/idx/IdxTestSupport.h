// Shared pieces of the indexed-file tests: sample objects of every shape, a derived command,
// writing to and reading from memory, and an independent encoder of the container (header,
// blocks, trailer) written from docs/file-format.md, used to build hostile logical streams.
#ifndef TESTS_PLATFORM_IDX_IDXTESTSUPPORT_H
#define TESTS_PLATFORM_IDX_IDXTESTSUPPORT_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <modeldb/platform/idx/Crc32c.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/rw/wstring.h>

#include "support/idx_container.h"
#include "support/idx_lambda.h"
#include "support/scratch_dir.h"

namespace idxtest {

// One field of every value type, written and read in a fixed order.
struct AllValues : IdxObject {
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  std::int16_t i16 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  bool flag = false;
  double f64 = 0;
  std::string bytes;
  RWClassicCString text;
  RWClassicWString wide;

  static AllValues Sample(int seed) {
    AllValues v;
    v.i8 = static_cast<std::int8_t>(-100 + seed);
    v.u8 = static_cast<std::uint8_t>(200 + seed);
    v.i16 = static_cast<std::int16_t>(-30000 + seed);
    v.u16 = static_cast<std::uint16_t>(60000 + seed);
    v.i32 = -2000000000 + seed;
    v.u32 = 4000000000u + static_cast<std::uint32_t>(seed);
    v.i64 = -9000000000000000000LL + seed;
    v.u64 = 18000000000000000000ULL + static_cast<std::uint64_t>(seed);
    v.flag = seed % 2 == 0;
    v.f64 = -1.5e300 / (seed + 1);
    v.bytes = std::string("\0\x01\xFF raw", 7) + std::to_string(seed);
    v.text = RWClassicCString("text ") + RWClassicCString(std::to_string(seed));
    v.wide = RWClassicWString(u"wide \u00e9\u4e2d") + RWClassicWString(u"!");
    return v;
  }

  RWvostream& write(RWvostream& os) const override {
    os.putI8(i8).putU8(u8).putI16(i16).putU16(u16).putI32(i32).putU32(u32);
    os.putI64(i64).putU64(u64).putBool(flag).putF64(f64).putBytes(bytes.data(), bytes.size());
    text.saveOn(os);
    wide.saveOn(os);
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    is.getI8(i8).getU8(u8).getI16(i16).getU16(u16).getI32(i32).getU32(u32);
    is.getI64(i64).getU64(u64).getBool(flag).getF64(f64).getBytes(bytes);
    text.restoreFrom(is);
    wide.restoreFrom(is);
    return is;
  }
  bool operator==(const AllValues& o) const {
    return i8 == o.i8 && u8 == o.u8 && i16 == o.i16 && u16 == o.u16 && i32 == o.i32 &&
           u32 == o.u32 && i64 == o.i64 && u64 == o.u64 && flag == o.flag && f64 == o.f64 &&
           bytes == o.bytes && text == o.text && wide == o.wide;
  }
};

// A plain object with one int and one string of its own.
struct Leaf : IdxObject {
  int number = 0;
  RWClassicCString label;
  Leaf() = default;
  Leaf(int n, const char* l) : number(n), label(l) {}
  RWvostream& write(RWvostream& os) const override {
    os << number;
    label.saveOn(os);
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    is >> number;
    label.restoreFrom(is);
    return is;
  }
  bool operator==(const Leaf& o) const { return number == o.number && label == o.label; }
};

struct Composite;

// Stores one int field of a Composite beside it. Counts its calls in the object it serves.
class FieldCommand : public IdxIOCommand {
 public:
  FieldCommand(int Composite::*field, bool write) : field_(field), write_(write) {}
  bool willWrite(const IdxObject& object, IdxObjWriter& writer) const override;
  bool readData(IdxObject& object, unsigned position, IdxIFile& file) override;
  bool writeData(const IdxObject& object, unsigned position, IdxOFile& file) override;

 private:
  int Composite::*field_;
  bool write_;
};

// Own data, two registered sub-objects (numbers 7 and 2), a nested object inside its own data,
// and derived commands at positions 1 and 3 (position 0 and 2 empty).
struct Composite : IdxObject {
  int own = 0;
  Leaf nested;     // written inside the own data
  Leaf subA;       // sub-object 7
  Leaf subB;       // sub-object 2
  int datum1 = 0;  // derived command position 1
  int datum3 = 0;  // derived command position 3
  bool writeDatum1 = true;
  bool writeDatum3 = true;
  bool offerCommands = true;  // false: a reader that knows no commands
  mutable int willWriteCalls = 0;
  mutable const IdxObject* lastContext = reinterpret_cast<const IdxObject*>(1);
  int readCalls = 0;

  Composite() {
    registerObject(7, subA);
    registerObject(2, subB);
  }
  Composite(const Composite&) = delete;

  static void Fill(Composite& c, int seed) {
    c.own = 100 + seed;
    c.nested = Leaf(200 + seed, "nested");
    c.subA = Leaf(300 + seed, "sub A");
    c.subB = Leaf(400 + seed, "sub B");
    c.datum1 = 500 + seed;
    c.datum3 = 600 + seed;
  }

  IdxOFile& writeIdx(IdxOFile& file) const override {
    file << own << nested;
    return file;
  }
  IdxIFile& readIdx(IdxIFile& file) override {
    file >> own >> nested;
    return file;
  }

 protected:
  void getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& commands) override {
    if (!offerCommands) return;
    commands.resize(4);
    commands[1] = RTAutoPtr<IdxIOCommand>(new FieldCommand(&Composite::datum1, writeDatum1));
    commands[3] = RTAutoPtr<IdxIOCommand>(new FieldCommand(&Composite::datum3, writeDatum3));
  }

 public:
  bool sameData(const Composite& o) const {
    return own == o.own && nested == o.nested && subA == o.subA && subB == o.subB &&
           datum1 == o.datum1 && datum3 == o.datum3;
  }
};

inline bool FieldCommand::willWrite(const IdxObject& object, IdxObjWriter& writer) const {
  const auto& c = static_cast<const Composite&>(object);
  ++c.willWriteCalls;
  c.lastContext = writer.contextObject();
  return write_;
}
inline bool FieldCommand::readData(IdxObject& object, unsigned, IdxIFile& file) {
  auto& c = static_cast<Composite&>(object);
  ++c.readCalls;
  IdxSpecificObject<int> value(c.*field_);
  file >> value;
  return file.good();
}
inline bool FieldCommand::writeData(const IdxObject& object, unsigned, IdxOFile& file) {
  const auto& c = static_cast<const Composite&>(object);
  IdxSpecificObject<const int> value(c.*field_);
  file << value;
  return file.good();
}

// ---- memory and files ----

// An input buffer holding `bytes`, ready to be read.
inline void Load(IdxBuf& buf, const std::string& bytes) {
  buf.assign(bytes);
  buf.resetAsInputStreamBuf();
}

// The container, encoded independently of the library.
using idxcontainer::Encapsulate;
using idxcontainer::Put16;
using idxcontainer::Put32;
using idxcontainer::Put64;

// Logical-stream builders for hand-made items.
inline std::string TagI32(std::int32_t v) {
  std::string s(1, static_cast<char>(idx::format::kTagI32));
  Put32(s, static_cast<std::uint32_t>(v));
  return s;
}
inline std::string Counted(std::uint8_t tag, std::uint32_t count, const std::string& data) {
  std::string s(1, static_cast<char>(tag));
  Put32(s, count);
  return s + data;
}
inline std::string ObjectFrame(const std::string& payload) {
  return Counted(idx::format::kTagObject, static_cast<std::uint32_t>(payload.size()), payload);
}
inline std::string SubObjectFrame(std::int32_t number, const std::string& payload) {
  std::string s(1, static_cast<char>(idx::format::kTagSubObject));
  Put32(s, static_cast<std::uint32_t>(number));
  return s + ObjectFrame(payload);
}
inline std::string CommandFrame(std::uint32_t position, const std::string& payload) {
  std::string s(1, static_cast<char>(idx::format::kTagCommand));
  Put32(s, position);
  Put32(s, static_cast<std::uint32_t>(payload.size()));
  return s + payload;
}

}  // namespace idxtest

#endif  // TESTS_PLATFORM_IDX_IDXTESTSUPPORT_H
