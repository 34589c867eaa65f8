// Aspects, their container and the aspect visitors.
#include "DbObjAspect.h"

#include <modeldb/platform/rw/vstream.h>

#include "DbObj.h"

// ---------------------------------------------------------------------------------------------
// DbObjAspect

DbObjAspect::DbObjAspect() : obj_(nullptr) {}

// The copy belongs to no object: obj_ is not taken from `other` but set later through setObj, as
// DbObj::createAspect and DbObj::setAspectReference do.
DbObjAspect::DbObjAspect(const DbObjAspect& other) : IdxObject(other), obj_(nullptr) {}

// Assignment leaves obj_ as it is, so an aspect stays with its own object when it takes over
// another's contents.
DbObjAspect& DbObjAspect::operator=(const DbObjAspect& other) {
  IdxObject::operator=(other);
  return *this;
}

DbObjAspect::~DbObjAspect() = default;

DbObjAspect::Type DbObjAspect::writeType() const { return type(); }

DbObjAspect::SecondaryType DbObjAspect::writeSecondaryType() const { return secondaryType(); }

// With this default, DbCountModifiedAspectsToWrite passes over an aspect whose class does not
// override isModified.
bool DbObjAspect::isModified(const DbDomain&) const { return false; }

bool DbObjAspect::isDbObjModified(const DbDomain&) const { return false; }

void DbObjAspect::getApiType(ApiObjType&) const {}

bool DbObjAspect::shouldBeWritten(const DbDomain&) const { return true; }

RWvistream& operator>>(RWvistream& is, DbObjAspect::Type& t) {
  std::int32_t v = 0;
  is >> v;
  // A failed read leaves `t` unchanged. The range is not checked here; the container's get, set
  // and removeReference refuse types outside it.
  if (is.good()) t = static_cast<DbObjAspect::Type>(v);
  return is;
}

RWvistream& operator>>(RWvistream& is, DbObjAspect::SecondaryType& t) {
  std::int32_t v = 0;
  is >> v;
  if (is.good()) t = static_cast<DbObjAspect::SecondaryType>(v);
  return is;
}

RWvostream& operator<<(RWvostream& os, const DbObjAspect::Type& t) {
  return os << static_cast<std::int32_t>(t);
}

RWvostream& operator<<(RWvostream& os, const DbObjAspect::SecondaryType& t) {
  return os << static_cast<std::int32_t>(t);
}

// ---------------------------------------------------------------------------------------------
// Visitors

DbApplyToAspect::~DbApplyToAspect() = default;

// An empty slot counts as success, because a false result would end the walk in
// DbAspectContainer::apply.
bool DbApplyToAspect::apply(DbObjAspect::Type, DbObjAspect* aspect) {
  return aspect ? perform(aspect) : true;
}

DbApplyAspectDeletion::~DbApplyAspectDeletion() = default;

// The visitor sees only the aspect, not its slot, so whoever runs it must see to the stored
// pointer; the container's destructor nulls it beforehand.
bool DbApplyAspectDeletion::perform(DbObjAspect* aspect) {
  delete aspect;
  return true;
}

DbApplyToConstAspect::~DbApplyToConstAspect() = default;

void DbApplyToConstAspect::apply(DbObjAspect::Type, const DbObjAspect* aspect) {
  if (aspect) perform(*aspect);
}

DbApplyCopyToAspect::DbApplyCopyToAspect(DbObj& target) : target_(&target) {}

DbApplyCopyToAspect::~DbApplyCopyToAspect() = default;

// getAspect returns the target's aspect when both types match. Otherwise it creates one, and
// storing that deletes an aspect of the same type with another secondary type. Null means none
// could be made, and this aspect is skipped.
void DbApplyCopyToAspect::perform(const DbObjAspect& aspect) {
  DbObjAspect* dst = target_->getAspect(aspect.type(), aspect.secondaryType());
  if (dst) dst->copy(aspect);
}

DbAspectGetApiType::DbAspectGetApiType() = default;

DbAspectGetApiType::DbAspectGetApiType(const DbAspectGetApiType&) = default;

DbAspectGetApiType& DbAspectGetApiType::operator=(const DbAspectGetApiType&) = default;

DbAspectGetApiType::~DbAspectGetApiType() = default;

// Overwrites `out` completely, which is why DbObj::getApiType calls it before the attributes add
// their parts.
void DbAspectGetApiType::getApiType(ApiObjType& out) const { out = type_; }

void DbAspectGetApiType::perform(const DbObjAspect& aspect) { aspect.getApiType(type_); }

