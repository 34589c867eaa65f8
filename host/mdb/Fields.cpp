/*
 * Turns a stored node into a list of named entries and renders those entries as text or JSON.
 * describe is the way in: it uses the node's counts to hand each stored object to the node, aspect
 * or plain frame handling, and adds the header of a domain last. Each step tries a known shape and
 * otherwise falls back to generic entries that show tags and values. entryText and entryJson
 * choose their format by field name and index items without checks, so they depend on the item
 * order set by the builders here. The word tables serve both printing and reading words back.
 */
#include "Fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Escape.h"
#include "host/HostInspect.h"

namespace mdb {

namespace {

// Lookups go both ways and take the first match, so words and values must each be unique within a
// table.
struct Named {
  const char* word;
  std::int32_t value;
};

const Named kKinds[] = {{"line", 1}, {"station", 2}, {"operation", 3}, {"robot", 4},
                        {"fixture", 5}, {"tool", 6}, {"part", 7}};
// The value 3 has no word; describe prints a type without a word as its number.
const Named kTypes[] = {{"database", 0}, {"internal-database", 1}, {"instance", 2},
                        {"frame", 4}, {"item", 5}};

// The word of `value` in a table, or null.
template <std::size_t N>
const char* wordOf(const Named (&table)[N], std::int32_t value) {
  for (Named const& n : table)
    if (n.value == value) return n.word;
  return nullptr;
}

// The value of `word` in a table into `value`; false (value untouched) when it names none.
template <std::size_t N>
bool valueOf(const Named (&table)[N], std::string const& word, std::int32_t& value) {
  for (Named const& n : table) {
    if (word == n.word) {
      value = n.value;
      return true;
    }
  }
  return false;
}

// The slot and class number together select an entry. The tags follow the stored item order, and
// the fields must cover them exactly: placement has 5 tags for name (1), position (3) and rotation
// (1).
struct AspectClass {
  const char* word;
  std::int32_t slot;
  std::int32_t cls;
  std::vector<Tag> tags;
  std::vector<const char*> fields;  // one per field; position takes three f64
};

// Built on first use and shared from then on; matchFields relies on each entry's tags and fields
// agreeing.
const std::vector<AspectClass>& aspectClasses() {
  static const std::vector<AspectClass> classes = {
      {"timing", 1, 21, {Tag::i32, Tag::i32}, {"cycle", "setup"}},
      {"capability", 2, 22, {Tag::f64, Tag::f64}, {"payload", "reach"}},
      {"placement", 3, 23, {Tag::wstring, Tag::f64, Tag::f64, Tag::f64, Tag::f64},
       {"name", "position", "rotation"}},
  };
  return classes;
}

// Makes an item that has no bytes in the file behind it, for values such as a node's counts that
// come from elsewhere.
Item synth(Tag t, std::uint64_t bits) {
  Item it;
  it.tag = t;
  it.bits = bits;
  return it;
}

Entry field(const char* name, std::vector<Item> items) {
  Entry e;
  e.kind = Entry::field;
  e.name = name;
  e.items = std::move(items);
  return e;
}

// Declared ahead because frameEntry and generic call each other to follow nested frames.
Entry generic(Item const& it);

Entry frameEntry(std::string name, std::string label, Item const& frame) {
  Entry e;
  e.kind = Entry::frame;
  e.name = std::move(name);
  e.label = std::move(label);
  std::vector<Item> items;
  itemsOf(frame, items);
  for (Item const& i : items) e.inner.push_back(generic(i));
  return e;
}

// Objects, sub-objects and commands open into nested entries, the last two labelled with their
// number; anything else becomes a single item entry.
Entry generic(Item const& it) {
  if (it.tag == Tag::object) return frameEntry("obj", std::string(), it);
  if (it.tag == Tag::sub || it.tag == Tag::command)
    return frameEntry(tagName(it.tag), std::to_string(it.number), it);
  Entry e;
  e.kind = Entry::item;
  e.items = {it};
  return e;
}

// Splits items into fields by `tags`/`names` (position takes three f64); false when the
// first items do not have those tags.
bool matchFields(std::vector<Item> const& items, std::size_t from, std::vector<Tag> const& tags,
                 std::vector<const char*> const& names, std::vector<Entry>& out) {
  // The subtraction is unsigned, so from must not exceed items.size(). Surplus items are allowed
  // here, and callers that need an exact fit compare sizes themselves.
  if (items.size() - from < tags.size()) return false;
  // All tags are checked before anything is added, so a mismatch leaves out as it was.
  for (std::size_t i = 0; i < tags.size(); ++i)
    if (items[from + i].tag != tags[i]) return false;
  std::size_t at = from;
  for (const char* name : names) {
    // Tags wstring, i32, f64, f64, f64 with the names name, number, position are cut into items 0,
    // 1 and 2 to 4. Names that take more items than there are tags could run past the end.
    const std::size_t take = std::strcmp(name, "position") == 0 ? 3 : 1;
    out.push_back(field(name, std::vector<Item>(items.begin() + at, items.begin() + at + take)));
    at += take;
  }
  return true;
}

// Own data items: those before the first sub-object or command frame.
std::size_t ownDataEnd(std::vector<Item> const& items) {
  // Plain objects count as own data: wstring, object, sub, i32 gives 2, even though an i32 follows
  // the frame.
  std::size_t n = 0;
  while (n < items.size() && items[n].tag != Tag::sub && items[n].tag != Tag::command) ++n;
  return n;
}

// The single item of an object frame whose own data is exactly one item of tag `t`.
bool single(Item const& frame, Tag t, Item& out) {
  // A wrong frame, a parse failure, a second item or another tag all give false, with out
  // untouched.
  std::vector<Item> items;
  if (frame.tag != Tag::object || !itemsOf(frame, items) || items.size() != 1 || items[0].tag != t)
    return false;
  out = items[0];
  return true;
}

// The node object: own data by the class's fields, then identifiers and other frames.
void describeNodeObject(Item const& obj, NodeDesc& d) {
  std::vector<Item> items;
  itemsOf(obj, items);
  const std::size_t ownEnd = ownDataEnd(items);
  std::vector<Entry> named;
  std::size_t used = 0;
  if (d.type == 4 && matchFields(items, 0, {Tag::wstring, Tag::i32, Tag::f64, Tag::f64, Tag::f64},
                                 {"name", "number", "position"}, named)) {
    // Counts stored items, not entries: five items became three fields.
    used = 5;
  } else if (d.type == 5 &&
             matchFields(items, 0,
                         {Tag::i32, Tag::wstring, Tag::i32, Tag::f64, Tag::f64, Tag::f64, Tag::i32},
                         {"kind", "name", "number", "position", "parent"}, named)) {
    used = 7;
    d.isItem = true;
    d.parent = static_cast<std::int32_t>(items[6].i());
    const char* k = kindWord(static_cast<std::int32_t>(items[0].i()));
    // An unlisted kind number still leaves a matched item, shown under the general word.
    d.kindWord = k ? k : "item";
  } else if (d.type == 2 && ownEnd >= 2 && items[0].tag == Tag::object && items[1].tag == Tag::object) {
    // An instance keeps its library in nested objects: the first holds the path string and an
    // object around the alias, the second holds the document type. Nothing is named unless all of
    // them fit.
    std::vector<Item> lib, inner;
    Item doc, alias;
    if (itemsOf(items[0], lib) && lib.size() == 2 && lib[0].tag == Tag::string &&
        single(lib[1], Tag::string, alias) && single(items[1], Tag::i32, doc)) {
      named.push_back(field("library", {lib[0], alias}));
      named.push_back(field("doctype", {doc}));
      d.library = std::string(lib[0].data);
      used = 2;
      Item data;
      // Only a lone third object with one string is taken as library data; with any other count
      // the remaining own items are shown generically.
      if (ownEnd == 3 && single(items[2], Tag::string, data)) {
        named.push_back(field("library-data", {data}));
        used = 3;
      }
    }
  }
  if (used > ownEnd) {  // a class's fields never reach into the frames
    named.clear();
    used = 0;
  }
  // Types 0 and 1 have no field list to match, so the type alone makes them known.
  d.knownShape = used > 0 || d.type == 0 || d.type == 1;
  if (d.type == 4 || d.type == 5) {
    if (!named.empty()) {
      // An item's fields start with its kind, which puts the name second; a frame's name comes
      // first.
      d.displayName = wideToUtf8(named[d.type == 5 ? 1 : 0].items[0].data);
      d.hasName = true;
    }
  }
  for (Entry& e : named) d.entries.push_back(std::move(e));
  // The named fields stand for the first used items, so starting here shows the rest once and in
  // stored order.
  for (std::size_t i = used; i < items.size(); ++i) {
    Item const& it = items[i];
    Item inner;
    // Command 1 counts as the identifier only when it holds one object with exactly 16 bytes; any
    // other content falls through to the generic entry.
    if (i >= ownEnd && it.tag == Tag::command && it.number == 1) {
      std::vector<Item> v;
      if (itemsOf(it, v) && v.size() == 1 && single(v[0], Tag::bytes, inner) && inner.data.size() == 16) {
        d.entries.push_back(field("guid", {inner}));
        d.guidHex = guidText(inner.data);
        continue;
      }
    }
    // Command 2 is read in the same way, with one object around one string.
    if (i >= ownEnd && it.tag == Tag::command && it.number == 2) {
      std::vector<Item> v;
      if (itemsOf(it, v) && v.size() == 1 && single(v[0], Tag::string, inner)) {
        d.entries.push_back(field("rel", {inner}));
        d.rel = std::string(inner.data);
        d.hasRel = true;
        continue;
      }
    }
    d.entries.push_back(generic(it));
  }
}

// The aspects record; false when the object does not have its shape.
bool describeAspects(Item const& obj, NodeDesc& d) {
  std::vector<Item> items;
  if (!itemsOf(obj, items) || items.empty() || items[0].tag != Tag::i32) return false;
  const std::int64_t count = items[0].i();
  // One count item is followed by three items per aspect, so a count of 2 needs exactly 7. The
  // widened arithmetic keeps a huge count from wrapping into a match.
  if (count < 0 || static_cast<std::uint64_t>(items.size()) != 1 + 3 * static_cast<std::uint64_t>(count))
    return false;
  // Every triple is checked before any entry is built: on false, describe shows the whole object
  // as a plain frame, and entries already added would show it twice.
  for (std::int64_t a = 0; a < count; ++a) {
    Item const& slot = items[static_cast<std::size_t>(1 + 3 * a)];
    Item const& cls = items[static_cast<std::size_t>(2 + 3 * a)];
    Item const& data = items[static_cast<std::size_t>(3 + 3 * a)];
    if (slot.tag != Tag::i32 || cls.tag != Tag::i32 || data.tag != Tag::object) return false;
  }
  std::vector<Entry> out;
  for (std::int64_t a = 0; a < count; ++a) {
    const auto s = static_cast<std::int32_t>(items[static_cast<std::size_t>(1 + 3 * a)].i());
    const auto c = static_cast<std::int32_t>(items[static_cast<std::size_t>(2 + 3 * a)].i());
    Item const& data = items[static_cast<std::size_t>(3 + 3 * a)];
    std::vector<Item> values;
    itemsOf(data, values);
    Entry e;
    e.kind = Entry::frame;
    e.name = "aspect";
    for (AspectClass const& k : aspectClasses()) {
      // Slot and class must both match; a known class in another slot stays generic.
      if (k.slot != s || k.cls != c) continue;
      std::vector<Entry> fields;
      // The size test is needed because matchFields tolerates surplus items, which would otherwise
      // vanish from the output.
      if (values.size() == k.tags.size() && matchFields(values, 0, k.tags, k.fields, fields)) {
        e.label = k.word;
        e.inner = std::move(fields);
        // An instance has no name among its own fields, so its display name comes from the first
        // field of its placement aspect.
        if (c == 23 && d.type == 2) {
          d.displayName = wideToUtf8(e.inner[0].items[0].data);
          d.hasName = true;
        }
      }
    }
    // An empty label means that no known class fitted. The two numbers then take its place, as in
    // "aspect 3 23 { ... }", followed by the raw items.
    if (e.label.empty()) {
      e.label = std::to_string(s) + " " + std::to_string(c);
      for (Item const& v : values) e.inner.push_back(generic(v));
    }
    out.push_back(std::move(e));
  }
  for (Entry& e : out) d.entries.push_back(std::move(e));
  return true;
}

// A named domain entry needs the full header shape: an object with one i32, sub-object 0 with one
// bytes item, and command 1 around an object with one i32. Otherwise the header is shown as a
// frame.
void describeDomain(StoredModel const& m, std::uint32_t i, NodeDesc& d) {
  Item header = m.domainHeaderOf(i);
  std::vector<Item> v;
  Item maxKey, note, flag;
  bool named = false;
  if (itemsOf(header, v) && v.size() == 3 && single(v[0], Tag::i32, maxKey) && v[1].tag == Tag::sub &&
      v[1].number == 0 && v[2].tag == Tag::command && v[2].number == 1) {
    std::vector<Item> sub, cmd;
    Item subObj;
    // single() accepts only object frames, so the sub-object's content is wrapped as one to be
    // read by the same check.
    subObj.tag = Tag::object;
    subObj.data = v[1].data;
    subObj.offset = v[1].offset + 5;
    if (single(subObj, Tag::bytes, note) && itemsOf(v[2], cmd) && cmd.size() == 1 &&
        single(cmd[0], Tag::i32, flag)) {
      // The stored order is key, note, flag, but the printers index these items as key, flag,
      // note.
      d.entries.push_back(field("domain", {maxKey, flag, note}));
      named = true;
    }
  }
  if (!named) d.entries.push_back(frameEntry("domain", std::string(), header));
  // The stored order, when it is not key order.
  std::vector<std::uint32_t> stored = m.storedChildren(i);
  std::vector<std::int32_t> keys;
  keys.reserve(stored.size());
  for (std::uint32_t c : stored) keys.push_back(m.nodes()[c].protoKey);
  // Children already in key order need no entry; its absence tells the reader that the order is
  // the usual one.
  if (std::is_sorted(keys.begin(), keys.end())) return;
  std::string list;
  // Joins runs of consecutive keys: 5, 6, 7, 2, 9 becomes "5..7 2 9". Keys are compared as 64-bit
  // values, since adding 1 to the largest 32-bit key would overflow.
  for (std::size_t a = 0; a < keys.size();) {
    std::size_t b = a;
    while (b + 1 < keys.size() && std::int64_t(keys[b + 1]) == std::int64_t(keys[b]) + 1) ++b;
    if (!list.empty()) list += ' ';
    list += std::to_string(keys[a]);
    if (b > a) list += ".." + std::to_string(keys[b]);
    a = b + 1;
  }
  Entry e;
  e.kind = Entry::field;
  e.name = "order";
  // The list travels in the label and items stays empty, so printers must handle "order" before
  // they touch items[0].
  e.label = list;
  d.entries.push_back(std::move(e));
}

// Signed tags go through i() and unsigned ones use the raw bits, so a large u64 does not print as
// negative. Frames have no single value and give "?".
std::string itemValueText(Item const& it) {
  switch (it.tag) {
    case Tag::i8:
    case Tag::i16:
    case Tag::i32:
    case Tag::i64:
      return std::to_string(it.i());
    case Tag::u8:
    case Tag::u16:
    case Tag::u32:
    case Tag::u64:
      return std::to_string(it.bits);
    case Tag::boolean: return it.bits ? "true" : "false";
    case Tag::f64: return realText(it.bits);
    case Tag::bytes:
    case Tag::string: return textLiteral(it.data);
    case Tag::wstring: return textWideLiteral(it.data);
    default: return "?";
  }
}

// JSON has no number for infinities or NaN, so these are written as strings such as "-inf".
std::string realJson(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  if (std::isfinite(v)) return realText(bits);
  return "\"" + realText(bits) + "\"";
}

std::string itemValueJson(Item const& it) {
  switch (it.tag) {
    case Tag::boolean: return it.bits ? "true" : "false";
    case Tag::f64: return realJson(it.bits);
    // JSON shows bytes as hex digits, whereas the text form shows them as an escaped literal.
    case Tag::bytes: return "\"" + hexText(it.data) + "\"";
    case Tag::string: return jsonString(it.data);
    case Tag::wstring: return jsonWideString(it.data);
    // 9007199254740992 is still written as a number; 9007199254740993 becomes a string.
    case Tag::i64:
    case Tag::u64:
      // Beyond 2^53 a JSON number loses digits in most readers: keep the text exact.
      if ((it.tag == Tag::i64 && (it.i() > (std::int64_t(1) << 53) || it.i() < -(std::int64_t(1) << 53))) ||
          (it.tag == Tag::u64 && it.bits > (std::uint64_t(1) << 53)))
        return "\"" + itemValueText(it) + "\"";
      return itemValueText(it);
    default: return itemValueText(it);
  }
}

}  // namespace

// Gives the object counts that a type implies. For an unlisted type it returns false with specific
// unset, so the caller must test the result before reading that one.
bool defaultCounts(std::int32_t type, std::int32_t& own, std::int32_t& attributes,
                   std::int32_t& specific) {
  own = 1;
  attributes = 0;
  switch (type) {
    case 0:
    case 1:
    case 2:
    case 5:
      specific = 1;
      return true;
    case 4:
      specific = 0;
      return true;
    default:
      return false;
  }
}

NodeDesc describe(StoredModel const& m, std::uint32_t i) {
  NodeDesc d;
  StoredNode const& n = m.nodes()[i];
  d.key = m.key(i);
  d.type = n.type;
  d.own = n.own;
  d.attributes = n.attributes;
  d.specific = n.specific;
  std::int32_t o, a, s;
  // The || chain must start with the call: it fills o, a and s, and on false it stops before the
  // unset s is read.
  d.explicitCounts = !defaultCounts(n.type, o, a, s) || o != n.own || a != n.attributes || s != n.specific;
  if (d.explicitCounts)
    d.entries.push_back(field("counts", {synth(Tag::i32, static_cast<std::uint32_t>(n.own)),
                                         synth(Tag::i32, static_cast<std::uint32_t>(n.attributes)),
                                         synth(Tag::i32, static_cast<std::uint32_t>(n.specific))}));
  std::vector<Item> objs = m.objects(i);
  // Objects are stored as own, then attributes, then specific. With 1 own and 2 attributes, the
  // aspects object is at index 3.
  const std::size_t aspectsAt = static_cast<std::size_t>(n.own) + static_cast<std::size_t>(n.attributes);
  for (std::size_t k = 0; k < objs.size(); ++k) {
    if (k == 0 && n.own >= 1) {
      describeNodeObject(objs[0], d);
    } else if (k == aspectsAt && n.specific >= 1) {
      // describeAspects adds nothing when it fails, so the fallback frame is the only entry for
      // this object.
      if (!describeAspects(objs[k], d)) d.entries.push_back(frameEntry("aspects", std::string(), objs[k]));
    } else {
      d.entries.push_back(frameEntry("object", std::string(), objs[k]));
    }
  }
  // Without an own object there are no class fields to show, so even types 0 and 1 count as
  // unknown here.
  if (n.own < 1) d.knownShape = false;
  const char* word = typeWord(n.type);
  // The words for types above 2 promise their named fields. A type 5 node with unexpected contents
  // is therefore shown as "5" and not as "item".
  d.typeWord = word && (d.knownShape || n.type <= 2) ? word : std::to_string(n.type);
  if (d.kindWord.empty()) d.kindWord = n.type == 5 && !d.knownShape ? std::to_string(n.type) : d.typeWord;
  if (n.isDomain) describeDomain(m, i, d);
  return d;
}

// A position prints as "position 1 2.5 0", and a frame as its name, its label if any, and its
// entries inside braces.
std::string entryText(Entry const& e) {
  if (e.kind == Entry::item) {
    return std::string(tagName(e.items[0].tag)) + " " + itemValueText(e.items[0]);
  }
  if (e.kind == Entry::frame) {
    std::string s = e.name;
    if (!e.label.empty()) s += " " + e.label;
    s += " {";
    for (Entry const& in : e.inner) s += " " + entryText(in);
    return s + " }";
  }
  std::string s = e.name;
  if (e.name == "order") return s + " " + e.label;
  if (e.name == "kind") {
    const char* w = kindWord(static_cast<std::int32_t>(e.items[0].i()));
    return s + " " + (w ? std::string(w) : std::to_string(e.items[0].i()));
  }
  if (e.name == "guid") return s + " " + guidText(e.items[0].data);
  if (e.name == "library")
    return s + " " + textLiteral(e.items[0].data) + " alias " + textLiteral(e.items[1].data);
  // Items 0, 1 and 2 are in the order that describeDomain gave them, not in stored order.
  if (e.name == "domain")
    return s + " max-key " + std::to_string(e.items[0].i()) + " contains " +
           std::to_string(e.items[1].i()) + " note " + textLiteral(e.items[2].data);
  for (Item const& it : e.items) s += " " + itemValueText(it);
  return s;
}

// The first key tells a reader which sort of entry follows: "item", "frame" or "field".
std::string entryJson(Entry const& e) {
  if (e.kind == Entry::item)
    return std::string("{\"item\": \"") + tagName(e.items[0].tag) + "\", \"value\": " + itemValueJson(e.items[0]) + "}";
  if (e.kind == Entry::frame) {
    std::string s = "{\"frame\": " + jsonString(e.name);
    if (!e.label.empty()) s += ", \"label\": " + jsonString(e.label);
    s += ", \"entries\": [";
    for (std::size_t i = 0; i < e.inner.size(); ++i) s += (i ? ", " : "") + entryJson(e.inner[i]);
    return s + "]}";
  }
  std::string v;
  if (e.name == "order") {
    v = jsonString(e.label);
  } else if (e.name == "kind") {
    const char* w = kindWord(static_cast<std::int32_t>(e.items[0].i()));
    // A known kind is a JSON string and an unknown one a bare number, so readers can tell them
    // apart by type.
    v = w ? jsonString(w) : std::to_string(e.items[0].i());
  } else if (e.name == "guid") {
    v = "\"" + guidText(e.items[0].data) + "\"";
  } else if (e.name == "library") {
    v = "{\"path\": " + jsonString(e.items[0].data) + ", \"alias\": " + jsonString(e.items[1].data) + "}";
  } else if (e.name == "domain") {
    v = "{\"maxKey\": " + std::to_string(e.items[0].i()) + ", \"contains\": " + std::to_string(e.items[1].i()) +
        ", \"note\": " + jsonString(e.items[2].data) + "}";
  } else if (e.items.size() == 1) {
    // A single value stands alone, while several become an array, as in [1, 2.5, 0] for a
    // position.
    v = itemValueJson(e.items[0]);
  } else {
    v = "[";
    for (std::size_t i = 0; i < e.items.size(); ++i) v += (i ? ", " : "") + itemValueJson(e.items[i]);
    v += "]";
  }
  return "{\"field\": " + jsonString(e.name) + ", \"value\": " + v + "}";
}

// Null when the number has no word; callers then print the number.
const char* kindWord(std::int32_t kind) { return wordOf(kKinds, kind); }
bool kindFromWord(std::string const& word, std::int32_t& kind) {
  return valueOf(kKinds, word, kind);
}
const char* typeWord(std::int32_t type) { return wordOf(kTypes, type); }
bool typeFromWord(std::string const& word, std::int32_t& type) {
  return valueOf(kTypes, word, type);
}

const char* aspectWord(std::int32_t slot, std::int32_t cls) {
  for (AspectClass const& k : aspectClasses())
    if (k.slot == slot && k.cls == cls) return k.word;
  return nullptr;
}

// Leaves slot and cls untouched when the word names no aspect.
bool aspectFromWord(std::string const& word, std::int32_t& slot, std::int32_t& cls) {
  for (AspectClass const& k : aspectClasses()) {
    if (word == k.word) {
      slot = k.slot;
      cls = k.cls;
      return true;
    }
  }
  return false;
}

// Goes through the bit pattern so that both overloads share one spelling of each value, NaN
// included.
std::string realText(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return realText(bits);
}

std::string realText(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  if (std::isnan(v)) {
    // Only this one pattern is plain "nan". Any other keeps its 16 hex digits, highest first, so
    // 0xfff8000000000000 reads "nan:fff8000000000000" and no bits are lost.
    if (bits == 0x7ff8000000000000ull) return "nan";
    std::string h = "nan:";
    for (int shift = 60; shift >= 0; shift -= 4) h += "0123456789abcdef"[(bits >> shift) & 15];
    return h;
  }
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[40];
  // Without a precision, to_chars writes the shortest text that reads back as the same double, at
  // most 24 characters, so the buffer is large enough and the error code needs no test.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string guidText(std::string_view bytes) {
  std::string h = hexText(bytes);
  // Sixteen bytes give 32 digits, grouped 8-4-4-4-12 without reordering; any other length comes
  // back as plain hex.
  if (h.size() != 32) return h;
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string hexText(std::string_view bytes) { return hostHexText(bytes); }

}  // namespace mdb
