/*
 * Turns the bytes of a model file into a flat table of nodes without creating typed objects.
 * readContainer checks header, trailer and blocks and joins the block payloads into one logical
 * byte string. StoredModel::load then runs a single Cursor over that string, while readDomain,
 * calling itself for instances, fills nodes_ and children_. A node keeps logical offsets to its
 * objects, which objects() and domainHeaderOf() parse again on demand. Errors found in the logical
 * string are reported at file offsets, through fileOffsetOf.
 */
#include "Stored.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <modeldb/platform/idx/Crc32c.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Fs.h>

#include "DbIo.h"

namespace mdb {

namespace f = idx::format;

namespace {

// Built byte by byte, so neither the machine's byte order nor alignment matters. The casts stop a
// byte of 0x80 or more from being sign-extended over its neighbour; bytes 34 12 give 0x1234.
std::uint16_t le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}
std::uint32_t le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
std::uint64_t le64(const char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// Replaces an error recorded earlier, unlike the fail methods of Cursor and StoredModel, which
// keep the first. readContainer depends on this to put the trailer's fault over a block's.
bool fail(Container& c, std::string const& why, std::uint64_t offset) {
  c.ok = false;
  c.error = why;
  c.errorOffset = offset;
  return false;
}

// The fields are stored before they are judged, so a caller can still show them when the check
// fails. The checksum comes before version and flags, so that a damaged version field is reported
// as damage and not as an unsupported version.
bool checkHeader(std::string const& bytes, Container& c) {
  if (bytes.size() < f::kHeaderSize)
    return fail(c, "truncated: " + std::to_string(bytes.size()) + " bytes, not even a header", 0);
  if (std::memcmp(bytes.data(), f::kFileMagic, sizeof f::kFileMagic) != 0)
    return fail(c, "not an indexed file (no magic at its start)", 0);
  c.headerRead = true;
  const char* h = bytes.data();
  c.version = le16(h + 8);
  c.flags = le16(h + 10);
  c.streamType = le32(h + 12);
  c.headerCrc = le32(h + 16);
  // Covers only the bytes in front of the checksum field; the stored value is the masked form, so
  // the computed one is masked before comparing.
  c.headerCrcOk = idx::crc32c::Mask(idx::crc32c::Value(h, f::kHeaderCrcOffset)) == c.headerCrc;
  if (!c.headerCrcOk) return fail(c, "the header's checksum does not match", f::kHeaderCrcOffset);
  if (c.version == 0 || c.version > f::kCurrentVersion)
    return fail(c, "container version " + std::to_string(c.version) + " (this program reads 1 to " +
                       std::to_string(f::kCurrentVersion) + ")", 8);
  if (c.flags & ~f::kKnownFlags)
    return fail(c, "unknown flags " + std::to_string(c.flags) + " in the header", 10);
  return true;
}

// The trailer, when the file ends in one whose checksum matches. Its size and the width of its
// block count follow the container version (24 bytes and u32 in version 1, 28 and u64 later).
bool checkTrailer(std::string const& bytes, Container& c) {
  const std::size_t size = f::TrailerSize(c.version);
  // The last 12 bytes are the checksum (4) and the magic (8). That leaves 12 bytes of fields in
  // version 1 (length 8, count 4) and 16 later (8 and 8).
  const std::size_t crcAt = size - 12;
  if (bytes.size() < f::kHeaderSize + size)
    return fail(c, "truncated: no trailer at the end of the file", bytes.size());
  const char* t = bytes.data() + bytes.size() - size;
  if (std::memcmp(t + crcAt + 4, f::kTrailerMagic, sizeof f::kTrailerMagic) != 0)
    return fail(c, "truncated or damaged: no trailer at the end of the file", bytes.size() - 8);
  c.trailerRead = true;
  c.logicalLength = le64(t);
  c.blockCount = c.version == f::kVersion1 ? le32(t + 8) : le64(t + 8);
  c.trailerCrc = le32(t + crcAt);
  // Room for the longer field part, 16 bytes, and 4 bytes of the header's checksum. Including the
  // latter ties the trailer to its header: a trailer put behind a header with another checksum
  // does not match.
  char tied[20];
  std::memcpy(tied, t, crcAt);
  std::memcpy(tied + crcAt, bytes.data() + f::kHeaderCrcOffset, 4);
  c.trailerCrcOk = idx::crc32c::Mask(idx::crc32c::Value(tied, crcAt + 4)) == c.trailerCrc;
  const std::uint64_t at = bytes.size() - size;
  if (!c.trailerCrcOk) return fail(c, "the trailer's checksum does not match", at + crcAt);
  // Rounds up: no bytes need no block, exactly one payload needs one, and a single byte more needs
  // two.
  if (c.blockCount != (c.logicalLength + f::kBlockPayload - 1) / f::kBlockPayload)
    return fail(c, "the trailer counts " + std::to_string(c.blockCount) + " blocks for " +
                       std::to_string(c.logicalLength) + " bytes", at + 8);
  // The size has to agree exactly, so bytes inserted or lost between header and trailer show up
  // here, before a block is read.
  const std::uint64_t expected =
      f::kHeaderSize + f::kBlockHeaderSize * c.blockCount + c.logicalLength + size;
  if (expected != bytes.size())
    return fail(c, "the file has " + std::to_string(bytes.size()) + " bytes; its trailer says " +
                       std::to_string(expected), at);
  return true;
}

// Walks the blocks from the header on, checking each length (against the trailer when it
// could be read) and checksum; stops at the first damaged one.
bool walkBlocks(std::string const& bytes, Container& c, bool trailerOk) {
  // Without a usable trailer the walk goes on to the last byte of the file, so trailer bytes that
  // are there get read as if they were a block.
  const std::uint64_t end = trailerOk ? bytes.size() - f::TrailerSize(c.version) : bytes.size();
  std::uint64_t p = f::kHeaderSize;
  std::uint64_t logical = 0;
  for (std::uint64_t index = 0;; ++index) {
    if (trailerOk && index == c.blockCount) break;
    if (!trailerOk && p == end) break;
    // The subtraction cannot wrap: p starts at or before `end`, and a block that would reach
    // beyond `end` is refused below before p moves.
    if (end - p < f::kBlockHeaderSize)
      return fail(c, "truncated inside the header of block " + std::to_string(index), p);
    BlockInfo b;
    b.offset = p;
    b.length = le32(bytes.data() + p);
    b.storedCrc = le32(bytes.data() + p + 4);
    if (trailerOk) {
      const std::uint64_t left = c.logicalLength - logical;
      // Each block but the last must be full. With two and a half payloads of data the wanted
      // lengths are one payload, one payload, and half of one.
      const std::uint64_t want = std::min<std::uint64_t>(left, f::kBlockPayload);
      if (b.length != want) {
        b.cutOff = true;
        c.blocks.push_back(b);
        return fail(c, "block " + std::to_string(index) + " says " + std::to_string(b.length) +
                           " bytes where the trailer fixes " + std::to_string(want), p);
      }
    } else if (b.length == 0 || b.length > f::kBlockPayload) {
      b.cutOff = true;
      c.blocks.push_back(b);
      return fail(c, "block " + std::to_string(index) + " has an impossible length " +
                         std::to_string(b.length), p);
    }
    if (end - p - f::kBlockHeaderSize < b.length) {
      b.cutOff = true;
      c.blocks.push_back(b);
      // What the file still holds of the block is listed (blocks lists up to the damage);
      // nothing relies on it, as the container is not ok.
      c.logical.append(bytes, static_cast<std::size_t>(p + f::kBlockHeaderSize),
                       static_cast<std::size_t>(end - p - f::kBlockHeaderSize));
      return fail(c, "truncated inside block " + std::to_string(index), p);
    }
    // The block's index under its checksum: u32 in version 1, u64 later.
    char idxBytes[8];
    for (int i = 0; i < 8; ++i) idxBytes[i] = static_cast<char>((index >> (8 * i)) & 0xff);
    // Because the checksum starts with the index, two intact blocks that have changed places both
    // fail.
    std::uint32_t crc = idx::crc32c::Extend(0, idxBytes, f::BlockIndexSize(c.version));
    crc = idx::crc32c::Extend(crc, bytes.data() + p + f::kBlockHeaderSize, b.length);
    b.crcOk = idx::crc32c::Mask(crc) == b.storedCrc;
    // Listed before the verdict, so a block with a bad checksum still appears in the listing,
    // while its payload is not added to `logical`.
    c.blocks.push_back(b);
    if (!b.crcOk) return fail(c, "the checksum of block " + std::to_string(index) + " does not match", p);
    c.logical.append(bytes, p + f::kBlockHeaderSize, b.length);
    logical += b.length;
    p += f::kBlockHeaderSize + b.length;
  }
  return true;
}

}  // namespace

// Fills `c` as far as the bytes allow, even when they are damaged. `ok` becomes true only if
// header, trailer and all blocks pass.
void readContainer(std::string const& bytes, Container& c) {
  c = Container();
  c.fileSize = bytes.size();
  if (!checkHeader(bytes, c)) return;
  // The trailer is checked on a copy, so that its failure leaves no error in `c` while the blocks
  // are walked. Its fields are then copied over one by one.
  Container trailer = c;
  const bool trailerOk = checkTrailer(bytes, trailer);
  if (trailerOk) {
    c.trailerRead = true;
    c.logicalLength = trailer.logicalLength;
    c.blockCount = trailer.blockCount;
    c.trailerCrc = trailer.trailerCrc;
    c.trailerCrcOk = true;
    c.logical.reserve(static_cast<std::size_t>(c.logicalLength));
  }
  // With a damaged trailer the blocks are still listed up to the damage (for `blocks`), but
  // the trailer's fault is the one reported, as the library's reader finds it first.
  const bool blocksOk = walkBlocks(bytes, c, trailerOk);
  if (!trailerOk) {
    c.trailerRead = trailer.trailerRead;
    c.trailerCrc = trailer.trailerCrc;
    fail(c, trailer.error, trailer.errorOffset);
    return;
  }
  c.ok = blocksOk;
}

// Counts one block header for each block up to and including the one that holds the byte. Logical
// offset 0 lies after the file header and one block header. An offset of exactly one payload
// already belongs to the second block, so two block headers are added.
std::uint64_t fileOffsetOf(std::uint64_t logical) {
  return f::kHeaderSize + (logical / f::kBlockPayload + 1) * f::kBlockHeaderSize + logical;
}

bool readModelBytes(std::string const& path, std::string& bytes, std::string& error) {
  if (os::isDirectory(path)) {
    error = path + ": is a folder, not a model file";
    return false;
  }
  std::string why;
  // The limit is cut to what size_t can hold, which matters where size_t has 32 bits.
  if (!os::readFile(path, bytes, &why, static_cast<std::size_t>(std::min<std::uint64_t>(
                                           f::kMaxFileBytes, std::numeric_limits<std::size_t>::max())))) {
    if (!os::fileExists(path) && !os::isDirectory(path)) {
      error = path + ": no such file";
    } else {
      // The seam says "<operation> '<path>': <reason>": keep the reason only.
      const std::string::size_type colon = why.find("': ");
      // Adding 3 steps over the quote, colon and space; a message without that mark is kept whole.
      error = path + ": " + (colon == std::string::npos ? why : why.substr(colon + 3));
    }
    return false;
  }
  return true;
}

// ----------------------------------------------------------------------------------- items

const char* tagName(Tag t) {
  switch (t) {
    case Tag::i8: return "i8";
    case Tag::u8: return "u8";
    case Tag::i16: return "i16";
    case Tag::u16: return "u16";
    case Tag::i32: return "i32";
    case Tag::u32: return "u32";
    case Tag::i64: return "i64";
    case Tag::u64: return "u64";
    case Tag::boolean: return "bool";
    case Tag::f64: return "f64";
    case Tag::bytes: return "bytes";
    case Tag::string: return "string";
    case Tag::wstring: return "wstring";
    case Tag::object: return "obj";
    case Tag::sub: return "sub";
    case Tag::command: return "cmd";
  }
  return "?";
}

bool isFrame(Tag t) { return t == Tag::object || t == Tag::sub || t == Tag::command; }

// Copies the bit pattern and does not convert the number, so signed zeros and the payload of a
// not-a-number survive.
double Item::f() const {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// Counts in 16-bit units, not bytes: `i` must be below data.size() / 2.
char16_t Item::unit(std::size_t i) const {
  return static_cast<char16_t>(le16(data.data() + 2 * i));
}

// Moving to the end makes each later next() return false, so a loop over next() stops by itself.
// The offset must be taken before that move. Since next() also returns false at a normal end,
// callers have to look at error() to tell the two apart.
bool Cursor::fail(std::string const& why) {
  if (error_.empty()) {
    error_ = why;
    errorOffset_ = base_ + pos_;
  }
  pos_ = s_.size();
  return false;
}

// Looks at the tag byte without moving on; at the end of the section the answer is false.
bool Cursor::peek(Tag t) const {
  return pos_ < s_.size() && static_cast<std::uint8_t>(s_[pos_]) == static_cast<std::uint8_t>(t);
}

// Decodes the item at the current position and checks each length against the bytes left before
// taking the payload. A frame is taken whole: its contents are not looked at here, which is the
// work of itemsOf and wellFormed. The position moves past an item only once it is complete.
bool Cursor::next(Item& it) {
  if (pos_ >= s_.size()) return false;
  const std::size_t left = s_.size() - pos_;
  const char* p = s_.data() + pos_;
  const auto tag = static_cast<std::uint8_t>(p[0]);
  // Callers reuse one Item in a loop, so values left from the previous item are cleared first.
  it = Item();
  it.offset = base_ + pos_;
  auto fixed = [&](std::size_t width, bool isSigned) {
    if (left < 1 + width) return fail(std::string("truncated ") + tagName(static_cast<Tag>(tag)));
    std::uint64_t v = 0;
    // Runs from `width` down to 1, because p[0] is the tag and the lowest byte comes first.
    for (std::size_t i = width; i > 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    // Fills the upper bits of a negative number. An i8 stored as FE has bit 7 set, so 0xFE becomes
    // 0xFFFFFFFFFFFFFFFE, which is -2. Width 8 is left out because it has nothing to fill and a
    // shift by 64 bits is undefined.
    if (isSigned && width < 8 && (v >> (8 * width - 1)) & 1) v |= ~std::uint64_t(0) << (8 * width);
    it.bits = v;
    it.size = 1 + width;
    return true;
  };
  // A payload of `length` bytes after `header` bytes, known to lie within the section.
  auto take = [&](std::size_t header, std::uint64_t length) {
    it.data = s_.substr(pos_ + header, static_cast<std::size_t>(length));
    it.size = header + length;
    return true;
  };
  // A frame of `header` bytes whose 32-bit payload length stands at `lengthAt`.
  auto frame = [&](std::size_t header, std::size_t lengthAt, const char* article, const char* name) {
    if (left < header) return fail(std::string("truncated ") + name);
    const std::uint64_t length = le32(p + lengthAt);
    // Compared by subtraction, which the test above keeps from going below zero.
    if (length > left - header)
      return fail(std::string(article) + " " + name + " of " + std::to_string(length) +
                  " bytes runs past the end of its section");
    return take(header, length);
  };
  bool ok;
  switch (tag) {
    case f::kTagI8: ok = fixed(1, true); break;
    case f::kTagU8: ok = fixed(1, false); break;
    case f::kTagI16: ok = fixed(2, true); break;
    case f::kTagU16: ok = fixed(2, false); break;
    case f::kTagI32: ok = fixed(4, true); break;
    case f::kTagU32: ok = fixed(4, false); break;
    case f::kTagI64: ok = fixed(8, true); break;
    case f::kTagU64: ok = fixed(8, false); break;
    case f::kTagF64: ok = fixed(8, false); break;
    case f::kTagBool:
      ok = fixed(1, false);
      if (ok && it.bits > 1) return fail("a bool that is neither 0 nor 1");
      break;
    case f::kTagBytes:
    case f::kTagString:
    case f::kTagWString: {
      if (left < f::kCountedHeader) return fail("truncated count");
      const std::uint64_t count = le32(p + 1);
      // A wstring counts 16-bit units, so a count of 3 takes 6 bytes. The count is held in 64
      // bits, so doubling the largest 32-bit value does not overflow.
      const std::uint64_t bytes = tag == f::kTagWString ? 2 * count : count;
      if (bytes > left - f::kCountedHeader)
        return fail("a " + std::string(tagName(static_cast<Tag>(tag))) + " of " +
                    std::to_string(count) + " runs past the end of its section");
      ok = take(f::kCountedHeader, bytes);
      break;
    }
    case f::kTagObject:
      ok = frame(f::kObjectFrameHeader, 1, "an", "object frame");
      break;
    case f::kTagSubObject:
      // One that holds no object frame is reported as such, whatever its length says.
      if (left >= f::kSubObjectPrefix + f::kObjectFrameHeader &&
          static_cast<std::uint8_t>(p[f::kSubObjectPrefix]) != f::kTagObject)
        return fail("a sub-object frame that holds no object frame");
      // The length is that of the object frame inside, one byte past its tag, so `data` becomes
      // the inner object's payload and the sub-object's number is read separately.
      ok = frame(f::kSubObjectPrefix + f::kObjectFrameHeader, f::kSubObjectPrefix + 1, "a", "sub-object frame");
      // Read as signed, so a stored 0xFFFFFFFF becomes -1; a command's number is taken without
      // this cast.
      if (ok) it.number = static_cast<std::int32_t>(le32(p + 1));
      break;
    case f::kTagCommand:
      ok = frame(f::kCommandFrameHeader, 5, "a", "command frame");
      if (ok) it.number = le32(p + 1);
      break;
    default:
      return fail("unknown item tag " + std::to_string(tag));
  }
  if (!ok) return false;
  it.tag = static_cast<Tag>(tag);
  pos_ += static_cast<std::size_t>(it.size);
  return true;
}

namespace {

// The logical offset of a frame's payload.
std::uint64_t payloadBase(Item const& frame) {
  switch (frame.tag) {
    case Tag::object: return frame.offset + f::kObjectFrameHeader;
    // These sizes must stay equal to the header sizes next() skips for each kind of frame;
    // otherwise the offsets of everything inside the frame would be wrong.
    case Tag::sub: return frame.offset + f::kSubObjectPrefix + f::kObjectFrameHeader;
    case Tag::command: return frame.offset + f::kCommandFrameHeader;
    default: return frame.offset;
  }
}

}  // namespace

bool itemsOf(std::string_view section, std::uint64_t base, std::vector<Item>& out,
             std::string* error) {
  // Collects one level only; frames are listed as items and not opened. After an error `out` still
  // holds the items in front of the damage, so the return value has to be checked.
  out.clear();
  Cursor c(section, base);
  Item it;
  while (c.next(it)) out.push_back(it);
  if (!c.error().empty()) {
    if (error) *error = c.error();
    return false;
  }
  return true;
}

bool itemsOf(Item const& frame, std::vector<Item>& out, std::string* error) {
  return itemsOf(frame.data, payloadBase(frame), out, error);
}

// Checks a frame and everything nested in it by reading each section to its end. Callers start at
// depth 0, so kMaxDepth levels pass and one more is refused, which also bounds the recursion on
// hostile nesting.
bool wellFormed(Item const& frame, unsigned depth, std::string* error) {
  if (depth >= f::kMaxDepth) {
    if (error) *error = "frames nested deeper than " + std::to_string(f::kMaxDepth);
    return false;
  }
  Cursor c(frame.data, payloadBase(frame));
  Item it;
  while (c.next(it)) {
    // The inner call has already written the reason to `error`.
    if (isFrame(it.tag) && !wellFormed(it, depth + 1, error)) return false;
  }
  if (!c.error().empty()) {
    if (error) *error = c.error();
    return false;
  }
  return true;
}

// --------------------------------------------------------------------------------- indexing

namespace {

// The values of an object frame's own data when they are exactly `tags`; false otherwise.
bool exactly(Item const& frame, std::vector<Tag> const& tags, std::vector<Item>& items) {
  if (frame.tag != Tag::object || !itemsOf(frame, items)) return false;
  // The count must agree as well, so an extra value at the end is a mismatch.
  if (items.size() != tags.size()) return false;
  for (std::size_t i = 0; i < tags.size(); ++i)
    if (items[i].tag != tags[i]) return false;
  return true;
}

}  // namespace

// Only the first failure is kept, so callers further up can return false without covering the
// precise reason. The argument is a logical offset and is converted here.
bool StoredModel::fail(std::string const& why, std::uint64_t logicalOffset) {
  if (error_.empty()) {
    error_ = why;
    hasOffset_ = true;
    errorOffset_ = fileOffsetOf(logicalOffset);
  }
  return false;
}

// Gives, for example, "name: bad at offset 40: reason"; the offset part is dropped when none was
// recorded.
std::string StoredModel::errorText() const {
  return name_ + ": bad" + (hasOffset_ ? " at offset " + std::to_string(errorOffset_) : std::string()) +
         ": " + error_;
}

// Replaces whatever was loaded before. The order is fixed by the layout: container, model header,
// the database's record, then its domain, which brings in all other nodes. After a failure nodes_
// can hold the nodes read up to that point.
bool StoredModel::load(std::string bytes, std::string const& name) {
  name_ = name;
  nodes_.clear();
  children_.clear();
  error_.clear();
  hasOffset_ = false;
  readContainer(bytes, container_);
  // The payloads have been copied into the container's logical string, so the raw file is released
  // here to avoid holding the data twice.
  bytes.clear();
  bytes.shrink_to_fit();
  if (!container_.ok) {
    error_ = container_.error;
    hasOffset_ = true;
    // Copied directly and not passed through fail(), because container errors already carry file
    // offsets.
    errorOffset_ = container_.errorOffset;
    return false;
  }
  Cursor c(container_.logical, 0);
  // The file header.
  std::vector<Item> v;
  if (!c.next(headerObject) || headerObject.tag != Tag::object)
    return fail("not a model file: it does not start with a model header", 0);
  // The magic is tested by itself first, so that a foreign file gets a different message from a
  // model header with unexpected values.
  if (!itemsOf(headerObject, v) || v.size() < 1 || v[0].tag != Tag::string ||
      v[0].data != DbIoFileHeader::magic)
    return fail("not a model file: its first object is no model header", 0);
  if (!exactly(headerObject, {Tag::string, Tag::i32, Tag::u64, Tag::bytes, Tag::i64}, v))
    return fail("the model header holds other values than a model header has", headerObject.offset);
  format = static_cast<std::int32_t>(v[1].i());
  versionNumber = v[2].bits;
  versionBits = v[3].data;
  announcedNodes = v[4].i();
  if (format < 1 || format > DbIoFileHeader::currentFormat)
    return fail("the file is in model format " + std::to_string(format) + "; this program reads formats 1 to " +
                    std::to_string(DbIoFileHeader::currentFormat), v[1].offset);
  // The number of bits rounded up to bytes: 12 bits need (12 + 7) / 8 = 2 bytes, and 0 bits need
  // none.
  if (versionBits.size() != (versionNumber + 7) / 8)
    return fail("the model header's version holds " + std::to_string(versionBits.size()) +
                    " bytes for " + std::to_string(versionNumber) + " bits", v[3].offset);
  if (announcedNodes < 0) return fail("the file announces a negative number of nodes", v[4].offset);

  // The header's count is a hint; no node is stored in fewer than 62 bytes.
  nodes_.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(announcedNodes), container_.logical.size() / 62)) + 1);
  // Index 0 is set aside for the database. key() stops its climb there, and find() and keyOrder()
  // start from it.
  nodes_.emplace_back();
  StoredNode db;
  // With -1 the record's type is not compared with an announced one, so it is checked just below.
  if (!readRecord(c, -1, {}, db)) return false;
  if (db.type != 0 && db.type != 1)
    return fail("the database's record names type " + std::to_string(db.type), db.objects);
  db.isDomain = true;
  nodes_[0] = db;
  if (!readDomain(c, 0)) return false;
  if (!c.atEnd()) return fail("data follows the model", c.offset());
  if (!c.error().empty()) return fail(c.error(), c.errorOffset());
  return true;
}

