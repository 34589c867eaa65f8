/*
 * Reads an indexed file from end to end and counts its objects and plain values without knowing
 * their classes. walkIdxFile takes the file size first, then walkSection peeks at each tag, skips
 * a plain value and hands an object to a nested Walker, whose readIdx calls walkSection again one
 * level deeper. All levels share one WalkResult, so the counts are totals for the whole file.
 */
#include "IdxWalk.h"

#include <idx/IdxIFile.h>
#include <idx/IdxObject.h>
#include <os/File.h>
#include <rw/vstream.h>

#include <ostream>

namespace mdb {
namespace {

const char* itemName(IdxIFile::Item item) {
  switch (item) {
    case IdxIFile::Item::end: return "end";
    case IdxIFile::Item::i8: return "i8";
    case IdxIFile::Item::u8: return "u8";
    case IdxIFile::Item::i16: return "i16";
    case IdxIFile::Item::u16: return "u16";
    case IdxIFile::Item::i32: return "i32";
    case IdxIFile::Item::u32: return "u32";
    case IdxIFile::Item::i64: return "i64";
    case IdxIFile::Item::u64: return "u64";
    case IdxIFile::Item::boolean: return "bool";
    case IdxIFile::Item::f64: return "f64";
    case IdxIFile::Item::bytes: return "bytes";
    case IdxIFile::Item::string: return "string";
    case IdxIFile::Item::wstring: return "wstring";
    case IdxIFile::Item::object: return "object";
    default: break;
  }
  return "?";
}

// Reads whatever an object holds, descending into nested objects.
class Walker : public IdxObject {
 public:
  Walker(WalkResult& r, std::ostream* out, int depth) : r_(r), out_(out), depth_(depth) {}

  IdxIFile& readIdx(IdxIFile& file) override {
    walkSection(file, r_, out_, depth_);
    return file;
  }

  static void walkSection(IdxIFile& file, WalkResult& r, std::ostream* out, int depth) {
    while (file.good() && !file.atEnd()) {
      IdxIFile::Item item = file.peek();
      if (item == IdxIFile::Item::end) break;
      if (item == IdxIFile::Item::object) {
        // Counted before the object is read, so an object that fails halfway is still in the
        // total.
        ++r.objects;
        if (out) *out << std::string(2 * depth, ' ') << "object\n";
        Walker child(r, out, depth + 1);
        file >> child;
        continue;
      }
      ++r.values;
      if (out) *out << std::string(2 * depth, ' ') << itemName(item) << "\n";
      if (!file.skip()) break;
    }
  }

 private:
  WalkResult& r_;
  std::ostream* out_;
  int depth_;
};

}  // namespace

WalkResult walkIdxFile(const std::string& path, std::ostream* out) {
  WalkResult r;
  {
    std::unique_ptr<os::File> f = os::File::open(path, os::File::kRead, &r.error);
    if (!f) return r;
    std::int64_t size = f->size(&r.error);
    if (size < 0) return r;
    r.bytes = static_cast<std::uint64_t>(size);
  }
  IdxIFile file(path);
  Walker::walkSection(file, r, out, 0);
  // The walk stops in the same way at the end of the data and at a failure; only good() tells them
  // apart. The counts reached by then stay in the result.
  if (!file.good()) {
    r.error = file.errorMessage();
    r.offset = file.errorOffset();
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace mdb
