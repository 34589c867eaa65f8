// The two identity maps: thin rules (no empty ids, the first node wins) over their tables. The
// global-unique-id map keeps its own open-addressing table, filled from a log of insertions:
// a million-node model is made or read with one append per node, and the table, when a lookup
// asks for it, is built in one pass whose memory accesses overlap.
#include "DbIdentityMaps.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// A seed of the process, so that nobody can choose identifiers that pile up in one run of the
// table (a file is read into the map as it comes).
struct Seed {
  std::uint64_t lo, hi;
};

Seed const& seed() {
  static const Seed s = [] {
    ApiGlobalUniqueId const random = ApiGlobalUniqueId::generate();
    Seed out;
    std::memcpy(&out.lo, random.bytes().data(), 8);
    std::memcpy(&out.hi, random.bytes().data() + 8, 8);
    return out;
  }();
  return s;
}

// Every byte of the identifier counts: identifiers that share their first word, or any other
// part, still spread over the whole table (its high half places an identifier).
std::uint64_t hashOf(ApiGlobalUniqueId const& id) {
  std::uint64_t lo, hi;
  std::memcpy(&lo, id.bytes().data(), 8);
  std::memcpy(&hi, id.bytes().data() + 8, 8);
  Seed const& s = seed();
  std::uint64_t a = (lo ^ s.lo) * 0x9e3779b97f4a7c15ull;
  a ^= a >> 32;
  std::uint64_t b = (hi ^ s.hi) * 0xbf58476d1ce4e5b9ull;
  b ^= b >> 29;
  std::uint64_t h = (a + b) * 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

// Two identifiers compared as two words (the byte-wise comparison is a library call).
inline bool sameId(ApiGlobalUniqueId const& a, ApiGlobalUniqueId const& b) {
  std::uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, a.bytes().data(), 8);
  std::memcpy(&a1, a.bytes().data() + 8, 8);
  std::memcpy(&b0, b.bytes().data(), 8);
  std::memcpy(&b1, b.bytes().data() + 8, 8);
  return ((a0 ^ b0) | (a1 ^ b1)) == 0;
}

inline bool isFree(ApiGlobalUniqueId const& id) {
  std::uint64_t w0, w1;
  std::memcpy(&w0, id.bytes().data(), 8);
  std::memcpy(&w1, id.bytes().data() + 8, 8);
  return (w0 | w1) == 0;
}

constexpr std::size_t kMinSlots = 16;

constexpr std::size_t kFirstLogBlock = 16;
constexpr std::size_t kLargestLogBlock = 4096;
// How many slots ahead of an insertion the table's memory is asked for.
constexpr std::size_t kPrefetchAhead = 8;

std::size_t logBlockSize(std::size_t block) {
  return block >= 8 ? kLargestLogBlock : kFirstLogBlock << block;
}

// The slots of the first `blocks` log blocks together.
std::size_t logCapacity(std::size_t blocks) {
  if (blocks <= 8) return kFirstLogBlock * ((std::size_t(1) << blocks) - 1);
  return kFirstLogBlock * 255 + (blocks - 8) * kLargestLogBlock;
}