// The record of a node whose stored type and relative key are `type` (-1: the database's, any
// of 0 and 1) and `key` (empty for the database).
bool StoredModel::readRecord(Cursor& c, std::int32_t type, std::vector<std::int32_t> const& key,
                             StoredNode& node) {
  Item header;
  const std::uint64_t at = c.offset();
  if (!c.next(header) || header.tag != Tag::object)
    return fail(c.error().empty() ? "a node header is missing" : c.error(), c.error().empty() ? at : c.errorOffset());
  std::vector<Item> v;
  if (!itemsOf(header, v) || v.size() < 2 || v[0].tag != Tag::i32 || v[1].tag != Tag::u32)
    return fail("a node header that holds no type and key", header.offset);
  const std::uint64_t length = v[1].bits;
  // Two leading values, the key parts, and five more: 8 values for a one-part key. This test has
  // to come before the indexing below, which relies on the size.
  if (length != key.size() || v.size() != 2 + length + 5)
    return fail("the header of node " + keyText(key) + " has the wrong shape", header.offset);
  for (std::size_t i = 0; i < length; ++i) {
    if (v[2 + i].tag != Tag::i32 || static_cast<std::int32_t>(v[2 + i].i()) != key[i])
      return fail("the header of node " + keyText(key) + " names another key", header.offset);
  }
  // The first value after the key. For a one-part key n is 3, so the three counts are v[5], v[6]
  // and v[7].
  const std::size_t n = 2 + length;
  if (v[n].tag != Tag::i8 || v[n].i() != ':' || v[n + 1].tag != Tag::u32 || v[n + 1].bits != 3 ||
      v[n + 2].tag != Tag::i32 || v[n + 3].tag != Tag::i32 || v[n + 4].tag != Tag::i32)
    return fail("the header of node " + keyText(key) + " does not count three kinds of objects", header.offset);
  node.type = static_cast<std::int32_t>(v[0].i());
  if (type >= 0 && node.type != type)
    return fail("the header of node " + keyText(key) + " names type " + std::to_string(node.type) +
                    " where its domain announced " + std::to_string(type), header.offset);
  node.own = static_cast<std::int32_t>(v[n + 2].i());
  node.attributes = static_cast<std::int32_t>(v[n + 3].i());
  node.specific = static_cast<std::int32_t>(v[n + 4].i());
  auto plausible = [](std::int32_t x) { return x >= 0 && x <= DbIoLimits::maxRecordObjects; };
  if (!plausible(node.own) || !plausible(node.attributes) || !plausible(node.specific))
    return fail("the header of node " + keyText(key) + " counts " + std::to_string(node.own) + ", " +
                    std::to_string(node.attributes) + " and " + std::to_string(node.specific) + " objects",
                header.offset);
  return readObjects(c, key, node, header.offset);
}

