// Node filters: the predicates through which an iterator (DbIterator.h) decides whether to hand
// a node to its caller. The caller owns its filters and keeps them alive while iterators use them.
#ifndef MODELDB_DBNODEFILTER_H
#define MODELDB_DBNODEFILTER_H

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbExport.h"
#include "DbNode.h"

class ApiObjTypeFilter;

// The base of every filter. Virtual slot order: 0 destructor, 1 apply.
class DB_EXPORT DbNodeFilter {
 public:
  DbNodeFilter();
  DbNodeFilter(DbNodeFilter const& other);
  virtual ~DbNodeFilter();
  DbNodeFilter& operator=(DbNodeFilter const& other);

  // Slot 1: whether `n` passes. The base accepts every node.
  virtual bool apply(DbNode const* n) const;
};

// Accepts every node. theFilter_ is one shared, stateless instance.
class DB_EXPORT DbVoidFilter : public DbNodeFilter {
 public:
  static DbVoidFilter const theFilter_;

  DbVoidFilter();
  DbVoidFilter(DbVoidFilter const& other);
  DbVoidFilter(DbVoidFilter&& other) noexcept;
  DbVoidFilter& operator=(DbVoidFilter const& other);
  DbVoidFilter& operator=(DbVoidFilter&& other) noexcept;
  ~DbVoidFilter() override;

  // True.
  bool apply(DbNode const* n) const override;
};

// A switch board of `numTypes_` types: character t of flags_ is typeOn when type t passes and
// typeOff when it does not. Not polymorphic. Copies are independent boards.
// A type below 0 or at/beyond numTypes_ is neither on nor off, and setting it changes nothing.
template <class T>
class RTTypeFilter {
 public:
  static char const typeOn;   // '+'
  static char const typeOff;  // '-'

  // `numTypes` types, all on or all off.
  RTTypeFilter(unsigned int numTypes, bool on);
  RTTypeFilter(RTTypeFilter const& other);
  ~RTTypeFilter();
  RTTypeFilter& operator=(RTTypeFilter const& other);
  RTTypeFilter& operator=(RTTypeFilter&& other) noexcept;

  bool isTypeOn(T t) const;
  bool isTypeOff(T t) const;
  void setTypeOn(T t);
  void setTypeOff(T t);
  void setAllTypesOn();
  void setAllTypesOff();

  unsigned int numTypes() const;

 protected:
  // Every type's character becomes `c`.
  void init(char c);

 private:
  // The position of `t` on the board; false when it lies outside.
  bool indexOf(T t, unsigned int& i) const;

  unsigned int numTypes_;
  RWClassicCString flags_;  // numTypes_ characters, each typeOn or typeOff
};

// The members are defined out of the class (not inline) so that the explicit instantiation
// below carries every one of them out of the library.
template <class T>
char const RTTypeFilter<T>::typeOn = '+';
template <class T>
char const RTTypeFilter<T>::typeOff = '-';

template <class T>
RTTypeFilter<T>::RTTypeFilter(unsigned int numTypes, bool on)
    : numTypes_(numTypes), flags_(on ? typeOn : typeOff, numTypes) {}

template <class T>
RTTypeFilter<T>::RTTypeFilter(RTTypeFilter const& other)
    : numTypes_(other.numTypes_), flags_(other.flags_) {}

template <class T>
RTTypeFilter<T>::~RTTypeFilter() {}

template <class T>
RTTypeFilter<T>& RTTypeFilter<T>::operator=(RTTypeFilter const& other) {
  numTypes_ = other.numTypes_;
  flags_ = other.flags_;
  return *this;
}

template <class T>
RTTypeFilter<T>& RTTypeFilter<T>::operator=(RTTypeFilter&& other) noexcept {
  // A copy: a board is a few characters, and the source must stay a board of numTypes_
  // characters (a moved-from string would be shorter than its count).
  numTypes_ = other.numTypes_;
  flags_ = other.flags_;
  return *this;
}

