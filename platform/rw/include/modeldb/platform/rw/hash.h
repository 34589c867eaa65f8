// Hash collections with chained buckets: RWClassicTValHashSet, RWClassicTPtrHashSet,
// RWClassicTValHashDictionary and RWClassicTPtrHashDictionary, with their iterators.
//
// The bucket layout is observable and callers rely on it:
// - the caller chooses the starting bucket count and the hash function; an entry lives in
//   bucket (hash % buckets()), and each bucket is a chain in insertion order (new entries are
//   appended at its end);
// - iteration visits buckets in ascending order, each chain from first to last;
// - before a NEW key is inserted, the growth rule is checked (default: entries() > buckets());
//   when it holds, the table is rehashed into twice the buckets: old buckets in ascending
//   order, each chain in its order, every entry appended to the end of its new chain;
// - resize(n) applies the same redistribution into n buckets at any time.
// Replacing the value of an existing key never rehashes. Any insertion, removal or resize
// invalidates iterators; entries themselves never move (references to keys and values stay
// valid until their entry is removed).
#ifndef PLATFORM_RW_HASH_H
#define PLATFORM_RW_HASH_H

#include <cstddef>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

// When a collection grows by itself, checked before each insertion of a new key.
enum class RWHashGrowth {
  entriesExceedBuckets,  // entries() > buckets(): the usual rule
  entriesReachBuckets,   // entries() >= buckets(): "not below the bucket count"
  fixed,                 // never; the bucket count only changes through resize()
};

constexpr std::size_t kRWDefaultHashBuckets = 64;

namespace rw_detail {

template <class Entry>
struct HashNode {
  template <class... A>
  explicit HashNode(unsigned h, A&&... a) : next(nullptr), hash(h), entry(std::forward<A>(a)...) {}
  HashNode* next;
  unsigned hash;  // cached: rehashing and chain walks never call the hash function again
  Entry entry;
};

// The chained table shared by the collections. KeyOf::get(entry) yields the key that Hash and
// Eq look at.
template <class Key, class Entry, class KeyOf, class Hash, class Eq>
class HashTable {
 public:
  using Node = HashNode<Entry>;
  using entry_type = Entry;
  using hasher_type = Hash;

  HashTable(Hash h, std::size_t buckets, RWHashGrowth g)
      : hash_(std::move(h)), buckets_(buckets ? buckets : 1, nullptr), growth_(g) {}
  HashTable(const HashTable& o)
      : hash_(o.hash_), eq_(o.eq_), buckets_(o.buckets_.size(), nullptr), growth_(o.growth_) {
    try {
      copyEntries(o);
    } catch (...) {
      clear();
      throw;
    }
  }
  // The moved-from table is empty with no buckets; it regrows from one bucket on insertion.
  HashTable(HashTable&& o) noexcept
      : hash_(o.hash_), eq_(o.eq_), buckets_(std::move(o.buckets_)), entries_(o.entries_),
        growth_(o.growth_) {
    o.buckets_.clear();
    o.entries_ = 0;
  }
  HashTable& operator=(const HashTable& o) {
    if (this != &o) {
      HashTable copy(o);
      swap(copy);
    }
    return *this;
  }
  HashTable& operator=(HashTable&& o) noexcept {
    if (this != &o) {
      clear();
      swap(o);
    }
    return *this;
  }
  ~HashTable() { clear(); }

  void swap(HashTable& o) noexcept {
    using std::swap;
    swap(hash_, o.hash_);
    swap(eq_, o.eq_);
    buckets_.swap(o.buckets_);
    swap(entries_, o.entries_);
    swap(growth_, o.growth_);
  }

  std::size_t entries() const { return entries_; }
  std::size_t buckets() const { return buckets_.size(); }
  RWHashGrowth growth() const { return growth_; }
  void setGrowth(RWHashGrowth g) { growth_ = g; }
  const Hash& hasher() const { return hash_; }