// The objects of a record whose counts `node` holds already.
bool StoredModel::readObjects(Cursor& c, std::vector<std::int32_t> const& key, StoredNode& node,
                              std::uint64_t countedAt) {
  auto plausible = [](std::int32_t x) { return x >= 0 && x <= DbIoLimits::maxRecordObjects; };
  // Nodes in the newer format arrive here without passing through readRecord, so their counts are
  // checked here, before they decide how many objects are read.
  if (!plausible(node.own) || !plausible(node.attributes) || !plausible(node.specific))
    return fail("node " + keyText(key) + " counts " + std::to_string(node.own) + ", " +
                    std::to_string(node.attributes) + " and " + std::to_string(node.specific) + " objects",
                countedAt);
  node.objects = c.offset();
  // Added in 64 bits, so the sum of three 32-bit counts cannot overflow.
  const std::int64_t total = std::int64_t(node.own) + node.attributes + node.specific;
  for (std::int64_t i = 0; i < total; ++i) {
    Item o;
    const std::uint64_t here = c.offset();
    if (!c.next(o) || o.tag != Tag::object)
      return fail(c.error().empty() ? "node " + keyText(key) + " has fewer objects than its header counts"
                                    : c.error(),
                  c.error().empty() ? here : c.errorOffset());
    std::string why;
    // Nested frames are checked while loading, which lets objects() ignore the result of itemsOf
    // later.
    if (!wellFormed(o, 0, &why)) return fail(why + " (in node " + keyText(key) + ")", o.offset);
  }
  // The range from `objects` up to here holds exactly the counted objects; objects() and
  // storedParent cut it out again.
  node.objectsEnd = c.offset();
  return true;
}

