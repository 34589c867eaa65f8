// Domain climbers: walks up the chain of domains that enclose a node (instance managers, then
// the database), acting on each and stopping at the first that passes a test. DbHandle: the
// base of the host's handle classes, which finds domains by distance or identity on that chain.
#ifndef MODELDB_DBCLIMBER_H
#define MODELDB_DBCLIMBER_H

#include <cstdint>

#include <modeldb/platform/rw/slist.h>
#include <modeldb/platform/rw/tvector.h>

#include "DbExport.h"

class AttrObj;
class DbDomain;
class DbNode;

// A climb up the domain chain over domains of type D (the library uses D = DbDomain const).
// Subclasses say what happens at each domain. No virtual destructor: climbers are values on the
// stack and never deleted through this base. Slot order: 0 start, 1 stop, 2 action.
template <class D>
class DbDomainClimber {
 public:
  // Calls start(from), then action and stop on each domain from `from` upwards: action before
  // the stop test, the database last. Returns the domain whose stop test was true, or null when
  // the chain ends first (after the database, or at a domain placed in no domain). Null, with
  // nothing called, when `from` is null.
  D* climb(D* from);

  // Called once, with the start domain, before anything else.
  virtual void start(D& from) = 0;
  // True ends the climb at `d`.
  virtual bool stop(D& d) = 0;
  // Called for every domain visited, before its stop test.
  virtual void action(D& d) = 0;

 protected:
  DbDomainClimber() = default;
  DbDomainClimber(DbDomainClimber const&) = default;
  DbDomainClimber& operator=(DbDomainClimber const&) = default;
  ~DbDomainClimber() = default;
};

extern template class DB_EXPORT DbDomainClimber<DbDomain const>;

// A climb that gathers data of one node level by level: the level counts the domains visited
// since start (0 for the start domain). It never stops early.
class DB_EXPORT DbDomainBaseAttrClimber : public DbDomainClimber<DbDomain const> {
 public:
  // Level 0.
  void start(DbDomain const& from) override;
  // False.
  bool stop(DbDomain const& d) override;

  // The node whose data is gathered (not owned).
  DbNode const& node() const { return *node_; }
  std::int32_t level() const { return level_; }

 protected:
  // `node` is not owned and must outlive the climber.
  explicit DbDomainBaseAttrClimber(DbNode const& node);
  DbDomainBaseAttrClimber(DbDomainBaseAttrClimber const&) = default;
  DbDomainBaseAttrClimber& operator=(DbDomainBaseAttrClimber const&) = default;
  ~DbDomainBaseAttrClimber() = default;

  void setLevel(std::int32_t level) { level_ = level; }

 private:
  DbNode const* node_;  // not owned
  std::int32_t level_;
};

// Gathers a node's application-object placeholders (attribute objects of type 13) per level.
// Climbed from the node's own domain, list 0 holds those of the node's own domain, list 1 those
// of the domain above, and so on up to the database; a level without attribute manager has an
// empty list. A new climb on the same climber restarts the level but keeps the earlier lists:
// its placeholders join them from list 0 on, and each visited domain still appends a list.
class DB_EXPORT DbDomainAllAppObjClimber : public DbDomainBaseAttrClimber {
 public:
  using PlaceHolders = RWTValVector<RWClassicTValSlist<AttrObj*>>;

  // `node` is not owned and must outlive the climber. Level 0, no lists.
  explicit DbDomainAllAppObjClimber(DbNode const& node);
  // Copies take the node, the level and a copy of the lists (the attribute objects themselves
  // are the node's and are not copied).
  DbDomainAllAppObjClimber(DbDomainAllAppObjClimber const& other);
  DbDomainAllAppObjClimber(DbDomainAllAppObjClimber&& other);
  DbDomainAllAppObjClimber& operator=(DbDomainAllAppObjClimber const& other);
  DbDomainAllAppObjClimber& operator=(DbDomainAllAppObjClimber&& other);
  // Destroys the lists, not the attribute objects.
  ~DbDomainAllAppObjClimber();