  Node* find(const Key& k) const {
    if (buckets_.empty()) return nullptr;
    const unsigned h = static_cast<unsigned>(hash_(k));
    for (Node* n = buckets_[h % buckets_.size()]; n; n = n->next)
      if (n->hash == h && eq_(KeyOf::get(n->entry), k)) return n;
    return nullptr;
  }

  // The node of `k`, and whether it was created (from args) by this call.
  template <class... A>
  std::pair<Node*, bool> insertUnique(const Key& k, A&&... args) {
    const unsigned h = static_cast<unsigned>(hash_(k));
    if (!buckets_.empty()) {
      for (Node* n = buckets_[h % buckets_.size()]; n; n = n->next)
        if (n->hash == h && eq_(KeyOf::get(n->entry), k)) return {n, false};
    }
    // Build the node before growing so that a throwing constructor leaves the table as it was.
    Node* node = new Node(h, std::forward<A>(args)...);
    try {
      if (buckets_.empty())
        resize(1);
      else if (crowded())
        resize(2 * buckets_.size());
    } catch (...) {
      // A table that cannot grow keeps its entries and drops the one it was adding.
      delete node;
      throw;
    }
    appendNode(node);
    ++entries_;
    return {node, true};
  }

  // Removes the entry of `k`, handing it to beforeDelete first; false if there is none.
  template <class F>
  bool erase(const Key& k, F&& beforeDelete) {
    return eraseIf(k, [](const Entry&) { return true; }, std::forward<F>(beforeDelete));
  }
  // As erase, but only when `pred(entry)` holds for the entry of `k` (one walk of its chain).
  template <class P, class F>
  bool eraseIf(const Key& k, P&& pred, F&& beforeDelete) {
    if (buckets_.empty()) return false;
    const unsigned h = static_cast<unsigned>(hash_(k));
    Node** link = &buckets_[h % buckets_.size()];
    for (Node* n = *link; n; link = &n->next, n = n->next) {
      if (n->hash == h && eq_(KeyOf::get(n->entry), k)) {
        if (!pred(static_cast<const Entry&>(n->entry))) return false;
        *link = n->next;
        --entries_;
        beforeDelete(n->entry);
        delete n;
        return true;
      }
    }
    return false;
  }

  // Deletes every entry (after handing it to f); the bucket count stays.
  template <class F>
  void clearWith(F&& f) {
    for (Node*& head : buckets_) {
      Node* n = head;
      head = nullptr;
      while (n) {
        Node* next = n->next;
        f(n->entry);
        delete n;
        n = next;
      }
    }
    entries_ = 0;
  }
  void clear() {
    clearWith([](Entry&) {});
  }

  bool crowded() const {
    switch (growth_) {
      case RWHashGrowth::entriesExceedBuckets: return entries_ > buckets_.size();
      case RWHashGrowth::entriesReachBuckets: return entries_ >= buckets_.size();
      case RWHashGrowth::fixed: return false;
    }
    return false;
  }

  // Redistributes into n buckets (at least one): old buckets ascending, chains in order,
  // appended to the new chains.
  void resize(std::size_t n) {
    if (n == 0) n = 1;
    if (n == buckets_.size()) return;
    std::vector<Node*> fresh(n, nullptr);
    std::vector<Node*> tails(n, nullptr);
    for (Node* head : buckets_) {
      for (Node* node = head; node;) {
        Node* next = node->next;
        node->next = nullptr;
        const std::size_t b = node->hash % n;
        if (tails[b])
          tails[b]->next = node;
        else
          fresh[b] = node;
        tails[b] = node;
        node = next;
      }
    }
    buckets_.swap(fresh);
  }

  template <class F>
  void forEach(F&& f) const {
    for (Node* head : buckets_)
      for (Node* n = head; n; n = n->next) f(n->entry);
  }

  // Iteration support: the first node at or after bucket b, with b updated to its bucket.
  Node* firstFrom(std::size_t& b) const {
    for (; b < buckets_.size(); ++b)
      if (buckets_[b]) return buckets_[b];
    return nullptr;
  }
  Node* next(std::size_t& b, Node* n) const {
    if (n->next) return n->next;
    ++b;
    return firstFrom(b);
  }

