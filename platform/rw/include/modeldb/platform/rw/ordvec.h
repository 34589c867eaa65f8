// Ordered vectors: collections in insertion order with linear search by operator==.
//
// Capacity is explicit and part of the behaviour callers rely on: a vector starts with the
// capacity given to its constructor (default 64), grows by 64 slots when full (never by
// doubling), and clear() cuts a capacity above 64 back to 64.
//
// Stored form (saveOn/restoreFrom): the character ':' (putI8), the number of entries (putU32),
// then each entry with the stream's own output for T (for int: putI32).
#ifndef PLATFORM_RW_ORDVEC_H
#define PLATFORM_RW_ORDVEC_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <modeldb/platform/rw/vstream.h>

namespace rw_detail {

// The fewest bytes one entry can occupy in a stored vector: bounds a restored count before
// anything is reserved.
template <class T>
constexpr std::size_t minStoredSize() {
  return std::is_arithmetic<T>::value ? sizeof(T) : 1;
}

[[noreturn]] inline void throwIndex(const char* what) { throw std::out_of_range(what); }

// Whether a count cannot travel as a u32. A function, so that 32-bit builds (where size_t
// never exceeds it) do not warn about an always-false comparison.
inline bool exceedsU32(std::uint64_t n) { return n > 0xFFFFFFFFu; }

}  // namespace rw_detail

template <class T>
class RWClassicTValOrderedVector {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  static constexpr std::size_t kGrowth = 64;
  static constexpr std::size_t kDefaultCapacity = 64;

  using value_type = T;
  using iterator = typename std::vector<T>::iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  explicit RWClassicTValOrderedVector(std::size_t capacity = kDefaultCapacity) : cap_(capacity) {
    v_.reserve(cap_);
  }
  // Copies keep the source's capacity.
  RWClassicTValOrderedVector(const RWClassicTValOrderedVector& o) : cap_(o.cap_) {
    v_.reserve(cap_);
    v_.insert(v_.end(), o.v_.begin(), o.v_.end());
  }
  RWClassicTValOrderedVector(RWClassicTValOrderedVector&& o) noexcept
      : v_(std::move(o.v_)), cap_(o.cap_) {
    o.v_.clear();
    o.cap_ = o.v_.capacity();
  }
  RWClassicTValOrderedVector& operator=(const RWClassicTValOrderedVector& o) {
    if (this != &o) {
      RWClassicTValOrderedVector copy(o);
      swap(copy);
    }
    return *this;
  }
  RWClassicTValOrderedVector& operator=(RWClassicTValOrderedVector&& o) noexcept {
    if (this != &o) {
      v_ = std::move(o.v_);
      cap_ = o.cap_;
      o.v_.clear();
      o.cap_ = o.v_.capacity();
    }
    return *this;
  }
  void swap(RWClassicTValOrderedVector& o) noexcept {
    v_.swap(o.v_);
    std::swap(cap_, o.cap_);
  }

  std::size_t entries() const { return v_.size(); }
  std::size_t length() const { return v_.size(); }
  bool isEmpty() const { return v_.empty(); }
  std::size_t capacity() const { return cap_; }
  // Sets the capacity to n, but never below entries().
  void resize(std::size_t n) {
    if (n < v_.size()) n = v_.size();
    if (n == cap_) return;
    std::vector<T> fresh;
    fresh.reserve(n);
    for (T& e : v_) fresh.push_back(std::move(e));
    v_.swap(fresh);
    cap_ = n;
  }

  // Appends (insertion order). `value` may refer to an entry of this vector.
  void insert(const T& value) { append(value); }
  void append(const T& value) {
    if (v_.size() == cap_) {
      T copy(value);
      grow();
      v_.push_back(std::move(copy));
    } else {
      v_.push_back(value);
    }
  }
  void append(T&& value) {
    if (v_.size() == cap_) grow();
    v_.push_back(std::move(value));
  }
  void prepend(const T& value) { insertAt(0, value); }
  // Inserts before position i. Throws std::out_of_range when i > entries().
  void insertAt(std::size_t i, const T& value) {
    if (i > v_.size()) rw_detail::throwIndex("RWClassicTValOrderedVector::insertAt");
    T copy(value);
    if (v_.size() == cap_) grow();
    v_.insert(v_.begin() + static_cast<std::ptrdiff_t>(i), std::move(copy));
  }

