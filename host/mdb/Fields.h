// What a stored node holds, as named fields: the reference host's node and aspect classes by
// their fields (name, number, position, ...), the library's stored parts (identifiers, the
// instance's library, domain headers) by theirs, and anything else, a node or aspect of a class
// this program does not know included, as its typed stored items. The text form, dump and diff
// all print nodes this way (docs/text-format.md).
#ifndef MDB_FIELDS_H
#define MDB_FIELDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Stored.h"

namespace mdb {

// One line of a node's description: a named field, a typed item, or a frame of further
// entries ("obj { ... }", "sub N { ... }", "cmd P { ... }", "aspect timing { ... }").
struct Entry {
  enum Kind { field, item, frame };
  Kind kind = item;
  std::string name;         // field: its name; frame: "obj", "sub", "cmd", "aspect", "aspects", "object"
  std::vector<Item> items;  // field: its values; item: the item
  std::string label;        // frame: what follows the name ("7", "timing", "5 31")
  std::vector<Entry> inner;  // frame: its entries
};

// A node's record and domain, described.
struct NodeDesc {
  std::vector<std::int32_t> key;
  std::int32_t type = 0;
  std::string typeWord;      // "database", "instance", "frame", "item", or the number
  bool knownShape = false;   // own data read as the fields of the reference host's class
  bool explicitCounts = false;  // the counts differ from what the type implies
  std::int32_t own = 0, attributes = 0, specific = 0;
  std::vector<Entry> entries;   // every line of the node's block, in order
  // Convenience values for printing and selecting.
  std::string displayName;   // UTF-8 (a host node's name, an instance's placement name)
  bool hasName = false;
  std::string kindWord;      // "station", ... for an item; else typeWord
  std::int32_t parent = 0;   // an item's parent proto key (0: none)
  bool isItem = false;
  std::string guidHex;       // empty when none
  std::string rel;           // raw bytes of the relative string id
  bool hasRel = false;
  std::string library;       // an instance's stored library name
};

// The counts a record of `type` has unless it says otherwise: (1, 0, 1) for the database, an
// instance and an item, (1, 0, 0) for a frame; false for any other type.
bool defaultCounts(std::int32_t type, std::int32_t& own, std::int32_t& attributes,
                   std::int32_t& specific);

// Describes node `i` of `model`.
NodeDesc describe(StoredModel const& model, std::uint32_t i);

// The text form of one entry, on one line (frames with their entries inside braces).
std::string entryText(Entry const& e);
// The JSON value of one entry's values (a field), or of a typed item / frame as an object.
std::string entryJson(Entry const& e);

// The words of the reference host's item kinds and node types, both ways.
const char* kindWord(std::int32_t kind);  // null when the kind has no word
bool kindFromWord(std::string const& word, std::int32_t& kind);
const char* typeWord(std::int32_t type);  // null for a type without a word
bool typeFromWord(std::string const& word, std::int32_t& type);
// The aspect classes of the reference host: name <-> (slot, class).
const char* aspectWord(std::int32_t slot, std::int32_t cls);
bool aspectFromWord(std::string const& word, std::int32_t& slot, std::int32_t& cls);

// An f64 as the text form writes it: the shortest text that reads back to the same bits
// ("inf", "-inf", "nan", or "nan:<16 hex digits>" for any other not-a-number).
std::string realText(double v);
std::string realText(std::uint64_t bits);
// Bytes as lower-case hex.
std::string hexText(std::string_view bytes);
// 16 bytes in the 8-4-4-4-12 form of a global unique identifier (other lengths as hex).
std::string guidText(std::string_view bytes);

}  // namespace mdb

#endif  // MDB_FIELDS_H
