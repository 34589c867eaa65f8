// The domain's hash of nodes by proto key: the hot path of every node lookup, creation and
// walk, so it is written for speed (one allocation per entry, no virtual calls).
#include <climits>
#include <new>

#include "DbDomain.h"

namespace {
// Past this the bucket count no longer doubles (the table would not fit a 32-bit process
// anyway); chains simply grow longer.
constexpr unsigned int kMaxBuckets = 1u << 30;
}  // namespace

unsigned int DbNodeContainer::hashProtoKey(ApiProtoKey const& key) { return key.hash(); }

DbNodeContainer::DbNodeContainer()
    : bucketCount_(kInitialBuckets),
      buckets_(nullptr),
      entries_(0),
      instanceMgrs_(0),
      hash_(&hashProtoKey),
      removals_(0),
      lastRemoved_(nullptr),
      lastRemovedNext_(nullptr) {}

DbNodeContainer::DbNodeContainer(DbNodeContainer const& other)
    : bucketCount_(other.bucketCount_),
      buckets_(nullptr),
      entries_(0),
      instanceMgrs_(0),
      hash_(other.hash_),
      removals_(0),
      lastRemoved_(nullptr),
      lastRemovedNext_(nullptr) {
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
  if (!other.buckets_) return;
  instanceMgrs_ = other.instanceMgrs_;
  buckets_ = new Entry*[bucketCount_]();
  for (unsigned int b = 0; b < bucketCount_; ++b) {
    Entry** tail = &buckets_[b];
    for (Entry const* e = other.buckets_[b]; e; e = e->next) {
      *tail = new Entry{e->key, e->node, nullptr};
      tail = &(*tail)->next;
      ++entries_;
    }
  }
}

void DbNodeContainer::dropEntries() {
  if (buckets_) {
    for (unsigned int b = 0; b < bucketCount_; ++b) {
      Entry* e = buckets_[b];
      while (e) {
        Entry* next = e->next;
        delete e;
        e = next;
      }
    }
    delete[] buckets_;
    buckets_ = nullptr;
    ++removals_;
    lastRemoved_ = nullptr;
  }
  entries_ = 0;
  instanceMgrs_ = 0;
}

bool DbNodeContainer::insertNode(ApiProtoKey const& key, DbNode* node) {
  if (!node) return false;
  if (!buckets_) {
    buckets_ = new (std::nothrow) Entry*[bucketCount_]();
    if (!buckets_) return false;
  }
  Entry** tail = &buckets_[bucketOf(key, bucketCount_)];
  for (; *tail; tail = &(*tail)->next)
    if ((*tail)->key == key) return false;
  Entry* fresh = new (std::nothrow) Entry{key, node, nullptr};
  if (!fresh) return false;
  if (entries_ >= bucketCount_ && bucketCount_ < kMaxBuckets) {
    rehash(bucketCount_ * 2);
    tail = &buckets_[bucketOf(key, bucketCount_)];
    while (*tail) tail = &(*tail)->next;
  }
  *tail = fresh;
  ++entries_;
  if (node->type() == DbNode::instanceManager) ++instanceMgrs_;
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
  for (Entry** link = &buckets_[bucketOf(key, bucketCount_)]; *link; link = &(*link)->next) {
    Entry* e = *link;
    if (e->key == key) {
      *link = e->next;
      DbNode* node = e->node;
      lastRemoved_ = e;
      lastRemovedNext_ = e->next;
      delete e;
      --entries_;
      ++removals_;
      return node;
    }
  }
  return nullptr;
}

void DbNodeContainer::rehash(unsigned int n) {
  if (n == 0 || n == bucketCount_) return;
  if (!buckets_) {
    bucketCount_ = n;
    return;
  }
  Entry** fresh = new (std::nothrow) Entry*[n]();
  if (!fresh) return;  // the old layout stays valid; chains are only longer than wished
  if (n == 2 * bucketCount_) {
    // Doubling splits old bucket b into new buckets b and b + old count and nothing else
    // lands there, so two local tails keep every chain in order.
    for (unsigned int b = 0; b < bucketCount_; ++b) {
      Entry** low = &fresh[b];
      Entry** high = &fresh[b + bucketCount_];
      for (Entry* e = buckets_[b]; e;) {
        Entry* next = e->next;
        e->next = nullptr;
        Entry**& tail = bucketOf(e->key, n) == b ? low : high;
        *tail = e;
        tail = &e->next;
        e = next;
      }
    }
  } else {
    // Tails of the new chains, so that each old chain is appended in order.
    Entry*** tails = new (std::nothrow) Entry**[n];
    if (!tails) {
      delete[] fresh;
      return;
    }
    for (unsigned int b = 0; b < n; ++b) tails[b] = &fresh[b];
    for (unsigned int b = 0; b < bucketCount_; ++b) {
      for (Entry* e = buckets_[b]; e;) {
        Entry* next = e->next;
        e->next = nullptr;
        const unsigned int nb = bucketOf(e->key, n);
        *tails[nb] = e;
        tails[nb] = &e->next;
        e = next;
      }
    }
    delete[] tails;
  }
  delete[] buckets_;
  buckets_ = fresh;
  bucketCount_ = n;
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
    while (b < bucketCount_ && !buckets_[b]) ++b;
    if (b >= bucketCount_) {
      b = 0;
      continue;
    }
    Entry* first = buckets_[b];
    const ApiProtoKey key = first->key;
    const unsigned int before = entries_;
    delete first->node;
    if (entries_ == before && buckets_ && b < bucketCount_ && buckets_[b] == first) {
      // The usual case: nothing moved while the node went, so its entry is still the head.
      buckets_[b] = first->next;
      lastRemoved_ = first;
      lastRemovedNext_ = first->next;
      delete first;
      --entries_;
      ++removals_;
    } else {
      // The node is gone: its type can no longer be asked (dropEntries resets the count).
      unlink(key);
      b = 0;
    }
  }
  dropEntries();
}