inline void prefetch(void const* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace

DbGlobalUniqueIdToNodeMap::DbGlobalUniqueIdToNodeMap()
    : slots_(nullptr), capacity_(0), used_(0), logged_(0) {}

DbGlobalUniqueIdToNodeMap::DbGlobalUniqueIdToNodeMap(DbGlobalUniqueIdToNodeMap const& other)
    : DbGlobalUniqueIdToNodeMap() {
  copyFrom(other);
}

DbGlobalUniqueIdToNodeMap& DbGlobalUniqueIdToNodeMap::operator=(
    DbGlobalUniqueIdToNodeMap const& other) {
  if (this != &other) {
    DbGlobalUniqueIdToNodeMap copy(other);
    std::swap(slots_, copy.slots_);
    std::swap(capacity_, copy.capacity_);
    std::swap(used_, copy.used_);
    log_.swap(copy.log_);
    std::swap(logged_, copy.logged_);
  }
  return *this;
}

DbGlobalUniqueIdToNodeMap::~DbGlobalUniqueIdToNodeMap() { clear(); }

void DbGlobalUniqueIdToNodeMap::copyFrom(DbGlobalUniqueIdToNodeMap const& other) {
  // The copy keeps the source's table and log as they are: it answers the same lookups
  // whether or not the source's log could be placed.
  if (other.slots_) {
    slots_ = new Slot[other.capacity_]();
    capacity_ = other.capacity_;
    std::copy(other.slots_, other.slots_ + other.capacity_, slots_);
    used_ = other.used_;
  }
  log_.reserve(other.log_.size());
  std::size_t left = other.logged_;
  for (std::size_t b = 0; b < other.log_.size() && left > 0; ++b) {
    const std::size_t n = std::min(left, logBlockSize(b));
    for (std::size_t i = 0; i < n; ++i) appendLog(other.log_[b][i]);
    left -= n;
  }
}

void DbGlobalUniqueIdToNodeMap::clear() {
  delete[] slots_;
  slots_ = nullptr;
  capacity_ = used_ = 0;
  dropLog();
}

void DbGlobalUniqueIdToNodeMap::dropLog() const {
  for (Slot* block : log_) delete[] block;
  log_.clear();
  logged_ = 0;
}

void DbGlobalUniqueIdToNodeMap::appendLog(Slot const& s) {
  if (logged_ == logCapacity(log_.size())) {
    log_.reserve(log_.size() + 1);  // may throw: nothing has changed yet
    log_.push_back(new Slot[logBlockSize(log_.size())]);
  }
  const std::size_t block = log_.size() - 1;
  log_[block][logged_ - logCapacity(block)] = s;
  ++logged_;
}

void DbGlobalUniqueIdToNodeMap::insertNode(ApiGlobalUniqueId const& id, DbNode* node) {
  if (id.isNull()) return;
  appendLog(Slot{id, node});
}

bool DbGlobalUniqueIdToNodeMap::place(std::size_t extra) const {
  if (logged_ == 0 && used_ + extra <= capacity_ / 4 * 3) return true;
  const std::size_t wanted = used_ + logged_ + extra;  // at most: the log may repeat ids
  if (wanted > capacity_ / 4 * 3) {
    // Half again what is wanted, so that a log placed at once leaves the table two thirds
    // full; at least twice the old table, so that entries added one by one move only a few
    // times each.
    const std::size_t capacity = std::max({kMinSlots, 2 * wanted, 2 * capacity_});
    Slot* fresh = new (std::nothrow) Slot[capacity]();
    if (!fresh) return false;
    Slot* old = slots_;
    const std::size_t oldCapacity = capacity_;
    slots_ = fresh;
    capacity_ = capacity;
    used_ = 0;
    for (std::size_t i = 0; i < oldCapacity; ++i)
      if (!old[i].id.isNull()) insertPlaced(old[i]);
    delete[] old;
  }
  // In log order, so that the first insertion of an identifier wins; the slots of the next
  // few are asked for ahead, so that their cache misses overlap.
  std::size_t left = logged_;
  for (std::size_t b = 0; b < log_.size() && left > 0; ++b) {
    Slot const* block = log_[b];
    const std::size_t n = std::min(left, logBlockSize(b));
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kPrefetchAhead < n)
        prefetch(&slots_[home(hashOf(block[i + kPrefetchAhead].id))]);
      if (!block[i].id.isNull()) insertPlaced(block[i]);
    }
    left -= n;
  }
  dropLog();
  return true;
}

DbNode* DbGlobalUniqueIdToNodeMap::enterNode(ApiGlobalUniqueId const& id, DbNode* node) {
  if (id.isNull()) return nullptr;
  if (!place(1)) {
    // No table to be had: the log answers, and takes the entry.
    Slot const* s = findSlot(id);
    if (!s) s = findLogged(id);
    if (s) return s->node;
    appendLog(Slot{id, node});
    return node;
  }
  std::size_t i = home(hashOf(id));
  for (;;) {
    Slot& slot = slots_[i];
    if (isFree(slot.id)) {
      slot = Slot{id, node};
      ++used_;
      return node;
    }
    if (sameId(slot.id, id)) return slot.node;
    if (++i == capacity_) i = 0;
  }
}

void DbGlobalUniqueIdToNodeMap::insertPlaced(Slot const& s) const {
  std::size_t i = home(hashOf(s.id));
  for (;;) {
    Slot& slot = slots_[i];
    if (isFree(slot.id)) {
      slot = s;
      ++used_;
      return;
    }
    if (sameId(slot.id, s.id)) return;
    if (++i == capacity_) i = 0;
  }
}

DbGlobalUniqueIdToNodeMap::Slot const* DbGlobalUniqueIdToNodeMap::findSlot(
    ApiGlobalUniqueId const& id) const {
  if (used_ == 0) return nullptr;
  std::size_t i = home(hashOf(id));
  for (;;) {
    Slot const& slot = slots_[i];
    if (isFree(slot.id)) return nullptr;
    if (sameId(slot.id, id)) return &slot;
    if (++i == capacity_) i = 0;
  }
}

DbGlobalUniqueIdToNodeMap::Slot const* DbGlobalUniqueIdToNodeMap::findLogged(
    ApiGlobalUniqueId const& id) const {
  std::size_t left = logged_;
  for (std::size_t b = 0; b < log_.size() && left > 0; ++b) {
    const std::size_t n = std::min(left, logBlockSize(b));
    for (std::size_t i = 0; i < n; ++i)
      if (log_[b][i].id == id) return &log_[b][i];
    left -= n;
  }
  return nullptr;
}

bool DbGlobalUniqueIdToNodeMap::getDbNodeById(ApiGlobalUniqueId const& id, DbNode*& node) const {
  if (id.isNull()) return false;
  const bool placed = place();
  Slot const* s = findSlot(id);
  if (!s && !placed) s = findLogged(id);
  if (!s) return false;
  node = s->node;
  return true;
}