// Reads the domain of node `index`: a header object, a node count, then the nodes. An instance's
// own domain follows directly after its record and is read by recursion before the next sibling.
// The node must already be in nodes_, because key() climbs from it.
bool StoredModel::readDomain(Cursor& c, std::uint32_t index) {
  std::vector<std::int32_t> domainKey = key(index);
  // The database's key is empty and each instance adds one part, so the key's size is the nesting
  // level. This also bounds the recursion.
  if (domainKey.size() >= DbIoLimits::maxDomainDepth)
    return fail("instances nested deeper than " + std::to_string(DbIoLimits::maxDomainDepth) + " levels",
                c.offset());
  Item header;
  const std::uint64_t at = c.offset();
  if (!c.next(header) || header.tag != Tag::object)
    return fail("the header of domain " + keyText(domainKey) + " is missing", at);
  std::string why;
  if (!wellFormed(header, 0, &why)) return fail(why, header.offset);
  // Always reached by index: nodes_ grows below, which would invalidate a reference kept across
  // the loop.
  nodes_[index].domainHeader = header.offset;
  Item count;
  if (!c.next(count) || count.tag != Tag::i32)
    return fail("the node count of domain " + keyText(domainKey) + " is missing", c.offset());
  const std::int64_t n = count.i();
  // A node takes at least one byte, so a count above the size of the data cannot be right.
  if (n < 0 || static_cast<std::uint64_t>(n) > container_.logical.size())
    return fail("domain " + keyText(domainKey) + " announces " + std::to_string(n) + " nodes", count.offset);
  std::vector<std::uint32_t> mine;
  mine.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n),
                                                                 (container_.logical.size() - c.offset()) / 62)));
  std::vector<std::int32_t> seen;
  for (std::int64_t i = 0; i < n; ++i) {
    Item pair;
    const std::uint64_t here = c.offset();
    if (!c.next(pair) || pair.tag != Tag::object)
      return fail("domain " + keyText(domainKey) + " holds " + std::to_string(i) + " of the " +
                      std::to_string(n) + " nodes it announces", here);
    std::vector<Item> v;
    std::int32_t type = 0, proto = 0;
    StoredNode node;
    if (format >= DbIoFileHeader::format2) {
      // The head: type, proto key and the counts (none for 1, 0, 0; one for 1, 0, s; or three).
      if (!itemsOf(pair, v) || v.size() < 2 || v[0].tag != Tag::i32 || v[1].tag != Tag::i32)
        return fail("a node of domain " + keyText(domainKey) + " has no head of type and key", pair.offset);
      // Counts the i32 values after type and key, stopping at three or at the first value of
      // another kind.
      std::size_t counts = 0;
      while (2 + counts < v.size() && counts < 3 && v[2 + counts].tag == Tag::i32) ++counts;
      if (counts == 2) return fail("the head of a node of domain " + keyText(domainKey) + " holds two counts", pair.offset);
      // A head of 5, 7, 1 has one count and gives own 1, attributes 0, specific 1. A head of 4, 9
      // has none and gives 1, 0, 0. A head of 2, 3, 1, 0, 1 states all three.
      node.own = counts == 3 ? static_cast<std::int32_t>(v[2].i()) : 1;
      node.attributes = counts == 3 ? static_cast<std::int32_t>(v[3].i()) : 0;
      node.specific = counts == 3 ? static_cast<std::int32_t>(v[4].i()) : counts == 1 ? static_cast<std::int32_t>(v[2].i()) : 0;
    } else if (!exactly(pair, {Tag::i32, Tag::u32, Tag::i32}, v) || v[1].bits != 1) {
      return fail("a node of domain " + keyText(domainKey) + " has no type and one-part key", pair.offset);
    }
    type = static_cast<std::int32_t>(v[0].i());
    // In the older format v[1] is the key's length, always 1 here, so the key itself stands one
    // place later.
    proto = static_cast<std::int32_t>(v[format >= DbIoFileHeader::format2 ? 1 : 2].i());
    std::vector<std::int32_t> k = domainKey;
    k.push_back(proto);
    // Types 0 and 1 are accepted by load for the database's record alone, so a node inside a
    // domain may not carry them.
    if (type < 0 || type == 0 || type == 1 || type == 3)
      return fail("node " + keyText(k) + " is stored with type " + std::to_string(type) +
                      ", which no stored node has", pair.offset);
    if (proto == std::numeric_limits<std::int32_t>::min())
      return fail("a node of domain " + keyText(domainKey) + " has the null key", pair.offset);
    seen.push_back(proto);
    node.protoKey = proto;
    node.domain = index;
    node.depth = static_cast<std::uint32_t>(k.size());
    if (format >= DbIoFileHeader::format2) {
      node.type = type;
      // Only the one-part key is passed, so messages from the record readers name the node by its
      // key within this domain.
      if (!readObjects(c, {proto}, node, pair.offset)) return false;
    } else if (!readRecord(c, type, {proto}, node)) {
      return false;
    }
    if (nodes_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
      return fail("too many nodes", pair.offset);
    const auto self = static_cast<std::uint32_t>(nodes_.size());
    node.isDomain = type == 2;
    // Stored before its domain is read, because the recursive call asks for its key and writes to
    // its entry. Parents therefore stand before their children in nodes_.
    nodes_.push_back(node);
    mine.push_back(self);
    if (node.isDomain && !readDomain(c, self)) return false;
  }
  std::sort(seen.begin(), seen.end());
  // Sorting brings equal keys together, so comparing neighbours is enough. find() stops at the
  // first match and relies on keys being unique within a domain.
  if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
    return fail("domain " + keyText(domainKey) + " stores a key twice", count.offset);
  // Children are appended only after the whole domain is read, since nested domains append theirs
  // in between. If the database holds 1 and 3, and instance 1 holds 2, children_ is 2, 1, 3: node
  // 1 starts at 0 with one child, the database at 1 with two.
  nodes_[index].firstChild = static_cast<std::uint32_t>(children_.size());
  nodes_[index].childCount = static_cast<std::uint32_t>(mine.size());
  children_.insert(children_.end(), mine.begin(), mine.end());
  return true;
}

