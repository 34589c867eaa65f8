// Aspects: typed, serialisable components of an object (at most one per aspect type), the
// container that owns an object's aspects, and the visitors that walk them in the fixed
// aspect-hierarchy order.
#ifndef MODELDB_DBOBJASPECT_H
#define MODELDB_DBOBJASPECT_H

#include <cstdint>
#include <memory>

#include <modeldb/platform/api/ApiObjType.h>
#include <modeldb/platform/idx/IdxObject.h>

#include "DbExport.h"

class RWvistream;
class RWvostream;
class DbObj;
class DbDomain;
class DbAspectContainer;

// A component attached to one object. Slots 0-6 are IdxObject's; then 7 destructor,
// 8 type, 9 secondaryType, 10 writeType, 11 writeSecondaryType, 12 isModified,
// 13 isDbObjModified, 14 getApiType, 15 shouldBeWritten.
class DB_EXPORT DbObjAspect : public IdxObject {
 public:
  // The slot (role) of an aspect in its object; valid values are 0 to 24.
  enum Type : std::int32_t { firstType = 0, lastType = 24 };
  // The implementing class, the key of the aspect factory. 7 is the foreign aspect; the other
  // values belong to the host's aspect classes.
  enum SecondaryType : std::int32_t { foreignSecondaryType = 7 };

  // Not attached to an object until the object stores it.
  DbObjAspect();
  // A copy carries the data but is not attached to any object.
  DbObjAspect(const DbObjAspect& other);
  // Keeps the object this aspect is attached to.
  DbObjAspect& operator=(const DbObjAspect& other);

  ~DbObjAspect() override;
  virtual Type type() const = 0;
  virtual SecondaryType secondaryType() const = 0;
  // The type under which the aspect is written. Default: type().
  virtual Type writeType() const;
  // Default: secondaryType().
  virtual SecondaryType writeSecondaryType() const;
  // Default: false.
  virtual bool isModified(const DbDomain& domain) const;
  // Default: false.
  virtual bool isDbObjModified(const DbDomain& domain) const;
  // Adds this aspect's part of the object's API type to `type`. Default: adds nothing.
  virtual void getApiType(ApiObjType& type) const;
  // Whether the aspect is written in the context of `domain`. Default: true.
  virtual bool shouldBeWritten(const DbDomain& domain) const;

  // The object the aspect belongs to (not owned), or null while unattached.
  DbObj* obj() { return obj_; }
  const DbObj* obj() const { return obj_; }

 private:
  friend class DbObj;
  void setObj(DbObj* obj) { obj_ = obj; }

  DbObj* obj_;  // not owned: the owner of this aspect
};

// Integer stream forms of the aspect types (32-bit values).
DB_EXPORT RWvistream& operator>>(RWvistream& is, DbObjAspect::Type& t);
DB_EXPORT RWvistream& operator>>(RWvistream& is, DbObjAspect::SecondaryType& t);
DB_EXPORT RWvostream& operator<<(RWvostream& os, const DbObjAspect::Type& t);
DB_EXPORT RWvostream& operator<<(RWvostream& os, const DbObjAspect::SecondaryType& t);

// A visitor that may change or delete the aspects it visits; a false result stops the walk.
// Slot order: 0 destructor, 1 apply, 2 perform.
class DB_EXPORT DbApplyToAspect {
 public:
  DbApplyToAspect() = default;
  DbApplyToAspect(const DbApplyToAspect&) = default;
  DbApplyToAspect& operator=(const DbApplyToAspect&) = default;
  virtual ~DbApplyToAspect();
  // True for an empty slot (`aspect` null), else perform(aspect).
  virtual bool apply(DbObjAspect::Type type, DbObjAspect* aspect);

 protected:
  // REQUIRES: aspect is not null.
  virtual bool perform(DbObjAspect* aspect) = 0;
};

// Deletes every aspect it visits. Only for a container that forgets its entries right after
// the walk (its destructor): applied elsewhere it would leave the slots dangling.
class DB_EXPORT DbApplyAspectDeletion : public DbApplyToAspect {
 public:
  DbApplyAspectDeletion() = default;
  DbApplyAspectDeletion(const DbApplyAspectDeletion&) = default;
  DbApplyAspectDeletion& operator=(const DbApplyAspectDeletion&) = default;
  ~DbApplyAspectDeletion() override;

 protected:
  bool perform(DbObjAspect* aspect) override;
};

// A visitor that only reads the aspects it visits; it sees every slot (no early stop).
// Slot order: 0 destructor, 1 apply, 2 perform.
class DB_EXPORT DbApplyToConstAspect {
 public:
  DbApplyToConstAspect() = default;
  DbApplyToConstAspect(const DbApplyToConstAspect&) = default;
  DbApplyToConstAspect& operator=(const DbApplyToConstAspect&) = default;
  virtual ~DbApplyToConstAspect();
  // Nothing for an empty slot (`aspect` null), else perform(*aspect).
  virtual void apply(DbObjAspect::Type type, const DbObjAspect* aspect);

 protected:
  virtual void perform(const DbObjAspect& aspect) = 0;
};

// Copies each visited aspect into the aspect of the same type and secondary type of the target
// object, creating it there when missing (and the factory knows the secondary type).
class DB_EXPORT DbApplyCopyToAspect : public DbApplyToConstAspect {
 public:
  // `target` is not owned and must outlive the visitor.
  explicit DbApplyCopyToAspect(DbObj& target);
  DbApplyCopyToAspect(const DbApplyCopyToAspect&) = default;
  DbApplyCopyToAspect& operator=(const DbApplyCopyToAspect&) = delete;
  ~DbApplyCopyToAspect() override;