 private:
  void appendNode(Node* node) {
    Node** link = &buckets_[node->hash % buckets_.size()];
    while (*link) link = &(*link)->next;
    *link = node;
  }
  void copyEntries(const HashTable& o) {
    for (std::size_t b = 0; b < o.buckets_.size(); ++b) {
      Node** link = &buckets_[b];
      for (Node* n = o.buckets_[b]; n; n = n->next) {
        *link = new Node(n->hash, n->entry);
        link = &(*link)->next;
        ++entries_;
      }
    }
  }

  Hash hash_;
  Eq eq_{};
  std::vector<Node*> buckets_;  // owns the chains
  std::size_t entries_ = 0;
  RWHashGrowth growth_;
};

// Forward iterator over a table's entries, in iteration order.
template <class Table, class Entry, class Ref>
class HashRangeIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Entry;
  using difference_type = std::ptrdiff_t;
  using reference = Ref;
  using pointer = std::remove_reference_t<Ref>*;

  HashRangeIterator() = default;
  HashRangeIterator(const Table* t, bool atEnd) : t_(t) {
    if (!atEnd) n_ = t_->firstFrom(b_);
  }
  reference operator*() const { return n_->entry; }
  pointer operator->() const { return &n_->entry; }
  HashRangeIterator& operator++() {
    n_ = t_->next(b_, n_);
    return *this;
  }
  HashRangeIterator operator++(int) {
    HashRangeIterator old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const HashRangeIterator& a, const HashRangeIterator& b) {
    return a.n_ == b.n_;
  }
  friend bool operator!=(const HashRangeIterator& a, const HashRangeIterator& b) {
    return a.n_ != b.n_;
  }

 private:
  const Table* t_ = nullptr;
  std::size_t b_ = 0;
  typename Table::Node* n_ = nullptr;
};

// Cursor behind the RW-style iterators: operator()() advances and says whether an entry is
// current. Starts before the first entry; after the last it stays at the end until reset().
template <class Table>
class HashCursor {
 public:
  explicit HashCursor(const Table& t) : t_(&t) {}
  bool advance() {
    if (done_) return false;
    if (!n_) {
      b_ = 0;
      n_ = t_->firstFrom(b_);
    } else {
      n_ = t_->next(b_, n_);
    }
    done_ = n_ == nullptr;
    return !done_;
  }
  void reset() {
    n_ = nullptr;
    b_ = 0;
    done_ = false;
  }
  void reset(const Table& t) {
    t_ = &t;
    reset();
  }
  // REQUIRES: the last advance() returned true.
  typename Table::Node* node() const { return n_; }

 private:
  const Table* t_;
  std::size_t b_ = 0;
  typename Table::Node* n_ = nullptr;
  bool done_ = false;
};

template <class T>
struct SelfKey {
  static const T& get(const T& e) { return e; }
};
template <class T>
struct PointeeKey {
  static const T& get(T* const& e) { return *e; }
};
template <class Pair>
struct FirstKey {
  static const typename Pair::first_type& get(const Pair& e) { return e.first; }
};
template <class Pair>
struct FirstPointeeKey {
  static const std::remove_pointer_t<typename Pair::first_type>& get(const Pair& e) {
    return *e.first;
  }
};

// What every collection offers over its table: the constructors, the counts, the growth rule
// and range iteration (Ref and ConstRef: what the iterators hand out). The collections add
// their own insert, find and remove.
template <class Table, class Ref, class ConstRef>
class HashFront {
  using H = typename Table::hasher_type;

 public:
  using iterator = HashRangeIterator<Table, typename Table::entry_type, Ref>;
  using const_iterator = HashRangeIterator<Table, typename Table::entry_type, ConstRef>;