// The children in file order, which need not be key order; sortedChildren sorts a copy.
std::vector<std::uint32_t> StoredModel::storedChildren(std::uint32_t d) const {
  StoredNode const& n = nodes_[d];
  return std::vector<std::uint32_t>(children_.begin() + n.firstChild,
                                    children_.begin() + n.firstChild + n.childCount);
}

std::vector<std::uint32_t> StoredModel::sortedChildren(std::uint32_t d) const {
  std::vector<std::uint32_t> out = storedChildren(d);
  std::sort(out.begin(), out.end(), [this](std::uint32_t a, std::uint32_t b) {
    return nodes_[a].protoKey < nodes_[b].protoKey;
  });
  return out;
}

// Climbs from the node through its domains, so the parts come innermost first and are reversed at
// the end. Node 3 in instance 7 collects 3, 7 and gives (7,3); the database gives an empty key.
std::vector<std::int32_t> StoredModel::key(std::uint32_t i) const {
  std::vector<std::int32_t> k;
  while (i != 0 && i != kNoNode) {
    k.push_back(nodes_[i].protoKey);
    i = nodes_[i].domain;
  }
  std::reverse(k.begin(), k.end());
  return k;
}

// Goes down one domain per key part, scanning its children one after another. An empty key finds
// the database; a part below a node that is no domain finds nothing.
std::uint32_t StoredModel::find(std::vector<std::int32_t> const& k) const {
  if (nodes_.empty()) return kNoNode;
  std::uint32_t at = 0;
  for (std::int32_t part : k) {
    if (!nodes_[at].isDomain) return kNoNode;
    std::uint32_t next = kNoNode;
    StoredNode const& d = nodes_[at];
    for (std::uint32_t j = 0; j < d.childCount; ++j) {
      if (nodes_[children_[d.firstChild + j]].protoKey == part) {
        next = children_[d.firstChild + j];
        break;
      }
    }
    if (next == kNoNode) return kNoNode;
    at = next;
  }
  return at;
}