 protected:
  void perform(const DbObjAspect& aspect) override;

 private:
  DbObj* target_;  // not owned
};

// Collects the API type parts of the visited aspects.
class DB_EXPORT DbAspectGetApiType : public DbApplyToConstAspect {
 public:
  DbAspectGetApiType();
  DbAspectGetApiType(const DbAspectGetApiType&);
  DbAspectGetApiType& operator=(const DbAspectGetApiType&);
  ~DbAspectGetApiType() override;
  // Copies what has been collected so far into `out`.
  void getApiType(ApiObjType& out) const;

 protected:
  void perform(const DbObjAspect& aspect) override;

 private:
  ApiObjType type_;
};

// Counts the visited aspects that are written in the context of a domain.
class DB_EXPORT DbCountAspectsToWrite : public DbApplyToConstAspect {
 public:
  // `domain` is not owned and must outlive the visitor.
  explicit DbCountAspectsToWrite(const DbDomain& domain);
  DbCountAspectsToWrite(const DbCountAspectsToWrite&) = default;
  DbCountAspectsToWrite& operator=(const DbCountAspectsToWrite&) = delete;
  ~DbCountAspectsToWrite() override;
  int numAspects() const { return count_; }

 protected:
  void perform(const DbObjAspect& aspect) override;

 private:
  int count_;
  const DbDomain* domain_;  // not owned
};

// Counts the visited aspects that are written in the context of a domain and modified there.
class DB_EXPORT DbCountModifiedAspectsToWrite : public DbApplyToConstAspect {
 public:
  // `domain` is not owned and must outlive the visitor.
  explicit DbCountModifiedAspectsToWrite(const DbDomain& domain);
  DbCountModifiedAspectsToWrite(const DbCountModifiedAspectsToWrite&) = default;
  DbCountModifiedAspectsToWrite& operator=(const DbCountModifiedAspectsToWrite&) = delete;
  ~DbCountModifiedAspectsToWrite() override;
  int numAspects() const { return count_; }

 protected:
  void perform(const DbObjAspect& aspect) override;

 private:
  int count_;
  const DbDomain* domain_;  // not owned
};

// The aspects of one object, one slot per DbObjAspect::Type, owned by the container. A new
// container has 12 empty slots; asking for a slot beyond its length grows it up to the 25
// types of the hierarchy, never further. Every walk follows the hierarchy order.
class DB_EXPORT DbAspectContainer {
 public:
  // The number of types in the hierarchy (0 to 24).
  static constexpr unsigned int hierarchySize = 25;
  static constexpr unsigned int initialLength = 12;

  DbAspectContainer();
  // The copy has the same length but holds no aspects: aspects have exactly one owner, and a
  // container cannot make copies of the host's aspect classes on its own.
  DbAspectContainer(const DbAspectContainer& other);
  DbAspectContainer& operator=(const DbAspectContainer&) = delete;
  // Deletes the aspects in reverse hierarchy order.
  ~DbAspectContainer();

  // The aspect in slot `t` (null when empty); grows the container to t + 1 slots when `t` is
  // beyond it. Null and no growth for a type outside 0-24.
  DbObjAspect* get(DbObjAspect::Type t);
  // Null when `t` is beyond the container or outside 0-24.
  const DbObjAspect* get(DbObjAspect::Type t) const;
  // Takes ownership of `a` (may be null) in slot `t`, deleting the aspect held there unless it
  // is `a` itself. A type outside 0-24 is refused: nothing is stored, nothing deleted, and the
  // caller keeps `a`.
  void set(DbObjAspect::Type t, DbObjAspect* a);
  // Deletes the aspect in slot `t`, if any.
  void reset(DbObjAspect::Type t);
  // Empties slot `t` without deleting; the caller takes the aspect over.
  void removeReference(DbObjAspect::Type t);
  // The number of non-empty slots.
  unsigned int entries() const;
  // The number of slots.
  unsigned int length() const { return length_; }
  // Visits the first length() positions of the hierarchy, stopping after the first false.
  // The last visitor result; true when nothing was visited.
  bool apply(DbApplyToAspect& v);
  // Visits the first length() positions of the hierarchy.
  void apply(DbApplyToConstAspect& v) const;

  // The type visited i-th. REQUIRES: i < hierarchySize.
  static DbObjAspect::Type getAspectTypeInHierarchy(unsigned int i);

 private:
  DbObjAspect* getAspectInHierarchy(unsigned int i);
  const DbObjAspect* getAspectInHierarchy(unsigned int i) const;
  // REQUIRES: i < length().
  DbObjAspect*& item(unsigned int i);
  const DbObjAspect* item(unsigned int i) const;
  void applyInReverseOrder(DbApplyToAspect& v);
  // Makes the slot storage hold at least `n` slots (n <= hierarchySize).
  void reserveSlots(unsigned int n);

  static const DbObjAspect::Type aspectHierarchy[hierarchySize];

  // Slot storage is allocated with the first stored aspect: most objects never hold one, and
  // an object's size matters at millions of nodes. Slots at or beyond capacity_ are empty.
  std::unique_ptr<DbObjAspect*[]> items_;  // owns the aspects it points to
  std::uint8_t length_;
  std::uint8_t capacity_;
};

#endif  // MODELDB_DBOBJASPECT_H
