/*
 * Walks a container's nodes bucket by bucket and keeps its place when the container changes in
 * between. bucket_ and entry_ together tell whether the walk is before its first bucket, on an
 * entry, or ended. Since a change may move or free entries, the place is then found again through
 * key_ and node_, with the container's change count showing what happened.
 */
#include "DbDomain.h"

DbNodeContainerIterator::DbNodeContainerIterator(DbDomain& domain)
    : DbNodeContainerIterator(domain.nodeContainer()) {}

DbNodeContainerIterator::DbNodeContainerIterator(DbNodeContainer& container)
    : container_(&container),
      bucket_(kBeforeFirst),
      entry_(nullptr),
      key_(),
      node_(nullptr),
      changes_(container.changes_) {}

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
  DbNodeContainer::Entry const* buckets = container_->buckets_;
  if (buckets) {
    for (; b < count; ++b) {
      if (buckets[b].node) {
        stand(b, &buckets[b]);
        return true;
      }
    }
  }
  bucket_ = count;
  entry_ = nullptr;
  return false;
}

bool DbNodeContainerIterator::relocate() {
  DbNodeContainer::Entry const* e = container_->findEntry(key_);
  // The node is compared too, because another one may have been inserted under the same key.
  if (!e || e->node != node_) return false;
  stand(container_->bucketOf(key_, container_->bucketCount_), e);
  return true;
}

bool DbNodeContainerIterator::resume() {
  DbNodeContainer const& c = *container_;
  // True for exactly one removal, that of the current key: with changes_ at 7, the container must
  // be at 8 and its last removal at 8 as well. unlink() leaves the other entries in their buckets,
  // so bucket_ still holds for the successor.
  const bool onlyOurs = c.changes_ == changes_ + 1 && c.lastRemovalAt_ == c.changes_ &&
                        c.lastRemovedKey_ == key_;
  changes_ = c.changes_;
  if (onlyOurs) {
    // The usual case: the walker took out the node it stood on; its successor took its place.
    if (c.lastRemovedHadNext_) {
      DbNodeContainer::Entry const* next = c.findEntry(c.lastRemovedNextKey_);
      if (next) {
        stand(bucket_, next);
        return true;
      }
    }
    return firstFrom(bucket_ + 1);
  }
  if (relocate()) return (*this)();
  return firstFrom(bucket_ + 1);
}

// Only pointers are compared, so node_ may already have been deleted.
DbNode* DbNodeContainerIterator::nodeAfterChanges() const {
  DbNodeContainer::Entry const* e = container_->findEntry(key_);
  return e && e->node == node_ ? node_ : nullptr;
}

void DbNodeContainerIterator::reset() {
  bucket_ = kBeforeFirst;
  entry_ = nullptr;
  changes_ = container_->changes_;
}