  // Removes and returns entry i. Throws std::out_of_range on a bad index.
  T removeAt(std::size_t i) {
    if (i >= v_.size()) rw_detail::throwIndex("RWClassicTValOrderedVector::removeAt");
    T out(std::move(v_[i]));
    v_.erase(v_.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
  }
  // Throw std::out_of_range on an empty vector.
  T removeFirst() { return removeAt(0); }
  T removeLast() {
    if (v_.empty()) rw_detail::throwIndex("RWClassicTValOrderedVector::removeLast");
    T out(std::move(v_.back()));
    v_.pop_back();
    return out;
  }
  // Removes the first entry equal to `value`; false if there is none.
  bool remove(const T& value) {
    const std::size_t i = index(value);
    if (i == npos) return false;
    v_.erase(v_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  // Removes every entry equal to `value`; returns how many.
  std::size_t removeAll(const T& value) {
    std::size_t kept = 0;
    const std::size_t n = v_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (v_[i] == value) continue;
      if (kept != i) v_[kept] = std::move(v_[i]);
      ++kept;
    }
    v_.erase(v_.begin() + static_cast<std::ptrdiff_t>(kept), v_.end());
    return n - kept;
  }
  // Empties the vector; a capacity above 64 is cut back to 64.
  void clear() {
    if (cap_ > kDefaultCapacity) {
      std::vector<T>().swap(v_);
      cap_ = kDefaultCapacity;
      v_.reserve(cap_);
    } else {
      v_.clear();
    }
  }

  // Position of the first entry equal to `value`, or npos.
  std::size_t index(const T& value) const {
    for (std::size_t i = 0; i < v_.size(); ++i)
      if (v_[i] == value) return i;
    return npos;
  }
  bool contains(const T& value) const { return index(value) != npos; }
  // Copies the first entry equal to `value` into `out`; false (out untouched) if none.
  bool find(const T& value, T& out) const {
    const std::size_t i = index(value);
    if (i == npos) return false;
    out = v_[i];
    return true;
  }

  // Checked access: std::out_of_range on a bad index (also first()/last() when empty).
  T& operator[](std::size_t i) { return at(i); }
  const T& operator[](std::size_t i) const { return at(i); }
  T& at(std::size_t i) {
    if (i >= v_.size()) rw_detail::throwIndex("RWClassicTValOrderedVector index out of range");
    return v_[i];
  }
  const T& at(std::size_t i) const {
    if (i >= v_.size()) rw_detail::throwIndex("RWClassicTValOrderedVector index out of range");
    return v_[i];
  }
  // Unchecked access. REQUIRES: i < entries().
  T& operator()(std::size_t i) { return v_[i]; }
  const T& operator()(std::size_t i) const { return v_[i]; }
  T& first() { return at(0); }
  const T& first() const { return at(0); }
  T& last() {
    if (v_.empty()) rw_detail::throwIndex("RWClassicTValOrderedVector::last on empty vector");
    return v_.back();
  }
  const T& last() const {
    if (v_.empty()) rw_detail::throwIndex("RWClassicTValOrderedVector::last on empty vector");
    return v_.back();
  }

  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  iterator begin() { return v_.begin(); }
  iterator end() { return v_.end(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }

  // Writes the stored form. More than 0xFFFFFFFF entries fail the stream.
  void saveOn(RWvostream& os) const {
    os.putI8(static_cast<std::int8_t>(':'));
    if (rw_detail::exceedsU32(v_.size())) {
      os.setFail();
      return;
    }
    os.putU32(static_cast<std::uint32_t>(v_.size()));
    for (const T& e : v_) os << e;
  }
  // Replaces the entries with a stored vector. A missing ':' or a count that the rest of the
  // stream cannot hold fails the stream before anything is reserved; on any failure the vector
  // is left empty.
  void restoreFrom(RWvistream& is) {
    clear();
    std::int8_t tag = 0;
    is.getI8(tag);
    if (!is.good()) return;
    if (tag != ':') {
      is.setFail();
      return;
    }
    std::uint32_t n = 0;
    is.getU32(n);
    if (!is.good()) return;
    if (n > is.remainingHint() / rw_detail::minStoredSize<T>()) {
      is.setFail(true);
      return;
    }
    if (n > cap_) resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      T e{};
      is >> e;
      if (!is.good()) {
        clear();
        return;
      }
      append(std::move(e));
    }
  }

  friend bool operator==(const RWClassicTValOrderedVector& a, const RWClassicTValOrderedVector& b) {
    return a.v_ == b.v_;
  }
  friend bool operator!=(const RWClassicTValOrderedVector& a, const RWClassicTValOrderedVector& b) {
    return !(a == b);
  }

 private:
  void grow() {
    cap_ += kGrowth;
    v_.reserve(cap_);
  }

  std::vector<T> v_;  // v_.capacity() >= cap_ always
  std::size_t cap_;
};

// Pointers in insertion order; owns nothing (clearAndDestroy deletes the pointees on request).
// Search compares pointees (*entry == *value); a null entry matches only a null value.
template <class T>
class RWClassicTPtrOrderedVector {
 public:
  static constexpr std::size_t npos = RWClassicTValOrderedVector<T*>::npos;
  using iterator = typename RWClassicTValOrderedVector<T*>::iterator;
  using const_iterator = typename RWClassicTValOrderedVector<T*>::const_iterator;

  explicit RWClassicTPtrOrderedVector(
      std::size_t capacity = RWClassicTValOrderedVector<T*>::kDefaultCapacity)
      : v_(capacity) {}
  // Copies copy the pointers, not the pointees.

  std::size_t entries() const { return v_.entries(); }
  std::size_t length() const { return v_.entries(); }
  bool isEmpty() const { return v_.isEmpty(); }
  std::size_t capacity() const { return v_.capacity(); }
  void resize(std::size_t n) { v_.resize(n); }

  void insert(T* p) { v_.append(p); }
  void append(T* p) { v_.append(p); }
  void prepend(T* p) { v_.prepend(p); }
  void insertAt(std::size_t i, T* p) { v_.insertAt(i, p); }
  T* removeAt(std::size_t i) { return v_.removeAt(i); }
  T* removeFirst() { return v_.removeFirst(); }
  T* removeLast() { return v_.removeLast(); }
  // Removes the first entry whose pointee equals *value and returns it; null if none.
  T* remove(const T* value) {
    const std::size_t i = index(value);
    return i == npos ? nullptr : v_.removeAt(i);
  }
  // Removes every entry whose pointee equals *value; returns how many.
  std::size_t removeAll(const T* value) {
    std::size_t removed = 0;
    for (std::size_t i = v_.entries(); i-- > 0;)
      if (matches(v_(i), value)) {
        v_.removeAt(i);
        ++removed;
      }
    return removed;
  }
  // Removes the entry holding exactly this pointer (identity, not pointee); false if none.
  bool removeReference(const T* p) {
    for (std::size_t i = 0; i < v_.entries(); ++i)
      if (v_(i) == p) {
        v_.removeAt(i);
        return true;
      }
    return false;
  }
  // Empties the vector without deleting anything (capacity rule as the value vector).
  void clear() { v_.clear(); }
  // Deletes every pointee, then clears. REQUIRES: no pointer appears twice.
  void clearAndDestroy() {
    for (T* p : v_) delete p;
    v_.clear();
  }

  std::size_t index(const T* value) const {
    for (std::size_t i = 0; i < v_.entries(); ++i)
      if (matches(v_(i), value)) return i;
    return npos;
  }
  bool contains(const T* value) const { return index(value) != npos; }
  // The first entry whose pointee equals *value, or null.
  T* find(const T* value) const {
    const std::size_t i = index(value);
    return i == npos ? nullptr : v_(i);
  }

  // Checked: std::out_of_range on a bad index.
  T*& operator[](std::size_t i) { return v_.at(i); }
  T* operator[](std::size_t i) const { return v_.at(i); }
  T*& at(std::size_t i) { return v_.at(i); }
  T* at(std::size_t i) const { return v_.at(i); }
  // Unchecked. REQUIRES: i < entries().
  T*& operator()(std::size_t i) { return v_(i); }
  T* operator()(std::size_t i) const { return v_(i); }
  T* first() const { return v_.first(); }
  T* last() const { return v_.last(); }

  T* const* data() const { return v_.data(); }
  iterator begin() { return v_.begin(); }
  iterator end() { return v_.end(); }
  const_iterator begin() const { return v_.begin(); }
  const_iterator end() const { return v_.end(); }

 private:
  static bool matches(const T* entry, const T* value) {
    if (!entry || !value) return entry == value;
    return *entry == *value;
  }

  RWClassicTValOrderedVector<T*> v_;
};

#endif  // PLATFORM_RW_ORDVEC_H
