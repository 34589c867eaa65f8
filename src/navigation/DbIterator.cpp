/*
 * Walks nodes through a common iterator base that holds an optional filter, with a step (nextNode)
 * and a current node (curr) supplied by each derived class. One iterator delegates to a position
 * over a container, one is an empty sequence, and one chains other iterators and owns them. The
 * chain shares its member list and index among stepping, reset and copying, and copying it hands
 * the members over instead of duplicating them.
 */
#include "DbIterator.h"

#include "DbNodeFilter.h"

#include <algorithm>
#include <vector>

DbIterator::DbIterator(DbNodeFilter const* filter) : filter_(filter) {}
DbIterator::DbIterator(DbIterator const&) = default;
DbIterator& DbIterator::operator=(DbIterator const&) = default;
DbIterator::~DbIterator() = default;

// Without a filter every node passes, a null pointer included.
bool DbIterator::apply(DbNode const* n) const { return !filter_ || filter_->apply(n); }

// ---- DbDomainIterator ----

DbDomainIterator::DbDomainIterator(DbNodeFilter const* filter, DbNodeContainer& container)
    : DbIterator(filter), position_(container) {}
DbDomainIterator::DbDomainIterator(DbDomainIterator const&) = default;
DbDomainIterator::DbDomainIterator(DbDomainIterator&& other) noexcept
    : DbIterator(other), position_(other.position_) {}
DbDomainIterator::~DbDomainIterator() = default;

void DbDomainIterator::reset() { position_.reset(); }

// The filter is not consulted here; this only advances the position and reports whether it did.
bool DbDomainIterator::nextNode() { return position_(); }

DbNode* DbDomainIterator::curr() const { return position_.currentNode(); }

// ---- DbNodeIterator ----

DbNodeIterator::DbNodeIterator(DbNodeFilter const* filter) : DbIterator(filter) {}
DbNodeIterator::DbNodeIterator(DbNodeIterator const&) = default;
DbNodeIterator::DbNodeIterator(DbNodeIterator&& other) noexcept : DbIterator(other) {}
DbNodeIterator& DbNodeIterator::operator=(DbNodeIterator const&) = default;
DbNodeIterator& DbNodeIterator::operator=(DbNodeIterator&& other) noexcept {
  DbIterator::operator=(other);
  return *this;
}
DbNodeIterator::~DbNodeIterator() = default;

void DbNodeIterator::reset() {}

// Ends at once, so a derived class that overrides nothing yields no nodes.
bool DbNodeIterator::nextNode() { return false; }

DbNode* DbNodeIterator::curr() const { return nullptr; }

// ---- DbIteratorCollection ----

DbIteratorCollection::DbIteratorCollection(RWTPtrVector<DbIterator> const& iterators)
    : DbIterator(nullptr), index_(0) {
  // Each member is held once: an iterator listed twice would be deleted twice.
  std::vector<DbIterator*> members;
  members.reserve(iterators.length());
  for (std::size_t i = 0; i < iterators.length(); ++i) {
    DbIterator* it = iterators(i);
    // Null entries are dropped too, so later loops need no check: a, null, a, b becomes a, b.
    // Holding itself would make the destructor delete itself again.
    if (it && it != this && std::find(members.begin(), members.end(), it) == members.end())
      members.push_back(it);
  }
  iterators_.resize(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) iterators_(i) = members[i];
}

DbIteratorCollection::DbIteratorCollection(DbIteratorCollection const& other)
    : DbIterator(other), index_(0) {
  takeOver(other);
}

DbIteratorCollection& DbIteratorCollection::operator=(DbIteratorCollection const& other) {
  // Without this test, self-assignment would delete the very members it is about to keep.
  if (this == &other) return *this;
  DbIterator::operator=(other);
  deleteMembers();
  takeOver(other);
  return *this;
}

DbIteratorCollection::~DbIteratorCollection() { deleteMembers(); }

void DbIteratorCollection::deleteMembers() {
  for (std::size_t i = 0; i < iterators_.length(); ++i) delete iterators_(i);
  iterators_.resize(0);
  index_ = 0;
}

void DbIteratorCollection::takeOver(DbIteratorCollection const& other) {
  iterators_ = other.iterators_;
  index_ = other.index_;
  // The source must let go of the pointers, or both destructors would delete them. Copying a chain
  // of three at index 1 leaves the source empty at index 0.
  other.iterators_.resize(0);
  other.index_ = 0;
}

void DbIteratorCollection::reset() {
  index_ = 0;
  for (std::size_t i = 0; i < iterators_.length(); ++i) iterators_(i)->reset();
}

bool DbIteratorCollection::nextNode() {
  while (index_ < iterators_.length()) {
    // A member that is used up is passed for good until reset; once the index reaches the length,
    // curr() returns null.
    if (iterators_(index_)->next()) return true;
    ++index_;
  }
  return false;
}

DbNode* DbIteratorCollection::curr() const {
  return index_ < iterators_.length() ? iterators_(index_)->curr() : nullptr;
}
