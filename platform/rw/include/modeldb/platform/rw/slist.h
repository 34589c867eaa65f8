// Singly linked lists in insertion order: RWClassicTValSlist (values) and RWClassicTPtrSlist
// (pointers, owning nothing), with RW-style iterators.
//
// Walks tolerate appends: an iterator standing on the last entry reaches entries appended after
// it was positioned. Removing the entry an iterator stands on invalidates that iterator; the
// pointer list therefore lets callers null an entry in place and drop null entries later.
#ifndef PLATFORM_RW_SLIST_H
#define PLATFORM_RW_SLIST_H

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>

template <class T>
class RWClassicTValSlist {
  struct Node {
    explicit Node(const T& v) : value(v) {}
    explicit Node(T&& v) : value(std::move(v)) {}
    Node* next = nullptr;
    T value;
  };

  template <class Ref>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using reference = Ref;
    using pointer = std::remove_reference_t<Ref>*;
    Iter() = default;
    explicit Iter(Node* n) : n_(n) {}
    reference operator*() const { return n_->value; }
    pointer operator->() const { return &n_->value; }
    Iter& operator++() {
      n_ = n_->next;
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      n_ = n_->next;
      return old;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.n_ == b.n_; }
    friend bool operator!=(const Iter& a, const Iter& b) { return a.n_ != b.n_; }

