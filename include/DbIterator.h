// Iterators over the live child nodes of a domain, optionally through a node filter, and a
// collection that chains several iterators into one walk.
//
// Protocol: call next(); while it returns true, curr() is the next accepted node; reset()
// starts over. Before the first next() and after the walk has ended curr() is null.
#ifndef MODELDB_DBITERATOR_H
#define MODELDB_DBITERATOR_H

#include <modeldb/platform/rw/tvector.h>

#include "DbDomain.h"
#include "DbExport.h"

class DbNode;
class DbNodeContainer;
class DbNodeFilter;

// The base of every iterator. Virtual slot order: 0 destructor, 1 reset, 2 nextNode, 3 curr.
class DB_EXPORT DbIterator {
 public:
  // `filter` (not owned, may be null for no filtering) must outlive the iterator.
  explicit DbIterator(DbNodeFilter const* filter = nullptr);
  // A copy uses the same filter.
  DbIterator(DbIterator const& other);
  DbIterator& operator=(DbIterator const& other);
  virtual ~DbIterator();

  // Slot 1: back before the first node.
  virtual void reset() = 0;
  // Slot 2: moves to the next node, unfiltered; false at the end.
  virtual bool nextNode() = 0;
  // Slot 3: the node at the current position, or null when there is none.
  virtual DbNode* curr() const = 0;

  // Moves to the next node the filter accepts; false at the end, and on every later call
  // until reset(). Inline: it runs once per node of every walk.
  bool next() {
    while (nextNode()) {
      if (!filter_ || apply(curr())) return true;
    }
    return false;
  }

  DbNodeFilter const* filter() const { return filter_; }

 protected:
  // Whether the filter accepts `n` (true without a filter).
  bool apply(DbNode const* n) const;

 private:
  DbNodeFilter const* filter_;  // not owned; null: no filtering
};

// Walks the live nodes of one domain's container in the container's order (buckets ascending,
// each bucket in insertion order). The container must not gain or lose entries during the
// walk; reset() after such a change starts a fresh walk.
class DB_EXPORT DbDomainIterator : public DbIterator {
 public:
  // Over `container` (not owned; it must outlive the iterator).
  DbDomainIterator(DbNodeFilter const* filter, DbNodeContainer& container);
  // A copy walks the same container from the same position.
  DbDomainIterator(DbDomainIterator const& other);
  DbDomainIterator(DbDomainIterator&& other) noexcept;
  DbDomainIterator& operator=(DbDomainIterator const&) = delete;
  ~DbDomainIterator() override;

  void reset() override;
  bool nextNode() override;
  // Null before the first node and after the end.
  DbNode* curr() const override;

 private:
  DbNodeContainerIterator position_;
};

// The iterator of a node without children: yields nothing.
class DB_EXPORT DbNodeIterator : public DbIterator {
 public:
  explicit DbNodeIterator(DbNodeFilter const* filter);
  DbNodeIterator(DbNodeIterator const& other);
  DbNodeIterator(DbNodeIterator&& other) noexcept;
  DbNodeIterator& operator=(DbNodeIterator const& other);
  DbNodeIterator& operator=(DbNodeIterator&& other) noexcept;
  ~DbNodeIterator() override;

  // Nothing.
  void reset() override;
  // False.
  bool nextNode() override;
  // Null.
  DbNode* curr() const override;
};

// One walk over several iterators in turn: the nodes of the first member (through its own
// filter), then those of the second, and so on. The collection has no filter of its own and
// owns its members.
//
// Iterators cannot be duplicated, so copying a collection transfers its members: the copy (or
// the assigned collection) takes over the members and the position, and the source is left
// empty (no members; it yields nothing). Each collection deletes only the members it holds.
class DB_EXPORT DbIteratorCollection : public DbIterator {
 public:
  // Takes over every iterator in `iterators` (null entries are skipped, an iterator listed
  // twice is held once); the caller must no longer delete them. Positioned before the first
  // node of the first member.
  explicit DbIteratorCollection(RWTPtrVector<DbIterator> const& iterators);
  // Transfers `other`'s members and position; `other` is left empty.
  DbIteratorCollection(DbIteratorCollection const& other);
  // Deletes this collection's members, then transfers `other`'s (as the copy constructor).
  // Assigning a collection to itself changes nothing.
  DbIteratorCollection& operator=(DbIteratorCollection const& other);
  // Deletes every member.
  ~DbIteratorCollection() override;

  // Back to the first member; every member restarts.
  void reset() override;
  bool nextNode() override;
  // curr() of the member in use; null when the collection is exhausted or empty.
  DbNode* curr() const override;

  // The number of members held.
  unsigned int members() const { return static_cast<unsigned int>(iterators_.length()); }

 private:
  void deleteMembers();
  void takeOver(DbIteratorCollection const& other);

  // Mutable so that a copy, which receives a const source, can take the members out of it.
  mutable unsigned int index_;                      // the member in use
  mutable RWTPtrVector<DbIterator> iterators_;      // owns every member
};

#endif  // MODELDB_DBITERATOR_H