bool DbGlobalUniqueIdToNodeMap::doesIdExist(ApiGlobalUniqueId const& id) const {
  DbNode* ignored = nullptr;
  return getDbNodeById(id, ignored);
}

void DbGlobalUniqueIdToNodeMap::eraseSlot(std::size_t at) const {
  // Backward shift: every later slot of the run that may move up into the gap does, so that
  // no entry is ever cut off from its home slot by a free one.
  std::size_t gap = at;
  std::size_t i = at;
  for (;;) {
    if (++i == capacity_) i = 0;
    Slot& slot = slots_[i];
    if (isFree(slot.id)) break;
    const std::size_t h = home(hashOf(slot.id));
    // The entry at i may fill the gap when its home does not lie cyclically in (gap, i].
    const bool homeAfterGap = gap <= i ? (h > gap && h <= i) : (h > gap || h <= i);
    if (!homeAfterGap) {
      slots_[gap] = slot;
      gap = i;
    }
  }
  slots_[gap] = Slot{ApiGlobalUniqueId(), nullptr};
  --used_;
}

void DbGlobalUniqueIdToNodeMap::erase(ApiGlobalUniqueId const& id) {
  if (Slot const* s = findSlot(id)) eraseSlot(static_cast<std::size_t>(s - slots_));
  // Only while the log could not be placed: its later insertions of `id` were refused when
  // they were made, and must not come back.
  std::size_t left = logged_;
  for (std::size_t b = 0; b < log_.size() && left > 0; ++b) {
    const std::size_t n = std::min(left, logBlockSize(b));
    for (std::size_t i = 0; i < n; ++i)
      if (log_[b][i].id == id) log_[b][i] = Slot{ApiGlobalUniqueId(), nullptr};
    left -= n;
  }
}

void DbGlobalUniqueIdToNodeMap::removeNode(ApiGlobalUniqueId const& id) {
  if (id.isNull()) return;
  place();
  erase(id);
}

bool DbGlobalUniqueIdToNodeMap::removeNodeIfMapsTo(ApiGlobalUniqueId const& id,
                                                   DbNode const* node) {
  if (id.isNull() || (used_ == 0 && logged_ == 0)) return false;
  const bool placed = place();
  Slot const* s = findSlot(id);
  if (!s && !placed) s = findLogged(id);
  if (!s || s->node != node) return false;
  if (placed) eraseSlot(static_cast<std::size_t>(s - slots_));
  else erase(id);
  return true;
}

std::size_t DbGlobalUniqueIdToNodeMap::entries() const {
  if (place()) return used_;
  // The log may repeat identifiers: count each once, as the table would.
  std::size_t n = used_;
  DbGlobalUniqueIdToNodeMap const* self = this;
  std::size_t left = logged_;
  for (std::size_t b = 0; b < log_.size() && left > 0; ++b) {
    const std::size_t count = std::min(left, logBlockSize(b));
    for (std::size_t i = 0; i < count; ++i) {
      Slot const& s = log_[b][i];
      if (!s.id.isNull() && !self->findSlot(s.id) && self->findLogged(s.id) == &s) ++n;
    }
    left -= count;
  }
  return n;
}

std::size_t DbGlobalUniqueIdToNodeMap::buckets() const {
  place();
  return capacity_;
}

// ------------------------------------------------------------------ relative string ids

DbNodeRelStringIdToNodeMap::DbNodeRelStringIdToNodeMap() : map_(initialBuckets_) {}

DbNodeRelStringIdToNodeMap::DbNodeRelStringIdToNodeMap(DbNodeRelStringIdToNodeMap const& other)
    = default;

DbNodeRelStringIdToNodeMap& DbNodeRelStringIdToNodeMap::operator=(
    DbNodeRelStringIdToNodeMap const& other) = default;

DbNodeRelStringIdToNodeMap::~DbNodeRelStringIdToNodeMap() = default;

void DbNodeRelStringIdToNodeMap::insertNode(RWClassicCString const& id, DbNode* node) {
  if (id.length() == 0) return;
  map_.insertIfAbsent(id, node);
}

void DbNodeRelStringIdToNodeMap::removeNode(RWClassicCString const& id) {
  if (id.length() == 0) return;
  map_.remove(id);
}

bool DbNodeRelStringIdToNodeMap::removeNodeIfMapsTo(RWClassicCString const& id,
                                                    DbNode const* node) {
  if (id.length() == 0) return false;
  return map_.removeIfValue(id, const_cast<DbNode*>(node));
}

bool DbNodeRelStringIdToNodeMap::doesIdExist(RWClassicCString const& id) const {
  return map_.contains(id);
}

bool DbNodeRelStringIdToNodeMap::getDbNodeById(RWClassicCString const& id,
                                               DbNode*& node) const {
  return map_.findValue(id, node);
}