DbCountAspectsToWrite::DbCountAspectsToWrite(const DbDomain& domain)
    : count_(0), domain_(&domain) {}

DbCountAspectsToWrite::~DbCountAspectsToWrite() = default;

void DbCountAspectsToWrite::perform(const DbObjAspect& aspect) {
  if (aspect.shouldBeWritten(*domain_)) ++count_;
}

DbCountModifiedAspectsToWrite::DbCountModifiedAspectsToWrite(const DbDomain& domain)
    : count_(0), domain_(&domain) {}

DbCountModifiedAspectsToWrite::~DbCountModifiedAspectsToWrite() = default;

// Both conditions must hold: a modified aspect that is not to be written is left out of the count.
void DbCountModifiedAspectsToWrite::perform(const DbObjAspect& aspect) {
  if (aspect.shouldBeWritten(*domain_) && aspect.isModified(*domain_)) ++count_;
}

// ---------------------------------------------------------------------------------------------
// DbAspectContainer

// For every length n from 12 to 25 the first n positions hold exactly the types 0 to n - 1, so
// a walk over the first length() positions visits every slot once.
const DbObjAspect::Type DbAspectContainer::aspectHierarchy[DbAspectContainer::hierarchySize] = {
    DbObjAspect::Type(8),  DbObjAspect::Type(0),  DbObjAspect::Type(3),  DbObjAspect::Type(1),
    DbObjAspect::Type(4),  DbObjAspect::Type(6),  DbObjAspect::Type(5),  DbObjAspect::Type(11),
    DbObjAspect::Type(9),  DbObjAspect::Type(10), DbObjAspect::Type(2),  DbObjAspect::Type(7),
    DbObjAspect::Type(12), DbObjAspect::Type(13), DbObjAspect::Type(14), DbObjAspect::Type(15),
    DbObjAspect::Type(16), DbObjAspect::Type(17), DbObjAspect::Type(18), DbObjAspect::Type(19),
    DbObjAspect::Type(20), DbObjAspect::Type(21), DbObjAspect::Type(22), DbObjAspect::Type(23),
    DbObjAspect::Type(24)};

namespace {

bool isAspectType(DbObjAspect::Type t) {
  return t >= DbObjAspect::firstType && t <= DbObjAspect::lastType;
}

// A type's slot is its own value; the hierarchy order matters only to the walks. The type must be
// within range already.
unsigned int slotOf(DbObjAspect::Type t) { return static_cast<unsigned int>(t); }

}  // namespace

// No array is allocated until the first aspect is stored, so length_ can exceed capacity_; slots
// between the two read as empty.
DbAspectContainer::DbAspectContainer() : length_(initialLength), capacity_(0) {}

// Only the length is copied. The container deletes its aspects, so sharing the pointers would
// delete them twice; DbObj::copySpecificData copies the aspects themselves.
DbAspectContainer::DbAspectContainer(const DbAspectContainer& other)
    : length_(other.length_), capacity_(0) {}

// As applyInReverseOrder with a DbApplyAspectDeletion, except that each slot is emptied before
// its aspect is deleted, so that an aspect's destructor never finds a deleted aspect stored.
DbAspectContainer::~DbAspectContainer() {
  DbApplyAspectDeletion deletion;
  // The test comes before the decrement, so the unsigned index stops correctly at 0: a length of
  // 12 visits positions 11 down to 0, that is type 7 first and type 8 last.
  for (unsigned int i = length_; i-- > 0;) {
    const DbObjAspect::Type t = aspectHierarchy[i];
    DbObjAspect* a = get(t);
    if (a) items_[slotOf(t)] = nullptr;
    deletion.apply(t, a);
  }
}

// Raises length_ to cover the slot even when it holds nothing: get(15) at length 12 returns null
// and leaves the length at 16, without allocating. The const overload changes nothing, and
// DbObj::deleteAspect asks through that one.
DbObjAspect* DbAspectContainer::get(DbObjAspect::Type t) {
  if (!isAspectType(t)) return nullptr;
  const unsigned int i = slotOf(t);
  if (i >= length_) length_ = static_cast<std::uint8_t>(i + 1);
  return i < capacity_ ? items_[i] : nullptr;
}

const DbObjAspect* DbAspectContainer::get(DbObjAspect::Type t) const {
  if (!isAspectType(t)) return nullptr;
  const unsigned int i = slotOf(t);
  return i < capacity_ ? items_[i] : nullptr;
}

