// The domain's hash of nodes by proto key: the hot path of every node lookup, creation and
// walk, so it is written for speed (chain heads in the bucket table, further entries in a pool
// of the container's own, no virtual calls).
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "DbDomain.h"

namespace {
// Past this the bucket count no longer doubles (the table would not fit a 32-bit process
// anyway); chains simply grow longer.
constexpr unsigned int kMaxBuckets = 1u << 30;
constexpr std::uint32_t kFirstPool = 16;
}  // namespace

unsigned int DbNodeContainer::hashProtoKey(ApiProtoKey const& key) { return key.hash(); }

DbNodeContainer::DbNodeContainer()
    : bucketCount_(kInitialBuckets),
      buckets_(nullptr),
      entries_(0),
      instanceMgrs_(0),
      hash_(&hashProtoKey),
      pool_(nullptr),
      poolSize_(0),
      poolUsed_(0),
      poolFree_(0),
      changes_(0),
      lastRemovalAt_(0),
      lastRemovedKey_(),
      lastRemovedNextKey_(),
      lastRemovedHadNext_(false) {}

DbNodeContainer::DbNodeContainer(DbNodeContainer const& other) : DbNodeContainer() {
  bucketCount_ = other.bucketCount_;
  hash_ = other.hash_;
  copyFrom(other);
}

DbNodeContainer& DbNodeContainer::operator=(DbNodeContainer const& other) {
  if (this != &other) {
    dropEntries();
    bucketCount_ = other.bucketCount_;
    hash_ = other.hash_;
    copyFrom(other);
  }
  return *this;
}

DbNodeContainer::~DbNodeContainer() { dropEntries(); }

void DbNodeContainer::copyFrom(DbNodeContainer const& other) {
  // The same table and pool, entry for entry: the links stay valid as they are.
  if (!other.buckets_) return;
  instanceMgrs_ = other.instanceMgrs_;
  buckets_ = new Entry[bucketCount_];
  std::copy(other.buckets_, other.buckets_ + bucketCount_, buckets_);
  if (other.pool_) {
    try {
      pool_ = new Entry[other.poolSize_];
    } catch (...) {
      delete[] buckets_;
      buckets_ = nullptr;
      throw;
    }
    std::copy(other.pool_, other.pool_ + other.poolSize_, pool_);
    poolSize_ = other.poolSize_;
    poolUsed_ = other.poolUsed_;
    poolFree_ = other.poolFree_;
  }
  entries_ = other.entries_;
}

void DbNodeContainer::dropEntries() {
  delete[] buckets_;
  buckets_ = nullptr;
  delete[] pool_;
  pool_ = nullptr;
  poolSize_ = poolUsed_ = poolFree_ = 0;
  entries_ = 0;
  instanceMgrs_ = 0;
  changed();
}

void DbNodeContainer::removed(ApiProtoKey key, Entry const* next) {
  changed();
  lastRemovalAt_ = changes_;
  lastRemovedKey_ = key;
  lastRemovedHadNext_ = next != nullptr;
  if (next) lastRemovedNextKey_ = next->key;
}

std::uint32_t DbNodeContainer::takePoolEntry() {
  if (poolFree_) {
    const std::uint32_t link = poolFree_;
    poolFree_ = pool_[link - 1].next;
    return link;
  }
  if (poolUsed_ == poolSize_) {
    if (poolSize_ >= 0x7fffffffu) return 0;
    const std::uint32_t size = poolSize_ ? 2 * poolSize_ : kFirstPool;
    Entry* grown = new (std::nothrow) Entry[size];
    if (!grown) return 0;
    if (pool_) std::copy(pool_, pool_ + poolUsed_, grown);
    delete[] pool_;
    pool_ = grown;
    poolSize_ = size;
  }
  return ++poolUsed_;
}

void DbNodeContainer::givePoolEntry(std::uint32_t link) {
  pool_[link - 1].node = nullptr;
  pool_[link - 1].next = poolFree_;
  poolFree_ = link;
}

bool DbNodeContainer::insertNode(ApiProtoKey const& key, DbNode* node) {
  if (!node) return false;
  if (findEntry(key)) return false;
  if (!buckets_) {
    buckets_ = new (std::nothrow) Entry[bucketCount_]();
    if (!buckets_) return false;
  }
  if (entries_ >= bucketCount_ && bucketCount_ < kMaxBuckets) rehash(bucketCount_ * 2);
  Entry* e = &buckets_[bucketOf(key, bucketCount_)];
  if (e->node) {
    // Appended at the chain's end. The pool may move while it grows: links, not pointers.
    const std::uint32_t link = takePoolEntry();
    if (!link) return false;
    e = &buckets_[bucketOf(key, bucketCount_)];
    while (e->next) e = &pool_[e->next - 1];
    e->next = link;
    e = &pool_[link - 1];
  }
  *e = Entry{key, 0, node};
  ++entries_;
  if (node->type() == DbNode::instanceManager) ++instanceMgrs_;
  changed();
  return true;
}

DbNode* DbNodeContainer::removeNode(ApiProtoKey const& key) {
  DbNode* node = unlink(key);
  if (node && instanceMgrs_ > 0 && node->type() == DbNode::instanceManager) --instanceMgrs_;
  return node;
}

