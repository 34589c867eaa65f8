// A model file read as bytes, without the node classes: the indexed-file container (header,
// blocks, trailer), the items of its logical stream, and an index of the database's stored form
// (docs/file-format.md, "Databases") over them. Everything here works on a file written by any
// host; the commands that print, compare and convert files build on it.
//
// Every read is bounded: lengths are checked against what remains of the enclosing section,
// frames nest at most idx::format::kMaxDepth deep, instances at most DbIoLimits::maxDomainDepth,
// and a file larger than idx::format::kMaxFileBytes is refused before it is read.
#ifndef MDB_STORED_H
#define MDB_STORED_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mdb {

// ------------------------------------------------------------------------------- container

struct BlockInfo {
  std::uint64_t offset = 0;  // of the block's length field in the file
  std::uint32_t length = 0;  // payload bytes
  std::uint32_t storedCrc = 0;
  bool crcOk = false;
  bool cutOff = false;  // the file ends inside the block, or its length is impossible
};

// What the container of a file says, as far as it could be read.
struct Container {
  std::uint64_t fileSize = 0;
  bool headerRead = false;  // 20 bytes with the magic
  std::uint16_t version = 0;
  std::uint16_t flags = 0;
  std::uint32_t streamType = 0;
  std::uint32_t headerCrc = 0;
  bool headerCrcOk = false;
  std::vector<BlockInfo> blocks;  // up to the first damaged one (included)
  bool trailerRead = false;       // the trailer magic at the very end
  std::uint64_t logicalLength = 0;
  std::uint64_t blockCount = 0;
  std::uint32_t trailerCrc = 0;
  bool trailerCrcOk = false;
  // The payloads of the good blocks, in order (and what remains of a block the file ends in):
  // the whole logical stream when ok.
  std::string logical;
  bool ok = false;
  // The first damage: what, and the file offset at which it was found.
  std::string error;
  std::uint64_t errorOffset = 0;
};

// Reads the container of `bytes`. Stops at the first damage (ok false, error set), keeping
// what was read before it; checks what the library's reader checks, in its order, so a file
// that passes here opens there.
void readContainer(std::string const& bytes, Container& out);

// The file offset of logical stream offset `logical` (inside a block's payload).
std::uint64_t fileOffsetOf(std::uint64_t logical);

// Reads `path` (at most idx::format::kMaxFileBytes) through the os seam. False with `error`
// ("<path>: <reason>") when it cannot; a folder and anything but a regular file are refused.
bool readModelBytes(std::string const& path, std::string& bytes, std::string& error);

// ----------------------------------------------------------------------------------- items

enum class Tag : std::uint8_t {
  i8 = 0x01, u8 = 0x02, i16 = 0x03, u16 = 0x04, i32 = 0x05, u32 = 0x06, i64 = 0x07, u64 = 0x08,
  boolean = 0x09, f64 = 0x0A, bytes = 0x0B, string = 0x0C, wstring = 0x0D,
  object = 0x20, sub = 0x21, command = 0x22,
};

const char* tagName(Tag t);
bool isFrame(Tag t);

// One item of a logical stream. For values: `bits` holds the fixed-width value (sign-extended
// for the signed kinds), `data` the bytes of a counted value (a wide string's units as
// little-endian pairs). For frames: `data` is the payload (for a sub-object frame, the payload
// of the object frame it holds), `number` the sub-object number or the command position.
struct Item {
  Tag tag = Tag::i32;
  std::uint64_t offset = 0;  // logical offset of the tag
  std::uint64_t size = 0;    // bytes, tag included
  std::uint64_t bits = 0;
  std::int64_t number = 0;
  std::string_view data;

  std::int64_t i() const { return static_cast<std::int64_t>(bits); }
  double f() const;
  std::size_t units() const { return data.size() / 2; }
  char16_t unit(std::size_t i) const;
};

// Reads the items of one section (a logical stream, or a frame's payload) in order.
class Cursor {
 public:
  // `base` is the logical offset of section[0], for offsets in items and errors.
  Cursor(std::string_view section, std::uint64_t base) : s_(section), base_(base) {}
  bool atEnd() const { return pos_ >= s_.size(); }
  // The next item; false at the end or on a malformed item (then error() says why).
  bool next(Item& item);
  // Whether the next item has tag `t` (false at the end).
  bool peek(Tag t) const;
  std::uint64_t offset() const { return base_ + pos_; }
  std::string const& error() const { return error_; }
  std::uint64_t errorOffset() const { return errorOffset_; }

