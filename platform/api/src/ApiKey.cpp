// Keys are built for every node of million-node models: short keys stay inside the object,
// and nothing here allocates for keys of up to kInlineComponents components.
#include <modeldb/platform/api/ApiKey.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <modeldb/platform/rw/vstream.h>

RWvostream& operator<<(RWvostream& os, const ApiProtoKey& k) { return os.putI32(k.value()); }

RWvistream& operator>>(RWvistream& is, ApiProtoKey& k) {
  std::int32_t v = 0;
  is.getI32(v);
  if (is.good()) k = ApiProtoKey(v);
  return is;
}

std::ostream& operator<<(std::ostream& os, const ApiProtoKey& k) { return os << k.value(); }

ApiKey& ApiKey::assignFrom(const ApiKey& other) {
  if (this != &other) assign(other.begin(), other.length());
  return *this;
}

ApiKey& ApiKey::operator=(ApiKey&& other) noexcept {
  if (this == &other) return *this;
  if (onHeap()) delete[] rep_.heap.items;
  rep_ = other.rep_;
  ::new (&other.rep_.in) Inline();
  return *this;
}

void ApiKey::copyToHeap(const ApiProtoKey* src, std::uint32_t n) {
  ApiProtoKey* items = new ApiProtoKey[n];
  std::copy(src, src + n, items);
  rep_.heap = Heap{n, n, items};
}

void ApiKey::assign(const ApiProtoKey* src, std::uint32_t n) {
  if (n <= kInlineComponents) {
    // src may lie in this key's own heap array: take the components before releasing it.
    Inline in;
    std::copy(src, src + n, in.items);
    in.size = n;
    if (onHeap()) delete[] rep_.heap.items;
    ::new (&rep_.in) Inline(in);
    return;
  }
  if (onHeap() && rep_.heap.capacity >= n) {
    // src is either elsewhere or a suffix of this very array (subKey of itself): a forward
    // copy to the array's start is safe for both.
    std::copy(src, src + n, rep_.heap.items);
    rep_.heap.size = n;
    return;
  }
  ApiProtoKey* items = new ApiProtoKey[n];
  std::copy(src, src + n, items);
  if (onHeap()) delete[] rep_.heap.items;
  rep_.heap = Heap{n, n, items};
}

ApiProtoKey ApiKey::operator[](unsigned int i) const {
  if (i >= length()) throw std::out_of_range("ApiKey component index out of range");
  return begin()[i];
}

bool ApiKey::startsWith(const ApiKey& domainKey) const {
  return domainKey.length() <= length() &&
         std::equal(domainKey.begin(), domainKey.end(), begin());
}

ApiKey ApiKey::subKey(const ApiKey& domainKey) const {
  ApiKey out;
  if (!startsWith(domainKey)) return out;
  out.assign(begin() + domainKey.length(), length() - domainKey.length());
  return out;
}

unsigned int ApiKey::findDomainKeyLevel(const ApiKey& domainKey) const {
  if (domainKey.length() >= length() || !startsWith(domainKey)) return npos;
  return domainKey.length();
}

bool ApiKey::isDirectDomainKey(const ApiKey& domainKey) const {
  return domainKey.length() + 1 == length() && startsWith(domainKey);
}

ApiKey& ApiKey::prepend(const ApiKey& key) {
  const std::uint32_t front = key.length();
  if (front == 0) return *this;
  const std::uint32_t total = front + length();
  // Joined aside: `key` may be this very key.
  ApiProtoKey local[2 * kInlineComponents];
  std::unique_ptr<ApiProtoKey[]> heap;
  ApiProtoKey* joined = local;
  if (total > 2 * kInlineComponents) {
    heap.reset(new ApiProtoKey[total]);
    joined = heap.get();
  }
  std::copy(key.begin(), key.end(), joined);
  std::copy(begin(), end(), joined + front);
  if (!heap) {
    assign(local, total);
  } else {
    if (onHeap()) delete[] rep_.heap.items;
    rep_.heap = Heap{total, total, heap.release()};
  }
  return *this;
}

ApiKey& ApiKey::appendBeyondInline(ApiProtoKey p) {
  const std::uint32_t n = length();
  if (onHeap() && rep_.heap.capacity > n) {
    rep_.heap.items[n] = p;
    rep_.heap.size = n + 1;
  } else {
    const std::uint32_t capacity = 2 * n;
    ApiProtoKey* items = new ApiProtoKey[capacity];
    std::copy(begin(), end(), items);
    items[n] = p;
    if (onHeap()) delete[] rep_.heap.items;
    rep_.heap = Heap{n + 1, capacity, items};
  }
  return *this;
}

unsigned int ApiKey::hash() const {
  // Word-wise FNV-style mixing: the first component passes through unchanged, so the common
  // one-component keys keep the even spread of their values.
  std::uint32_t h = 0;
  for (ApiProtoKey const& c : *this) h = (h * 16777619u) ^ c.hash();
  return h;
}

RWvostream& ApiKey::write(RWvostream& os) const {
  os.putU32(length());
  for (ApiProtoKey const& c : *this) os.putI32(c.value());
  return os;
}

RWvistream& ApiKey::read(RWvistream& is) {
  clear();
  std::uint32_t n = 0;
  is.getU32(n);
  if (!is.good()) return is;
  if (n > kMaxStoredComponents || n > is.remainingHint() / 4) {
    is.setFail();
    return is;
  }
  // Read aside, so that a failure part-way leaves the key empty.
  ApiProtoKey local[kInlineComponents];
  std::unique_ptr<ApiProtoKey[]> heap;
  ApiProtoKey* items = local;
  if (n > kInlineComponents) {
    heap.reset(new ApiProtoKey[n]);
    items = heap.get();
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    std::int32_t v = 0;
    is.getI32(v);
    if (!is.good()) return is;
    items[i] = ApiProtoKey(v);
  }
  if (heap) rep_.heap = Heap{n, n, heap.release()};
  else assign(local, n);
  return is;
}

bool operator==(const ApiKey& a, const ApiKey& b) {
  return a.length() == b.length() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator<(const ApiKey& a, const ApiKey& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::string apiKeyText(const ApiKey& k) {
  std::string s = "(";
  for (unsigned int i = 0; i < k.length(); ++i) {
    if (i) s += ',';
    s += std::to_string(k[i].value());
  }
  return s + ')';
}

std::ostream& operator<<(std::ostream& os, const ApiKey& k) { return os << apiKeyText(k); }
static_assert(sizeof(ApiKey) == 16, "a key is four 32-bit words on every build");