  // REQUIRES: `hash` is callable (a function pointer must not be null).
  explicit HashFront(H hash, std::size_t buckets = kRWDefaultHashBuckets,
                     RWHashGrowth growth = RWHashGrowth::entriesExceedBuckets)
      : t_(std::move(hash), buckets, growth) {}
  // For a default-constructible hash functor.
  template <class HH = H, class = std::enable_if_t<!std::is_pointer<HH>::value>>
  explicit HashFront(std::size_t buckets = kRWDefaultHashBuckets,
                     RWHashGrowth growth = RWHashGrowth::entriesExceedBuckets)
      : t_(H(), buckets, growth) {}

  void clear() { t_.clear(); }
  std::size_t entries() const { return t_.entries(); }
  bool isEmpty() const { return t_.entries() == 0; }
  std::size_t buckets() const { return t_.buckets(); }
  void resize(std::size_t n) { t_.resize(n); }
  RWHashGrowth growth() const { return t_.growth(); }
  void setGrowth(RWHashGrowth g) { t_.setGrowth(g); }

  iterator begin() { return iterator(&t_, false); }
  iterator end() { return iterator(&t_, true); }
  const_iterator begin() const { return const_iterator(&t_, false); }
  const_iterator end() const { return const_iterator(&t_, true); }

 protected:
  Table t_;
};

// The RW-style iterators over a table: operator()() advances and says whether an entry is
// current; reset() starts again before the first entry.
template <class Table>
class HashIteratorFront {
 public:
  bool operator()() { return c_.advance(); }
  void reset() { c_.reset(); }

 protected:
  explicit HashIteratorFront(const Table& t) : c_(t) {}
  // REQUIRES: the last operator()() returned true.
  typename Table::Node* node() const { return c_.node(); }

  HashCursor<Table> c_;
};
}  // namespace rw_detail

// ------------------------------------------------------------------ RWClassicTValHashSet
// A set of values: at most one entry per value (by Eq). Copies are deep and keep the bucket
// count, the order of entries and the growth rule.
template <class T, class H = unsigned (*)(const T&), class Eq = std::equal_to<T>>
class RWClassicTValHashSet
    : public rw_detail::HashFront<rw_detail::HashTable<T, T, rw_detail::SelfKey<T>, H, Eq>,
                                  const T&, const T&> {
  using Table = rw_detail::HashTable<T, T, rw_detail::SelfKey<T>, H, Eq>;
  using rw_detail::HashFront<Table, const T&, const T&>::t_;

 public:
  using rw_detail::HashFront<Table, const T&, const T&>::HashFront;
  using value_type = T;

  // Adds `value` unless an equal value is present; true when it was added.
  bool insert(const T& value) { return t_.insertUnique(value, value).second; }
  bool contains(const T& value) const { return t_.find(value) != nullptr; }
  // Copies the stored value equal to `value` into `out`; false (out untouched) if none.
  bool find(const T& value, T& out) const {
    auto* n = t_.find(value);
    if (!n) return false;
    out = n->entry;
    return true;
  }
  // Removes the value; false if it was not present.
  bool remove(const T& value) {
    return t_.erase(value, [](T&) {});
  }

  // f(const T&) for every value in iteration order.
  template <class F>
  void forEach(F&& f) const {
    t_.forEach([&f](const T& e) { f(e); });
  }

 private:
  template <class, class, class> friend class RWClassicTValHashSetIterator;
};

template <class T, class H = unsigned (*)(const T&), class Eq = std::equal_to<T>>
class RWClassicTValHashSetIterator
    : public rw_detail::HashIteratorFront<typename RWClassicTValHashSet<T, H, Eq>::Table> {
  using Set = RWClassicTValHashSet<T, H, Eq>;

 public:
  explicit RWClassicTValHashSetIterator(const Set& s)
      : rw_detail::HashIteratorFront<typename Set::Table>(s.t_) {}
  // REQUIRES: the last operator()() returned true.
  const T& key() const { return this->node()->entry; }
  using rw_detail::HashIteratorFront<typename Set::Table>::reset;
  void reset(const Set& s) { this->c_.reset(s.t_); }
};

