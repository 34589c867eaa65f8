// ApiProtoKey and ApiKey: the keys that address nodes. A proto key is one signed 32-bit number,
// unique in its domain; a key is the path of proto keys from a database down to a node.
//
// Stored form of an ApiKey (write/read): the component count as one u32, then each component
// as one i32. Stored form of an ApiProtoKey: one i32.
#ifndef PLATFORM_API_APIKEY_H
#define PLATFORM_API_APIKEY_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <new>
#include <string>

class RWvostream;
class RWvistream;

class ApiProtoKey {
 public:
  // The distinguished "no key" value: INT32_MIN. Key generators count 1, 2, ... upward, so
  // they never reach it in practice; callers pass it to mean "no wish for a particular key".
  // A constant in every module (defined inline below), so no data crosses a DLL boundary.
  static const ApiProtoKey nullKey;

  // A default-constructed proto key holds 0 (not nullKey), the value a fresh generator starts
  // from.
  constexpr ApiProtoKey() : value_(0) {}
  constexpr ApiProtoKey(std::int32_t v) : value_(v) {}  // NOLINT: a proto key is its number

  constexpr std::int32_t value() const { return value_; }
  constexpr bool isNull() const { return value_ == INT32_MIN; }
  // The value reinterpreted as unsigned: equal keys hash alike, consecutive keys spread evenly.
  constexpr unsigned int hash() const { return static_cast<unsigned int>(value_); }

  // Signed comparisons of the values.
  friend constexpr bool operator==(ApiProtoKey a, ApiProtoKey b) { return a.value_ == b.value_; }
  friend constexpr bool operator!=(ApiProtoKey a, ApiProtoKey b) { return a.value_ != b.value_; }
  friend constexpr bool operator<(ApiProtoKey a, ApiProtoKey b) { return a.value_ < b.value_; }
  friend constexpr bool operator>(ApiProtoKey a, ApiProtoKey b) { return a.value_ > b.value_; }
  friend constexpr bool operator<=(ApiProtoKey a, ApiProtoKey b) { return a.value_ <= b.value_; }
  friend constexpr bool operator>=(ApiProtoKey a, ApiProtoKey b) { return a.value_ >= b.value_; }

 private:
  std::int32_t value_;
};

inline constexpr ApiProtoKey ApiProtoKey::nullKey{INT32_MIN};

// One i32. A failed read leaves the key unchanged and the stream failed.
RWvostream& operator<<(RWvostream& os, const ApiProtoKey& k);
RWvistream& operator>>(RWvistream& is, ApiProtoKey& k);
std::ostream& operator<<(std::ostream& os, const ApiProtoKey& k);

// An ordered sequence of proto keys. Up to kInlineComponents components live inside the
// object (no allocation); longer keys use the heap. Copies are deep. The object is 16 bytes
// (a node holds one), on 32- and 64-bit builds alike.
class ApiKey {
 public:
  // findDomainKeyLevel's answer for a key that does not lie below the domain key.
  static constexpr unsigned int npos = ~0u;
  // read() refuses a stored component count above this.
  static constexpr std::uint32_t kMaxStoredComponents = 1024;
  static constexpr std::uint32_t kInlineComponents = 3;

  // The empty (null) key: the key of a database.
  ApiKey() = default;
  // The one-component key holding p. Inline, as the copy and the destructor: every lookup
  // by key builds and drops one.
  explicit ApiKey(ApiProtoKey p) {
    rep_.in.size = 1;
    rep_.in.items[0] = p;
  }
  // The one-component key holding v; ApiKey(0) is the modeler's root key.
  explicit ApiKey(std::int32_t v) : ApiKey(ApiProtoKey(v)) {}
  ApiKey(const ApiKey& other) : rep_(other.rep_) {
    if (other.onHeap()) copyToHeap(other.rep_.heap.items, other.rep_.heap.size);
  }
  ApiKey(ApiKey&& other) noexcept : rep_(other.rep_) { ::new (&other.rep_.in) Inline(); }
  ApiKey& operator=(const ApiKey& other) {
    // Inline, as the copy: every node is given its key this way.
    if (onHeap() || other.onHeap()) return assignFrom(other);
    rep_ = other.rep_;
    return *this;
  }
  ApiKey& operator=(ApiKey&& other) noexcept;
  ~ApiKey() {
    if (onHeap()) delete[] rep_.heap.items;
  }