   private:
    Node* n_ = nullptr;
  };

 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  using value_type = T;
  using iterator = Iter<T&>;
  using const_iterator = Iter<const T&>;

  RWClassicTValSlist() = default;
  // Copies are deep.
  RWClassicTValSlist(const RWClassicTValSlist& o) {
    try {
      for (Node* n = o.head_; n; n = n->next) append(n->value);
    } catch (...) {
      clear();
      throw;
    }
  }
  RWClassicTValSlist(RWClassicTValSlist&& o) noexcept { swap(o); }
  RWClassicTValSlist& operator=(const RWClassicTValSlist& o) {
    if (this != &o) {
      RWClassicTValSlist copy(o);
      swap(copy);
    }
    return *this;
  }
  RWClassicTValSlist& operator=(RWClassicTValSlist&& o) noexcept {
    if (this != &o) {
      clear();
      swap(o);
    }
    return *this;
  }
  ~RWClassicTValSlist() { clear(); }
  void swap(RWClassicTValSlist& o) noexcept {
    std::swap(head_, o.head_);
    std::swap(tail_, o.tail_);
    std::swap(n_, o.n_);
  }

  std::size_t entries() const { return n_; }
  bool isEmpty() const { return n_ == 0; }

  void append(const T& v) { link(new Node(v)); }
  void append(T&& v) { link(new Node(std::move(v))); }
  void insert(const T& v) { append(v); }
  void prepend(const T& v) {
    Node* n = new Node(v);
    n->next = head_;
    head_ = n;
    if (!tail_) tail_ = n;
    ++n_;
  }
  // Inserts before position i. Throws std::out_of_range when i > entries().
  void insertAt(std::size_t i, const T& v) {
    if (i > n_) throw std::out_of_range("RWClassicTValSlist::insertAt");
    if (i == 0) return prepend(v);
    if (i == n_) return append(v);
    Node* prev = nodeAt(i - 1);
    Node* n = new Node(v);
    n->next = prev->next;
    prev->next = n;
    ++n_;
  }

  // Throw std::out_of_range on an empty list.
  T removeFirst() {
    if (!head_) throw std::out_of_range("RWClassicTValSlist::removeFirst on empty list");
    return unlinkAfter(nullptr);
  }
  T removeLast() {
    if (!head_) throw std::out_of_range("RWClassicTValSlist::removeLast on empty list");
    return n_ == 1 ? unlinkAfter(nullptr) : unlinkAfter(nodeAt(n_ - 2));
  }
  // Throws std::out_of_range on a bad index.
  T removeAt(std::size_t i) {
    if (i >= n_) throw std::out_of_range("RWClassicTValSlist::removeAt");
    return unlinkAfter(i == 0 ? nullptr : nodeAt(i - 1));
  }
  // Removes the first entry equal to v; false if none.
  bool remove(const T& v) {
    return removeMatching([&v](const T& e) { return e == v; }, true) != 0;
  }
  std::size_t removeAll(const T& v) {
    return removeMatching([&v](const T& e) { return e == v; }, false);
  }
  // Removes every entry for which pred(entry) holds; returns how many.
  template <class Pred>
  std::size_t removeIf(Pred pred) {
    return removeMatching(pred, false);
  }
  void clear() {
    for (Node* n = head_; n;) {
      Node* next = n->next;
      delete n;
      n = next;
    }
    head_ = tail_ = nullptr;
    n_ = 0;
  }

  bool contains(const T& v) const { return index(v) != npos; }
  std::size_t index(const T& v) const {
    std::size_t i = 0;
    for (Node* n = head_; n; n = n->next, ++i)
      if (n->value == v) return i;
    return npos;
  }
  // Copies the first entry equal to v into out; false (out untouched) if none.
  bool find(const T& v, T& out) const {
    for (Node* n = head_; n; n = n->next)
      if (n->value == v) {
        out = n->value;
        return true;
      }
    return false;
  }

  // Positional access walks the list. Throws std::out_of_range on a bad index or empty list.
  T& at(std::size_t i) {
    if (i >= n_) throw std::out_of_range("RWClassicTValSlist index out of range");
    return nodeAt(i)->value;
  }
  const T& at(std::size_t i) const {
    if (i >= n_) throw std::out_of_range("RWClassicTValSlist index out of range");
    return nodeAt(i)->value;
  }
  T& operator[](std::size_t i) { return at(i); }
  const T& operator[](std::size_t i) const { return at(i); }
  T& first() { return at(0); }
  const T& first() const { return at(0); }
  T& last() {
    if (!tail_) throw std::out_of_range("RWClassicTValSlist::last on empty list");
    return tail_->value;
  }
  const T& last() const {
    if (!tail_) throw std::out_of_range("RWClassicTValSlist::last on empty list");
    return tail_->value;
  }

  iterator begin() { return iterator(head_); }
  iterator end() { return iterator(); }
  const_iterator begin() const { return const_iterator(head_); }
  const_iterator end() const { return const_iterator(); }

 private:
  template <class> friend class RWClassicTValSlistIterator;
  template <class> friend class RWClassicTPtrSlist;

  void link(Node* n) {
    if (tail_)
      tail_->next = n;
    else
      head_ = n;
    tail_ = n;
    ++n_;
  }
  Node* nodeAt(std::size_t i) const {
    Node* n = head_;
    while (i--) n = n->next;
    return n;
  }
  // Unlinks the node after prev (the head when prev is null) and returns its value.
  T unlinkAfter(Node* prev) {
    Node* n = prev ? prev->next : head_;
    (prev ? prev->next : head_) = n->next;
    if (tail_ == n) tail_ = prev;
    --n_;
    T out(std::move(n->value));
    delete n;
    return out;
  }
  template <class Pred>
  std::size_t removeMatching(Pred&& pred, bool firstOnly) {
    std::size_t removed = 0;
    Node* prev = nullptr;
    for (Node* n = head_; n;) {
      Node* next = n->next;
      if (pred(static_cast<const T&>(n->value))) {
        (prev ? prev->next : head_) = next;
        if (tail_ == n) tail_ = prev;
        --n_;
        delete n;
        ++removed;
        if (firstOnly) break;
      } else {
        prev = n;
      }
      n = next;
    }
    return removed;
  }

  Node* head_ = nullptr;  // owns the chain
  Node* tail_ = nullptr;
  std::size_t n_ = 0;
};

// RW-style cursor: operator()() moves to the next entry and says whether there is one. It
// starts before the first entry; at the end it stays there until reset(). Entries appended
// while it stands on the last entry are reached by the next operator()().
template <class T>
class RWClassicTValSlistIterator {
  using List = RWClassicTValSlist<T>;

 public:
  explicit RWClassicTValSlistIterator(List& l) : l_(&l) {}
  bool operator()() {
    if (done_) return false;
    cur_ = cur_ ? cur_->next : l_->head_;
    done_ = cur_ == nullptr;
    return !done_;
  }
  // REQUIRES: the last operator()() returned true.
  T& key() const { return cur_->value; }
  void reset() {
    cur_ = nullptr;
    done_ = false;
  }
  void reset(List& l) {
    l_ = &l;
    reset();
  }

 private:
  List* l_;
  typename List::Node* cur_ = nullptr;
  bool done_ = false;
};