// ------------------------------------------------------------------ RWClassicTPtrHashSet
// A set of pointers, hashed and compared by their pointees; owns nothing. Copies copy the
// pointers. REQUIRES (everywhere): no null pointer is inserted or looked up.
template <class T, class H = unsigned (*)(const T&), class Eq = std::equal_to<T>>
class RWClassicTPtrHashSet
    : public rw_detail::HashFront<rw_detail::HashTable<T, T*, rw_detail::PointeeKey<T>, H, Eq>,
                                  T* const&, T* const&> {
  using Table = rw_detail::HashTable<T, T*, rw_detail::PointeeKey<T>, H, Eq>;
  using rw_detail::HashFront<Table, T* const&, T* const&>::t_;

 public:
  using rw_detail::HashFront<Table, T* const&, T* const&>::HashFront;

  // Adds `p` unless an equal pointee is present; true when added (the set then holds p).
  bool insert(T* p) { return t_.insertUnique(*p, p).second; }
  bool contains(const T* value) const { return t_.find(*value) != nullptr; }
  // The stored pointer whose pointee equals *value, or null.
  T* find(const T* value) const {
    auto* n = t_.find(*value);
    return n ? n->entry : nullptr;
  }
  // Removes the entry equal to *value and returns its pointer (not deleted); null if none.
  T* remove(const T* value) {
    T* out = nullptr;
    t_.erase(*value, [&out](T*& e) { out = e; });
    return out;
  }
  // Deletes every stored pointer, then clears.
  void clearAndDestroy() {
    t_.clearWith([](T*& e) { delete e; });
  }

  template <class F>
  void forEach(F&& f) const {
    t_.forEach([&f](T* e) { f(e); });
  }

 private:
  template <class, class, class> friend class RWClassicTPtrHashSetIterator;
};

template <class T, class H = unsigned (*)(const T&), class Eq = std::equal_to<T>>
class RWClassicTPtrHashSetIterator
    : public rw_detail::HashIteratorFront<typename RWClassicTPtrHashSet<T, H, Eq>::Table> {
  using Set = RWClassicTPtrHashSet<T, H, Eq>;

 public:
  explicit RWClassicTPtrHashSetIterator(const Set& s)
      : rw_detail::HashIteratorFront<typename Set::Table>(s.t_) {}
  T* key() const { return this->node()->entry; }
};