  // Number of components.
  unsigned int length() const { return rep_.in.size; }
  // True for the empty key.
  bool isNull() const { return rep_.in.size == 0; }
  // Component i. Throws std::out_of_range when i >= length().
  ApiProtoKey operator[](unsigned int i) const;
  // The last component (the node's proto key); ApiProtoKey::nullKey for the empty key.
  ApiProtoKey protoNodeKey() const {
    const std::uint32_t n = rep_.in.size;
    return n == 0 ? ApiProtoKey::nullKey : begin()[n - 1];
  }

  // True when domainKey's components are the first components of this key (the empty key is a
  // prefix of every key; every key is a prefix of itself).
  bool startsWith(const ApiKey& domainKey) const;
  // The components of this key below domainKey: this key without domainKey's prefix. The empty
  // key when domainKey is not a prefix, or is this key itself.
  ApiKey subKey(const ApiKey& domainKey) const;
  // Index of the first component below domainKey, i.e. domainKey.length() when domainKey is a
  // proper prefix of this key. npos when this key does not lie below domainKey, including when
  // it equals domainKey (no component lies below it).
  unsigned int findDomainKeyLevel(const ApiKey& domainKey) const;
  // True when domainKey is a prefix of this key and this key has exactly one component more:
  // domainKey is the key of the domain that directly holds the node with this key.
  bool isDirectDomainKey(const ApiKey& domainKey) const;

  // Puts key's components in front of this key's.
  ApiKey& prepend(const ApiKey& key);
  // Adds p as the last component.
  ApiKey& append(ApiProtoKey p) {
    const std::uint32_t n = rep_.in.size;
    if (n >= kInlineComponents) return appendBeyondInline(p);
    rep_.in.items[n] = p;
    rep_.in.size = n + 1;
    return *this;
  }
  // Makes this the empty key.
  void clear() {
    if (onHeap()) assign(nullptr, 0);
    else rep_.in.size = 0;
  }

  // Combines the components; equal keys hash alike. A one-component key hashes to its value
  // reinterpreted as unsigned, so keys 1..N fill consecutive buckets.
  unsigned int hash() const;

  // Writes the count (u32) and each component (i32).
  RWvostream& write(RWvostream& os) const;
  // Reads what write stored. A count above kMaxStoredComponents or above what the stream can
  // still hold fails the stream without allocating; on any failure the key is left empty.
  RWvistream& read(RWvistream& is);

  const ApiProtoKey* begin() const { return onHeap() ? rep_.heap.items : rep_.in.items; }
  const ApiProtoKey* end() const { return begin() + rep_.in.size; }

  friend bool operator==(const ApiKey& a, const ApiKey& b);
  friend bool operator!=(const ApiKey& a, const ApiKey& b) { return !(a == b); }
  // Lexicographic by signed component, a prefix before its extensions (for ordered containers).
  friend bool operator<(const ApiKey& a, const ApiKey& b);

 private:
  // The two forms both begin with the component count, which tells them apart: a key of more
  // than kInlineComponents components is on the heap.
  struct Inline {
    std::uint32_t size = 0;
    ApiProtoKey items[kInlineComponents];
  };
  struct Heap {
    std::uint32_t size;
    std::uint32_t capacity;
    ApiProtoKey* items;  // owned, capacity components
  };
  union Rep {
    Rep() : in() {}
    Inline in;
    Heap heap;
  };
  static_assert(sizeof(Inline) == 16, "four 32-bit words");

  bool onHeap() const { return rep_.in.size > kInlineComponents; }
  ApiKey& assignFrom(const ApiKey& other);
  ApiKey& appendBeyondInline(ApiProtoKey p);
  // Makes this key the n components at src (which may lie inside this key).
  void assign(const ApiProtoKey* src, std::uint32_t n);
  // Gives this key a heap array of its own holding the n (> kInlineComponents) components at
  // src; the current storage is not released.
  void copyToHeap(const ApiProtoKey* src, std::uint32_t n);

  Rep rep_;
};

inline RWvostream& operator<<(RWvostream& os, const ApiKey& k) { return k.write(os); }
inline RWvistream& operator>>(RWvistream& is, ApiKey& k) { return k.read(is); }
// Prints "(5,9)"; the empty key prints "()".
std::ostream& operator<<(std::ostream& os, const ApiKey& k);
// The same text as a string, for messages and tools.
std::string apiKeyText(const ApiKey& k);

#endif  // PLATFORM_API_APIKEY_H