// Takes ownership of `a` and deletes the aspect it replaces. With a type out of range nothing is
// taken and the caller still owns `a`.
void DbAspectContainer::set(DbObjAspect::Type t, DbObjAspect* a) {
  if (!isAspectType(t)) return;
  const unsigned int i = slotOf(t);
  // Room first: growing may run out of memory, and then nothing here has changed.
  if (i >= capacity_ && a) reserveSlots(i + 1);
  if (i >= length_) length_ = static_cast<std::uint8_t>(i + 1);
  if (i >= capacity_) return;  // `a` is null and the slot is empty already
  DbObjAspect* old = items_[i];
  // Storing the same aspect again must not delete it.
  if (old == a) return;
  // The slot is updated first: an aspect's destructor must not find itself still stored.
  items_[i] = a;
  delete old;
}

void DbAspectContainer::reset(DbObjAspect::Type t) { set(t, nullptr); }

// Empties the slot without deleting the aspect. The pointer is not returned, so the caller must
// already hold it to take over ownership; reset is the call that deletes.
void DbAspectContainer::removeReference(DbObjAspect::Type t) {
  if (!isAspectType(t)) return;
  const unsigned int i = slotOf(t);
  if (i >= length_) length_ = static_cast<std::uint8_t>(i + 1);
  if (i < capacity_) items_[i] = nullptr;
}

// Counts up to capacity_ rather than length_, since slots past the capacity have no storage and
// cannot hold an aspect.
unsigned int DbAspectContainer::entries() const {
  unsigned int n = 0;
  for (unsigned int i = 0; i < capacity_; ++i)
    if (items_[i]) ++n;
  return n;
}

// Stops at the first aspect for which the visitor returns false and passes that false on; a
// container with no aspects gives true.
bool DbAspectContainer::apply(DbApplyToAspect& v) {
  bool r = true;
  // length() is read anew each round: a visitor may reach slots beyond the current length.
  for (unsigned int i = 0; i < length_ && i < hierarchySize; ++i) {
    const DbObjAspect::Type t = aspectHierarchy[i];
    r = v.apply(t, get(t));
    if (!r) break;
  }
  return r;
}

void DbAspectContainer::apply(DbApplyToConstAspect& v) const {
  for (unsigned int i = 0; i < length_ && i < hierarchySize; ++i) {
    const DbObjAspect::Type t = aspectHierarchy[i];
    v.apply(t, get(t));
  }
}

// Unlike apply, this ignores the visitor's results, and the length is read once at the start, so
// slots added during the walk beyond it are not visited.
void DbAspectContainer::applyInReverseOrder(DbApplyToAspect& v) {
  for (unsigned int i = length_; i-- > 0;) {
    const DbObjAspect::Type t = aspectHierarchy[i];
    v.apply(t, get(t));
  }
}

// Positions past the table name no slot: the type returned is one every operation refuses.
DbObjAspect::Type DbAspectContainer::getAspectTypeInHierarchy(unsigned int i) {
  if (i >= hierarchySize) return static_cast<DbObjAspect::Type>(hierarchySize);
  return aspectHierarchy[i];
}

DbObjAspect* DbAspectContainer::getAspectInHierarchy(unsigned int i) {
  return i < hierarchySize ? get(aspectHierarchy[i]) : nullptr;
}

const DbObjAspect* DbAspectContainer::getAspectInHierarchy(unsigned int i) const {
  return i < hierarchySize ? get(aspectHierarchy[i]) : nullptr;
}

// The reference points into the array and is good only until reserveSlots next replaces it. `i`
// must be below hierarchySize, the most slots the array ever gets.
DbObjAspect*& DbAspectContainer::item(unsigned int i) {
  reserveSlots(i + 1);
  return items_[i];
}

const DbObjAspect* DbAspectContainer::item(unsigned int i) const {
  return i < capacity_ ? items_[i] : nullptr;
}

// Grows the array to at least `n` slots and never shrinks it. From an empty container of length
// 12, n = 4 gives 12 slots and n = 16 gives 16.
void DbAspectContainer::reserveSlots(unsigned int n) {
  if (n <= capacity_) return;
  // Room for the whole current length at once: objects that hold one aspect tend to get more.
  unsigned int cap = n > length_ ? n : length_;
  if (cap > hierarchySize) cap = hierarchySize;
  // The trailing parentheses zero the new array, so added slots read as empty. If the allocation
  // throws, items_ and capacity_ are still the old, matching pair.
  std::unique_ptr<DbObjAspect*[]> grown(new DbObjAspect*[cap]());
  for (unsigned int i = 0; i < capacity_; ++i) grown[i] = items_[i];
  items_ = std::move(grown);
  capacity_ = static_cast<std::uint8_t>(cap);
}