std::vector<Item> StoredModel::objects(std::uint32_t i) const {
  StoredNode const& n = nodes_[i];
  std::vector<Item> out;
  itemsOf(logical().substr(static_cast<std::size_t>(n.objects), static_cast<std::size_t>(n.objectsEnd - n.objects)),
          n.objects, out);
  return out;
}

// Meant for a node that is a domain, as only readDomain records this offset. The section runs on
// to the end of the data, but a single item is read from it.
Item StoredModel::domainHeaderOf(std::uint32_t i) const {
  Cursor c(logical().substr(static_cast<std::size_t>(nodes_[i].domainHeader)), nodes_[i].domainHeader);
  Item it;
  c.next(it);
  return it;
}

// Walks depth first with a stack of its own, each entry being a sorted child list and the next
// position in it. With children 9 and 7, where 7 is an instance holding 1, the order is database,
// 7, (7,1), 9.
std::vector<std::uint32_t> StoredModel::keyOrder() const {
  std::vector<std::uint32_t> out;
  if (nodes_.empty()) return out;
  out.reserve(nodes_.size());
  std::vector<std::pair<std::vector<std::uint32_t>, std::size_t>> stack;
  out.push_back(0);
  stack.push_back({sortedChildren(0), 0});
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.second == top.first.size()) {
      stack.pop_back();
      continue;
    }
    // Copied out, and the position advanced, before the push below: growing the stack can leave
    // `top` dangling.
    const std::uint32_t n = top.first[top.second++];
    out.push_back(n);
    if (nodes_[n].isDomain) stack.push_back({sortedChildren(n), 0});
  }
  return out;
}