// ------------------------------------------------------------ RWClassicTValHashDictionary
// Keys mapped to values, both held by value. Copies are deep and keep bucket count, order and
// growth rule.
template <class K, class V, class H = unsigned (*)(const K&), class Eq = std::equal_to<K>>
class RWClassicTValHashDictionary
    : public rw_detail::HashFront<
          rw_detail::HashTable<K, std::pair<const K, V>,
                               rw_detail::FirstKey<std::pair<const K, V>>, H, Eq>,
          std::pair<const K, V>&, const std::pair<const K, V>&> {
  using Entry = std::pair<const K, V>;
  using Table = rw_detail::HashTable<K, Entry, rw_detail::FirstKey<Entry>, H, Eq>;
  using rw_detail::HashFront<Table, Entry&, const Entry&>::t_;

 public:
  using rw_detail::HashFront<Table, Entry&, const Entry&>::HashFront;
  using key_type = K;
  using mapped_type = V;
  using value_type = Entry;

  // Maps key to value. A new key is appended to its chain (true); for a present key the value
  // is replaced in place and the entry keeps its position (false).
  bool insertKeyAndValue(const K& key, const V& value) {
    auto r = t_.insertUnique(key, key, value);
    if (!r.second) r.first->entry.second = value;
    return r.second;
  }
  // Maps key to value only when the key is absent; a present key keeps its value (false).
  bool insertIfAbsent(const K& key, const V& value) {
    return t_.insertUnique(key, key, value).second;
  }
  // The value of `key`, inserted value-initialised when absent.
  V& operator[](const K& key) {
    if (auto* n = t_.find(key)) return n->entry.second;
    return t_.insertUnique(key, key, V()).first->entry.second;
  }

  bool contains(const K& key) const { return t_.find(key) != nullptr; }
  // Copies the value of `key` into `out`; false (out untouched) when absent.
  bool findValue(const K& key, V& out) const {
    auto* n = t_.find(key);
    if (!n) return false;
    out = n->entry.second;
    return true;
  }
  bool findKeyAndValue(const K& key, K& keyOut, V& valueOut) const {
    auto* n = t_.find(key);
    if (!n) return false;
    keyOut = n->entry.first;
    valueOut = n->entry.second;
    return true;
  }
  // Copies the stored key equal to `key` into `keyOut`; false (keyOut untouched) when absent.
  bool find(const K& key, K& keyOut) const {
    auto* n = t_.find(key);
    if (!n) return false;
    keyOut = n->entry.first;
    return true;
  }
  // The stored value of `key`, or null; valid until the entry is removed.
  V* lookup(const K& key) {
    auto* n = t_.find(key);
    return n ? &n->entry.second : nullptr;
  }
  const V* lookup(const K& key) const {
    auto* n = t_.find(key);
    return n ? &n->entry.second : nullptr;
  }

  // Removes the entry of `key`; false when absent.
  bool remove(const K& key) {
    return t_.erase(key, [](Entry&) {});
  }
  // As remove, moving the removed value into `valueOut` first.
  bool remove(const K& key, V& valueOut) {
    return t_.erase(key, [&valueOut](Entry& e) { valueOut = std::move(e.second); });
  }
  // Removes the entry of `key` only when its value equals `value`; false otherwise.
  bool removeIfValue(const K& key, const V& value) {
    return t_.eraseIf(
        key, [&value](const Entry& e) { return e.second == value; }, [](Entry&) {});
  }

  // f(const K&, V&) for every entry in iteration order.
  template <class F>
  void forEach(F&& f) {
    t_.forEach([&f](Entry& e) { f(e.first, e.second); });
  }
  // f(const K&, const V&).
  template <class F>
  void forEach(F&& f) const {
    t_.forEach([&f](const Entry& e) { f(e.first, e.second); });
  }

 private:
  template <class, class, class, class> friend class RWClassicTValHashDictionaryIterator;
};

template <class K, class V, class H = unsigned (*)(const K&), class Eq = std::equal_to<K>>
class RWClassicTValHashDictionaryIterator
    : public rw_detail::HashIteratorFront<
          typename RWClassicTValHashDictionary<K, V, H, Eq>::Table> {
  using Dict = RWClassicTValHashDictionary<K, V, H, Eq>;

 public:
  explicit RWClassicTValHashDictionaryIterator(Dict& d)
      : rw_detail::HashIteratorFront<typename Dict::Table>(d.t_) {}
  // REQUIRES: the last operator()() returned true.
  const K& key() const { return this->node()->entry.first; }
  V& value() const { return this->node()->entry.second; }
  using rw_detail::HashIteratorFront<typename Dict::Table>::reset;
  void reset(Dict& d) { this->c_.reset(d.t_); }
};