template <class T>
bool RTTypeFilter<T>::indexOf(T t, unsigned int& i) const {
  const long long v = static_cast<long long>(t);
  if (v < 0 || v >= static_cast<long long>(numTypes_)) return false;
  i = static_cast<unsigned int>(v);
  return true;
}

template <class T>
bool RTTypeFilter<T>::isTypeOn(T t) const {
  unsigned int i = 0;
  return indexOf(t, i) && flags_.data()[i] == typeOn;
}

template <class T>
bool RTTypeFilter<T>::isTypeOff(T t) const {
  unsigned int i = 0;
  return indexOf(t, i) && flags_.data()[i] == typeOff;
}

template <class T>
void RTTypeFilter<T>::setTypeOn(T t) {
  unsigned int i = 0;
  if (indexOf(t, i)) flags_[i] = typeOn;
}

template <class T>
void RTTypeFilter<T>::setTypeOff(T t) {
  unsigned int i = 0;
  if (indexOf(t, i)) flags_[i] = typeOff;
}

template <class T>
void RTTypeFilter<T>::setAllTypesOn() {
  init(typeOn);
}

template <class T>
void RTTypeFilter<T>::setAllTypesOff() {
  init(typeOff);
}

template <class T>
unsigned int RTTypeFilter<T>::numTypes() const {
  return numTypes_;
}

template <class T>
void RTTypeFilter<T>::init(char c) {
  flags_ = RWClassicCString(c, numTypes_);
}

// The board over node types is instantiated (and exported) by the library.
extern template class DB_EXPORT RTTypeFilter<DbNode::Type>;

// Passes the nodes whose type() is switched on, on a board of the 7 node types 0 to 6.
class DB_EXPORT DbTypeFilter : public DbNodeFilter, public RTTypeFilter<DbNode::Type> {
 public:
  static constexpr unsigned int kNumNodeTypes = 7;

  // Every type on (`on`) or off.
  explicit DbTypeFilter(bool on = true);
  DbTypeFilter(DbTypeFilter const& other);
  DbTypeFilter(DbTypeFilter&& other) noexcept;
  DbTypeFilter& operator=(DbTypeFilter const& other);
  DbTypeFilter& operator=(DbTypeFilter&& other) noexcept;
  ~DbTypeFilter() override;

  // Whether n's type is on; false for null.
  bool apply(DbNode const* n) const override;
};

// Passes the domains whose type is on and whose source document (DbDomain::sourceDatabaseDoc)
// equals doc_. A node that is not a domain fails.
class DB_EXPORT DbDocumentFilter : public DbTypeFilter {
 public:
  DbDocumentFilter(bool on, ApiDocumentRef const& doc);
  DbDocumentFilter(DbDocumentFilter const& other);
  DbDocumentFilter(DbDocumentFilter&& other) noexcept;
  DbDocumentFilter& operator=(DbDocumentFilter const& other);
  DbDocumentFilter& operator=(DbDocumentFilter&& other) noexcept;
  ~DbDocumentFilter() override;

  bool apply(DbNode const* n) const override;

 private:
  ApiDocumentRef doc_;
};

// Passes the objects (DbObj) whose API type the referred ApiObjTypeFilter accepts. A node that
// is not an object fails. The filter refers to `f`, so later changes to `f` take effect.
class DB_EXPORT DbApiTypeFilter : public DbNodeFilter {
 public:
  // REQUIRES: `f` outlives this filter (and its copies).
  explicit DbApiTypeFilter(ApiObjTypeFilter const& f);
  DbApiTypeFilter(DbApiTypeFilter const& other);
  DbApiTypeFilter(DbApiTypeFilter&& other) noexcept;
  DbApiTypeFilter& operator=(DbApiTypeFilter const&) = delete;
  ~DbApiTypeFilter() override;

  ApiObjTypeFilter const& typeFilter() const { return *typeFilter_; }

  bool apply(DbNode const* n) const override;

 private:
  ApiObjTypeFilter const* typeFilter_;  // not owned
};

#endif  // MODELDB_DBNODEFILTER_H
