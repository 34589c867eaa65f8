#include "DbDomain.h"

DbNodeContainerIterator::DbNodeContainerIterator(DbDomain& domain)
    : DbNodeContainerIterator(domain.nodeContainer()) {}

DbNodeContainerIterator::DbNodeContainerIterator(DbNodeContainer& container)
    : container_(&container),
      bucket_(kBeforeFirst),
      entry_(nullptr),
      key_(),
      index_(0),
      removals_(container.removals_) {}

DbNodeContainerIterator::DbNodeContainerIterator(DbNodeContainerIterator const& other) = default;

DbNodeContainerIterator& DbNodeContainerIterator::operator=(
    DbNodeContainerIterator const& other) = default;

DbNodeContainerIterator::~DbNodeContainerIterator() = default;

bool DbNodeContainerIterator::nextBucket() {
  unsigned int b = 0;
  if (entry_) {
    b = bucket_ + 1;
  } else if (bucket_ != kBeforeFirst) {
    return false;  // the walk has ended; only reset() starts another
  }
  return firstFrom(b);
}

bool DbNodeContainerIterator::firstFrom(unsigned int b) {
  const unsigned int count = container_->bucketCount_;
  DbNodeContainer::Entry* const* buckets = container_->buckets_;
  if (buckets) {
    for (; b < count; ++b) {
      if (buckets[b]) {
        standOn(b, buckets[b], 0);
        return true;
      }
    }
  }
  bucket_ = count;
  entry_ = nullptr;
  return false;
}

void DbNodeContainerIterator::standOn(unsigned int bucket, DbNodeContainer::Entry const* e,
                                      unsigned int index) {
  bucket_ = bucket;
  entry_ = e;
  key_ = e->key;
  index_ = index;
}

bool DbNodeContainerIterator::resume() {
  removals_ = container_->removals_;
  DbNodeContainer::Entry* const* buckets = container_->buckets_;
  // A container emptied (or rehashed below the walk's bucket) has nothing left at this place.
  if (!buckets || bucket_ >= container_->bucketCount_) return firstFrom(container_->bucketCount_);
  unsigned int i = 0;
  DbNodeContainer::Entry const* e = buckets[bucket_];
  while (e && e->key != key_) {
    e = e->next;
    ++i;
  }
  if (e) {
    // The current entry is still there: an entry elsewhere went. Move on as usual.
    standOn(bucket_, e, i);
    return (*this)();
  }
  // The current entry went: the entries behind it moved up by one, so its successor now
  // stands where it stood.
  e = buckets[bucket_];
  for (i = 0; e && i < index_; ++i) e = e->next;
  if (e) {
    standOn(bucket_, e, index_);
    return true;
  }
  // Nothing behind it in its chain: on to the next bucket.
  return firstFrom(bucket_ + 1);
}

void DbNodeContainerIterator::reset() {
  bucket_ = kBeforeFirst;
  entry_ = nullptr;
  index_ = 0;
  removals_ = container_->removals_;
}
