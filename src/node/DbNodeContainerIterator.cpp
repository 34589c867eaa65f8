#include "DbDomain.h"

DbNodeContainerIterator::DbNodeContainerIterator(DbDomain& domain)
    : DbNodeContainerIterator(domain.nodeContainer()) {}

DbNodeContainerIterator::DbNodeContainerIterator(DbNodeContainer& container)
    : container_(&container),
      bucket_(kBeforeFirst),
      entry_(nullptr),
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
        bucket_ = b;
        entry_ = buckets[b];
        return true;
      }
    }
  }
  bucket_ = count;
  entry_ = nullptr;
  return false;
}

bool DbNodeContainerIterator::standsOnALiveEntry() const {
  DbNodeContainer::Entry* const* buckets = container_->buckets_;
  if (!buckets || bucket_ >= container_->bucketCount_) return false;
  for (DbNodeContainer::Entry const* e = buckets[bucket_]; e; e = e->next)
    if (e == entry_) return true;
  return false;
}

bool DbNodeContainerIterator::resume() {
  const bool onlyOurs =
      container_->removals_ == removals_ + 1 && container_->lastRemoved_ == entry_;
  removals_ = container_->removals_;
  if (onlyOurs) {
    // The usual case: the walker took out the node it stood on.
    entry_ = container_->lastRemovedNext_;
    return entry_ ? true : firstFrom(bucket_ + 1);
  }
  if (standsOnALiveEntry()) return (*this)();
  return firstFrom(bucket_ + 1);
}

DbNode* DbNodeContainerIterator::nodeAfterRemovals() const {
  return standsOnALiveEntry() ? entry_->node : nullptr;
}

void DbNodeContainerIterator::reset() {
  bucket_ = kBeforeFirst;
  entry_ = nullptr;
  removals_ = container_->removals_;
}