// Pointers in insertion order; owns nothing (clearAndDestroy deletes on request). Search
// compares pointees (*entry == *value); null entries are allowed and match only a null value.
// Copies copy the pointers.
template <class T>
class RWClassicTPtrSlist {
 public:
  static constexpr std::size_t npos = RWClassicTValSlist<T*>::npos;
  using iterator = typename RWClassicTValSlist<T*>::iterator;
  using const_iterator = typename RWClassicTValSlist<T*>::const_iterator;

  std::size_t entries() const { return l_.entries(); }
  bool isEmpty() const { return l_.isEmpty(); }
  void swap(RWClassicTPtrSlist& o) noexcept { l_.swap(o.l_); }

  void append(T* p) { l_.append(p); }
  void insert(T* p) { l_.append(p); }
  void prepend(T* p) { l_.prepend(p); }
  void insertAt(std::size_t i, T* p) { l_.insertAt(i, p); }

  // Throw std::out_of_range on an empty list / bad index. Nothing is deleted.
  T* removeFirst() { return l_.removeFirst(); }
  T* removeLast() { return l_.removeLast(); }
  T* removeAt(std::size_t i) { return l_.removeAt(i); }
  // Removes the first entry whose pointee equals *value and returns it; null if none.
  T* remove(const T* value) {
    T* out = nullptr;
    l_.removeMatching(
        [&](T* const& e) {
          if (!matches(e, value)) return false;
          out = e;
          return true;
        },
        true);
    return out;
  }
  std::size_t removeAll(const T* value) {
    return l_.removeIf([value](T* const& e) { return matches(e, value); });
  }
  // Removes the entry holding exactly this pointer (identity); false if none.
  bool removeReference(const T* p) {
    return l_.removeMatching([p](T* const& e) { return e == p; }, true) != 0;
  }
  // Removes every null entry; returns how many.
  std::size_t removeNulls() {
    return l_.removeIf([](T* const& e) { return e == nullptr; });
  }
  template <class Pred>
  std::size_t removeIf(Pred pred) {
    return l_.removeIf(pred);
  }
  // Removes every entry; deletes nothing.
  void clear() { l_.clear(); }
  // Deletes every non-null pointee, then clears. REQUIRES: no pointer appears twice.
  void clearAndDestroy() {
    for (T* p : l_) delete p;
    l_.clear();
  }

  bool contains(const T* value) const { return index(value) != npos; }
  std::size_t index(const T* value) const {
    std::size_t i = 0;
    for (T* e : l_) {
      if (matches(e, value)) return i;
      ++i;
    }
    return npos;
  }
  // The first entry whose pointee equals *value, or null.
  T* find(const T* value) const {
    for (T* e : l_)
      if (matches(e, value)) return e;
    return nullptr;
  }

  // Positional access (walks the list); the slot may be assigned, e.g. nulled in place.
  // Throws std::out_of_range on a bad index.
  T*& at(std::size_t i) { return l_.at(i); }
  T* at(std::size_t i) const { return l_.at(i); }
  T*& operator[](std::size_t i) { return l_.at(i); }
  T* operator[](std::size_t i) const { return l_.at(i); }
  void set(std::size_t i, T* p) { l_.at(i) = p; }
  T* first() const { return l_.first(); }
  T* last() const { return l_.last(); }

  iterator begin() { return l_.begin(); }
  iterator end() { return l_.end(); }
  const_iterator begin() const { return l_.begin(); }
  const_iterator end() const { return l_.end(); }

 private:
  template <class> friend class RWClassicTPtrSlistIterator;
  static bool matches(const T* entry, const T* value) {
    if (!entry || !value) return entry == value;
    return *entry == *value;
  }

  RWClassicTValSlist<T*> l_;
};

// As RWClassicTValSlistIterator; key() is the current pointer, setKey replaces it in place.
template <class T>
class RWClassicTPtrSlistIterator {
 public:
  explicit RWClassicTPtrSlistIterator(RWClassicTPtrSlist<T>& l) : it_(l.l_) {}
  bool operator()() { return it_(); }
  T* key() const { return it_.key(); }
  void setKey(T* p) { it_.key() = p; }
  void reset() { it_.reset(); }

 private:
  RWClassicTValSlistIterator<T*> it_;
};

#endif  // PLATFORM_RW_SLIST_H