  // The lists gathered so far. The attribute objects are owned by the node's attribute
  // managers and live as long as those.
  PlaceHolders& appObjPlaceHolders() { return placeHolders_; }

 private:
  // Appends a list, fills the list of the current level from the node's attribute manager at
  // `d` (in its order, up to its end or a null entry), then moves to the next level.
  void action(DbDomain const& d) override;

  PlaceHolders placeHolders_;
};

// Finds the domain a given number of steps above the start domain (0: the start domain).
class DB_EXPORT DbDomainIndexClimber : public DbDomainClimber<DbDomain const> {
 public:
  // A negative level is never reached.
  explicit DbDomainIndexClimber(std::int32_t targetLevel);

  // The counter restarts at -1.
  void start(DbDomain const& from) override;
  // Whether the counter has reached the target level.
  bool stop(DbDomain const& d) override;
  // Counts the domain.
  void action(DbDomain const& d) override;

 private:
  std::int32_t targetLevel_;
  std::int32_t counter_;
};

// Finds one given domain on the chain.
class DB_EXPORT DbDomainMatcher : public DbDomainClimber<DbDomain const> {
 public:
  // `target` is compared by address only (it may be null: then nothing matches).
  explicit DbDomainMatcher(DbDomain const* target);

  void start(DbDomain const& from) override;
  // Whether `d` is the target.
  bool stop(DbDomain const& d) override;
  void action(DbDomain const& d) override;

 private:
  DbDomain const* target_;  // not owned
};

// The base of the host's handle classes: a handle names something in the model relative to one
// common domain, and two handles are equal when they are of one kind and name the same thing.
// No virtual destructor: handles are not deleted through this base. Slot order: 0 handleType,
// 1 handledNode, 2 hash, 3 isSameHandle.
class DB_EXPORT DbHandle {
 public:
  DbHandle(DbHandle const& other) = default;
  DbHandle(DbHandle&& other) = default;
  DbHandle& operator=(DbHandle const& other) = default;
  DbHandle& operator=(DbHandle&& other) = default;

  // Slot 0: the kind of handle (the host's numbering); handles of different kinds never equal.
  virtual int handleType() const = 0;
  // Slot 1: the node the handle names (not owned), or null when it names none or it is gone.
  // Not called by the library.
  virtual DbNode const* handledNode() const = 0;
  // Slot 2: a hash that agrees with operator==, for keeping handles in hashed collections. Not
  // called by the library.
  virtual unsigned int hash() const = 0;
  // Slot 3: whether this handle and `other`, of the same kind, name the same thing.
  virtual bool isSameHandle(DbHandle const& other) const = 0;

  // False when the kinds differ (isSameHandle is not asked then); otherwise isSameHandle.
  bool operator==(DbHandle const& other) const;
  bool operator!=(DbHandle const& other) const { return !(*this == other); }

 protected:
  // No common domain.
  DbHandle();
  ~DbHandle() = default;

  // The domain `level` steps above `node`'s domain (0: its own domain), or null when `level` is
  // negative or the chain ends first. The common domain is not changed.
  DbDomain const* computeCommonDomain(DbNode const& node, int level);
  // 1 with `height` set to how many key components `node`'s domain has beyond `domain` when
  // `domain` is `node`'s domain or above it; otherwise 0 and `height` untouched. A height that
  // does not fit an int is logged (the guarded size conversion) and truncated.
  int getDomainHeight(DbNode const& node, DbDomain const& domain, int& height) const;

  // Not owned; null until set.
  DbDomain const* getCommonDomain() const { return commonDomain_; }
  void setCommonDomain(DbDomain const* domain) { commonDomain_ = domain; }

 private:
  DbDomain const* commonDomain_;  // not owned
};

#endif  // MODELDB_DBCLIMBER_H