void DbNodeContainer::reserve(unsigned int n) {
  unsigned int wanted = bucketCount_;
  while (wanted < n && wanted < kMaxBuckets) wanted *= 2;
  rehash(wanted);
}

DbNode* DbNodeContainer::unlink(ApiProtoKey const& key) {
  if (!buckets_) return nullptr;
  Entry* head = &buckets_[bucketOf(key, bucketCount_)];
  if (!head->node) return nullptr;
  DbNode* node = nullptr;
  if (head->key == key) {
    node = head->node;
    if (head->next) {
      // The chain's second entry becomes its head.
      const std::uint32_t link = head->next;
      *head = pool_[link - 1];
      givePoolEntry(link);
      removed(key, head);
    } else {
      *head = Entry{ApiProtoKey(), 0, nullptr};
      removed(key, nullptr);
    }
  } else {
    Entry* prev = head;
    while (prev->next && pool_[prev->next - 1].key != key) prev = &pool_[prev->next - 1];
    if (!prev->next) return nullptr;
    const std::uint32_t link = prev->next;
    node = pool_[link - 1].node;
    prev->next = pool_[link - 1].next;
    givePoolEntry(link);
    removed(key, prev->next ? &pool_[prev->next - 1] : nullptr);
  }
  --entries_;
  return node;
}

void DbNodeContainer::rehash(unsigned int n) {
  if (n == 0 || n == bucketCount_) return;
  if (!buckets_) {
    bucketCount_ = n;
    return;
  }
  Entry* fresh = new (std::nothrow) Entry[n]();
  if (!fresh) return;  // the old layout stays valid; chains are only longer than wished
  // Old buckets ascending, each chain in order: the first entry that reaches a new bucket is
  // its head; the others need pool entries, counted first so that the new pool is had (or
  // not) before anything moves.
  std::uint32_t further = 0;
  for (unsigned int b = 0; b < bucketCount_; ++b) {
    if (!buckets_[b].node) continue;
    for (Entry const* e = &buckets_[b]; e; e = e->next ? &pool_[e->next - 1] : nullptr) {
      Entry& to = fresh[bucketOf(e->key, n)];
      if (to.node) ++further;
      else to = Entry{e->key, 0, e->node};
    }
  }
  Entry* pool = nullptr;
  if (further) {
    pool = new (std::nothrow) Entry[further];
    if (!pool) {
      delete[] fresh;
      return;
    }
    linkFurther(fresh, n, pool);
  }
  delete[] buckets_;
  delete[] pool_;
  buckets_ = fresh;
  bucketCount_ = n;
  pool_ = pool;
  poolSize_ = poolUsed_ = further;
  poolFree_ = 0;
  changed();
}

void DbNodeContainer::linkFurther(Entry* fresh, unsigned int n, Entry* pool) const {
  // The tail of every new chain, so that appending stays one step however long a chain is
  // (keys that are multiples of the bucket count all share a bucket). Without room for it,
  // each append walks its chain.
  std::uint32_t* tails = new (std::nothrow) std::uint32_t[n]();
  std::uint32_t used = 0;
  for (unsigned int b = 0; b < bucketCount_; ++b) {
    if (!buckets_[b].node) continue;
    for (Entry const* e = &buckets_[b]; e; e = e->next ? &pool_[e->next - 1] : nullptr) {
      const unsigned int nb = bucketOf(e->key, n);
      Entry* to = &fresh[nb];
      if (to->key == e->key) continue;  // this chain's head (keys are unique)
      if (tails && tails[nb]) to = &pool[tails[nb] - 1];
      else while (to->next) to = &pool[to->next - 1];
      pool[used] = Entry{e->key, 0, e->node};
      to->next = ++used;
      if (tails) tails[nb] = used;
    }
  }
  delete[] tails;
}

void DbNodeContainer::adjustSize(unsigned int n) {
  const unsigned int wanted = n >= (kMaxBuckets - 16) / 2 ? kMaxBuckets : 2 * n + 16;
  rehash(wanted);
}

void DbNodeContainer::setSize(DbNodeContainer const& other) { rehash(other.bucketCount_); }

void DbNodeContainer::clearAndDestroy() {
  // Each node is deleted while its entry is still in place and the entry dropped afterwards.
  // The walk resumes at the bucket it stopped in; it starts over from the first bucket only
  // if a destructor changed the container behind it (node destructors are not meant to).
  unsigned int b = 0;
  while (entries_ > 0 && buckets_) {
    while (b < bucketCount_ && !buckets_[b].node) ++b;
    if (b >= bucketCount_) {
      b = 0;
      continue;
    }
    Entry* head = &buckets_[b];
    const ApiProtoKey key = head->key;
    DbNode* const node = head->node;
    const unsigned int before = entries_;
    const bool wasInstanceMgr = node->type() == DbNode::instanceManager;
    delete node;
    // Usually nothing moved while the node went, and its entry is still the head of bucket b.
    // The node is gone: its type was asked before, not now.
    const bool undisturbed = entries_ == before && buckets_ && b < bucketCount_ &&
                             buckets_[b].node == node && buckets_[b].key == key;
    if (unlink(key) && wasInstanceMgr && instanceMgrs_ > 0) --instanceMgrs_;
    if (!undisturbed) b = 0;
  }
  dropEntries();
}