 private:
  bool fail(std::string const& why);
  std::string_view s_;
  std::uint64_t base_;
  std::size_t pos_ = 0;
  std::string error_;
  std::uint64_t errorOffset_ = 0;
};

// The items of a frame's payload (not descending into nested frames). False with `error` set
// when one is malformed.
bool itemsOf(Item const& frame, std::vector<Item>& out, std::string* error = nullptr);
bool itemsOf(std::string_view section, std::uint64_t base, std::vector<Item>& out,
             std::string* error = nullptr);
// Checks every item of `frame` down to the deepest frame (at most kMaxDepth - depth further
// levels); false with `error` at the first malformed one.
bool wellFormed(Item const& frame, unsigned depth, std::string* error);

// --------------------------------------------------------------------------------- indexing

constexpr std::uint32_t kNoNode = 0xffffffffu;

// One node of the stored database: where its record lies and what its header says.
struct StoredNode {
  std::int32_t protoKey = 0;    // last key component (0 for the database)
  std::uint32_t domain = kNoNode;  // index of the node whose domain holds it
  std::uint32_t depth = 0;      // key length
  std::int32_t type = 0;        // the type it is stored under
  std::int32_t own = 0, attributes = 0, specific = 0;
  std::uint64_t objects = 0;    // logical offset of its first record object
  std::uint64_t objectsEnd = 0;
  // Domains (the database, instances): the header object and the children in stored order.
  bool isDomain = false;
  std::uint64_t domainHeader = 0;  // logical offset of the header object
  std::uint32_t firstChild = 0;    // into StoredModel::children
  std::uint32_t childCount = 0;
};

// The stored form of one database file, indexed.
class StoredModel {
 public:
  // Indexes `bytes` (a whole file). False with error() / errorOffset() (a file offset) when the
  // container is damaged or the stream does not follow the database's stored form.
  bool load(std::string bytes, std::string const& name);

  std::string const& name() const { return name_; }
  std::string const& error() const { return error_; }
  bool hasErrorOffset() const { return hasOffset_; }
  std::uint64_t errorOffset() const { return errorOffset_; }
  // "<name>: bad at offset N: <reason>".
  std::string errorText() const;

  Container const& container() const { return container_; }
  std::string_view logical() const { return container_.logical; }
  std::uint64_t fileSize() const { return container_.fileSize; }

  // The file header's values.
  std::int32_t format = 0;
  std::uint64_t versionNumber = 0;
  std::string_view versionBits;
  std::int64_t announcedNodes = 0;
  Item headerObject;

  std::vector<StoredNode> const& nodes() const { return nodes_; }  // [0] is the database
  // The children of `domain` in stored order / in key order.
  std::vector<std::uint32_t> storedChildren(std::uint32_t domain) const;
  std::vector<std::uint32_t> sortedChildren(std::uint32_t domain) const;
  // The full key of node `i` (empty for the database).
  std::vector<std::int32_t> key(std::uint32_t i) const;
  // The node with full key `key`, or kNoNode.
  std::uint32_t find(std::vector<std::int32_t> const& key) const;
  // The record objects of node `i` (own + attributes + specific object frames).
  std::vector<Item> objects(std::uint32_t i) const;
  // The domain header object of node `i` (a domain).
  Item domainHeaderOf(std::uint32_t i) const;
  // Every node's index in depth-first key order (the database first).
  std::vector<std::uint32_t> keyOrder() const;

 private:
  bool fail(std::string const& why, std::uint64_t logicalOffset);
  bool readRecord(Cursor& c, std::int32_t type, std::vector<std::int32_t> const& key,
                  StoredNode& node);
  bool readObjects(Cursor& c, std::vector<std::int32_t> const& key, StoredNode& node,
                   std::uint64_t countedAt);
  bool readDomain(Cursor& c, std::uint32_t index);

  std::string name_;
  Container container_;
  std::vector<StoredNode> nodes_;
  std::vector<std::uint32_t> children_;
  std::string error_;
  bool hasOffset_ = false;
  std::uint64_t errorOffset_ = 0;
};

// "(5,9)"; "()" for the empty key.
std::string keyText(std::vector<std::int32_t> const& key);
// Parses "(5,9)", "5/9", "5" (and "()" for the database). False when it is none of these.
bool parseKey(std::string const& text, std::vector<std::int32_t>& key);

}  // namespace mdb

#endif  // MDB_STORED_H
