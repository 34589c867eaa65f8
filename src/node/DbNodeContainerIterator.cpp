#include "DbDomain.h"

DbNodeContainerIterator::DbNodeContainerIterator(DbDomain& domain)
    : container_(&domain.nodeContainer()), bucket_(kBeforeFirst), entry_(nullptr) {}

DbNodeContainerIterator::DbNodeContainerIterator(DbNodeContainer& container)
    : container_(&container), bucket_(kBeforeFirst), entry_(nullptr) {}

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
  const unsigned int count = container_->bucketCount_;
  DbNodeContainer::Entry const* buckets = container_->buckets_;
  if (buckets) {
    for (; b < count; ++b) {
      if (buckets[b].node) {
        bucket_ = b;
        entry_ = &buckets[b];
        return true;
      }
    }
  }
  bucket_ = count;
  entry_ = nullptr;
  return false;
}

void DbNodeContainerIterator::reset() {
  bucket_ = kBeforeFirst;
  entry_ = nullptr;
}