// ------------------------------------------------------------------------------------ keys

std::string keyText(std::vector<std::int32_t> const& key) {
  std::string s = "(";
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i) s += ",";
    s += std::to_string(key[i]);
  }
  return s + ")";
}

// Takes "(7,1)" or "7/1". "()" is the database's empty key, while an empty text is refused. On
// failure `key` may hold the parts read so far.
bool parseKey(std::string const& text, std::vector<std::int32_t>& key) {
  key.clear();
  std::string t = text;
  char sep = '/';
  if (!t.empty() && t.front() == '(') {
    if (t.back() != ')') return false;
    // A lone "(" has failed the test for ")" above, so the text has at least two characters here.
    t = t.substr(1, t.size() - 2);
    sep = ',';
    if (t.empty()) return true;
  }
  if (t.empty()) return false;
  std::size_t p = 0;
  // Runs while p equals the size too, so a trailing separator yields an empty last part, which is
  // refused: "7/" is no key. After a proper last part p is size + 1 and the loop ends.
  while (p <= t.size()) {
    std::size_t q = t.find(sep, p);
    if (q == std::string::npos) q = t.size();
    std::string part = t.substr(p, q - p);
    std::size_t i = 0;
    bool negative = false;
    if (i < part.size() && part[i] == '-') {
      negative = true;
      ++i;
    }
    if (i == part.size()) return false;
    std::int64_t v = 0;
    for (; i < part.size(); ++i) {
      if (part[i] < '0' || part[i] > '9') return false;
      v = v * 10 + (part[i] - '0');
      // Tested after each digit, so `v` cannot overflow however long the text is. One above the
      // maximum is let through because "-2147483648" needs it; without the minus sign, 2147483648
      // fails the range test below.
      if (v > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return false;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
      return false;
    key.push_back(static_cast<std::int32_t>(v));
    p = q + 1;
  }
  return true;
}

}  // namespace mdb