// ------------------------------------------------------------ RWClassicTPtrHashDictionary
// Key pointers mapped to value pointers, hashed and compared by the key pointees. The
// dictionary owns nothing unless clearAndDestroy is called; copies copy the pointers (both
// copies then refer to the same keys and values, and at most one may destroy them).
// REQUIRES (everywhere): keys are never null; values may be null.
template <class K, class V, class H = unsigned (*)(const K&), class Eq = std::equal_to<K>>
class RWClassicTPtrHashDictionary
    : public rw_detail::HashFront<
          rw_detail::HashTable<K, std::pair<K* const, V*>,
                               rw_detail::FirstPointeeKey<std::pair<K* const, V*>>, H, Eq>,
          std::pair<K* const, V*>&, const std::pair<K* const, V*>&> {
  using Entry = std::pair<K* const, V*>;
  using Table = rw_detail::HashTable<K, Entry, rw_detail::FirstPointeeKey<Entry>, H, Eq>;
  using rw_detail::HashFront<Table, Entry&, const Entry&>::t_;

 public:
  using rw_detail::HashFront<Table, Entry&, const Entry&>::HashFront;

  // A new key: stores both pointers (true). A key equal to a stored one: the stored key pointer
  // stays, the value pointer is replaced and the previous one goes to *replaced when given
  // (false); the caller still owns `key` and the previous value.
  bool insertKeyAndValue(K* key, V* value, V** replaced = nullptr) {
    auto r = t_.insertUnique(*key, key, value);
    if (!r.second) {
      if (replaced) *replaced = r.first->entry.second;
      r.first->entry.second = value;
    }
    return r.second;
  }
  // Stores both pointers only when the key is absent; otherwise nothing changes (false) and
  // the caller keeps both.
  bool insertIfAbsent(K* key, V* value) { return t_.insertUnique(*key, key, value).second; }

  bool contains(const K& key) const { return t_.find(key) != nullptr; }
  bool contains(const K* key) const { return contains(*key); }
  // The stored key pointer equal to `key`, or null.
  K* find(const K& key) const {
    auto* n = t_.find(key);
    return n ? n->entry.first : nullptr;
  }
  // The value pointer of `key`, or null (also for a stored null value: use findKeyAndValue to
  // tell the two apart).
  V* findValue(const K& key) const {
    auto* n = t_.find(key);
    return n ? n->entry.second : nullptr;
  }
  V* findValue(const K* key) const { return findValue(*key); }
  bool findKeyAndValue(const K& key, K*& keyOut, V*& valueOut) const {
    auto* n = t_.find(key);
    if (!n) return false;
    keyOut = n->entry.first;
    valueOut = n->entry.second;
    return true;
  }

  // Removes the entry and returns its stored key pointer (nothing is deleted); null if none.
  K* remove(const K& key) {
    K* out = nullptr;
    t_.erase(key, [&out](Entry& e) { out = e.first; });
    return out;
  }
  K* remove(const K* key) { return remove(*key); }
  // Removes the entry, handing both stored pointers to the caller; false if none.
  bool removeKeyAndValue(const K& key, K*& keyOut, V*& valueOut) {
    return t_.erase(key, [&](Entry& e) {
      keyOut = e.first;
      valueOut = e.second;
    });
  }
  // Deletes every key and every value, then clears. REQUIRES: no pointer is stored twice
  // (as two keys, two values, or as a key and a value).
  void clearAndDestroy() {
    t_.clearWith([](Entry& e) {
      delete e.first;
      delete e.second;
    });
  }
  // Deletes every value (not the keys), then clears.
  void clearAndDestroyValues() {
    t_.clearWith([](Entry& e) { delete e.second; });
  }

  // f(K*, V*) for every entry in iteration order.
  template <class F>
  void forEach(F&& f) const {
    t_.forEach([&f](const Entry& e) { f(e.first, e.second); });
  }

 private:
  template <class, class, class, class> friend class RWClassicTPtrHashDictionaryIterator;
};

template <class K, class V, class H = unsigned (*)(const K&), class Eq = std::equal_to<K>>
class RWClassicTPtrHashDictionaryIterator
    : public rw_detail::HashIteratorFront<
          typename RWClassicTPtrHashDictionary<K, V, H, Eq>::Table> {
  using Dict = RWClassicTPtrHashDictionary<K, V, H, Eq>;

 public:
  explicit RWClassicTPtrHashDictionaryIterator(Dict& d)
      : rw_detail::HashIteratorFront<typename Dict::Table>(d.t_) {}
  // REQUIRES: the last operator()() returned true.
  K* key() const { return this->node()->entry.first; }
  // The value slot of the current entry; assigning to it replaces the value pointer.
  V*& value() const { return this->node()->entry.second; }
  using rw_detail::HashIteratorFront<typename Dict::Table>::reset;
  void reset(Dict& d) { this->c_.reset(d.t_); }
};

#endif  // PLATFORM_RW_HASH_H
