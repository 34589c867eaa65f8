// Keys are built for every node of million-node models: short keys stay inside the object,
// and nothing here allocates for keys of up to kInlineComponents components.
#include <api/ApiKey.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <utility>

#include <rw/vstream.h>

RWvostream& operator<<(RWvostream& os, const ApiProtoKey& k) { return os.putI32(k.value()); }

RWvistream& operator>>(RWvistream& is, ApiProtoKey& k) {
  std::int32_t v = 0;
  is.getI32(v);
  if (is.good()) k = ApiProtoKey(v);
  return is;
}

std::ostream& operator<<(std::ostream& os, const ApiProtoKey& k) { return os << k.value(); }

// A new key is empty and inline: the assignment's steps are all a move needs.
ApiKey::ApiKey(ApiKey&& other) noexcept { *this = std::move(other); }

ApiKey& ApiKey::operator=(const ApiKey& other) {
  if (this != &other) assignFrom(other.data_, other.size_);
  return *this;
}

ApiKey& ApiKey::operator=(ApiKey&& other) noexcept {
  if (this == &other) return *this;
  if (other.onHeap()) {
    if (onHeap()) delete[] data_;
    data_ = other.data_;
    capacity_ = other.capacity_;
    size_ = other.size_;
    other.data_ = other.inline_;
    other.capacity_ = kInlineComponents;
  } else {
    // Our own storage (inline or heap) has room for any inline-sized key.
    std::copy(other.inline_, other.inline_ + other.size_, data_);
    size_ = other.size_;
  }
  other.size_ = 0;
  return *this;
}

void ApiKey::reserve(std::uint32_t n) {
  if (n <= capacity_) return;
  std::uint32_t cap = std::max<std::uint32_t>(n, capacity_ * 2);
  ApiProtoKey* fresh = new ApiProtoKey[cap];
  std::copy(data_, data_ + size_, fresh);
  if (onHeap()) delete[] data_;
  data_ = fresh;
  capacity_ = cap;
}

void ApiKey::assignFrom(const ApiProtoKey* src, std::uint32_t n) {
  size_ = 0;
  reserve(n);
  std::copy(src, src + n, data_);
  size_ = n;
}

ApiProtoKey ApiKey::operator[](unsigned int i) const {
  if (i >= size_) throw std::out_of_range("ApiKey component index out of range");
  return data_[i];
}

ApiProtoKey ApiKey::protoNodeKey() const {
  return size_ == 0 ? ApiProtoKey::nullKey : data_[size_ - 1];
}

bool ApiKey::startsWith(const ApiKey& domainKey) const {
  return domainKey.size_ <= size_ && std::equal(domainKey.begin(), domainKey.end(), data_);
}

ApiKey ApiKey::subKey(const ApiKey& domainKey) const {
  ApiKey out;
  if (!startsWith(domainKey)) return out;
  out.assignFrom(data_ + domainKey.size_, size_ - domainKey.size_);
  return out;
}

unsigned int ApiKey::findDomainKeyLevel(const ApiKey& domainKey) const {
  if (domainKey.size_ >= size_ || !startsWith(domainKey)) return npos;
  return domainKey.size_;
}

bool ApiKey::isDirectDomainKey(const ApiKey& domainKey) const {
  return domainKey.size_ + 1 == size_ && startsWith(domainKey);
}

ApiKey& ApiKey::prepend(const ApiKey& key) {
  if (key.size_ == 0) return *this;
  // `key` may be this very key; take its components before the storage moves.
  ApiKey front(key);
  std::uint32_t total = front.size_ + size_;
  reserve(total);
  std::copy_backward(data_, data_ + size_, data_ + total);
  std::copy(front.data_, front.data_ + front.size_, data_);
  size_ = total;
  return *this;
}

ApiKey& ApiKey::append(ApiProtoKey p) {
  reserve(size_ + 1);
  data_[size_++] = p;
  return *this;
}

unsigned int ApiKey::hash() const {
  // Word-wise FNV-style mixing: the first component passes through unchanged, so the common
  // one-component keys keep the even spread of their values.
  std::uint32_t h = 0;
  for (std::uint32_t i = 0; i < size_; ++i) h = (h * 16777619u) ^ data_[i].hash();
  return h;
}

RWvostream& ApiKey::write(RWvostream& os) const {
  os.putU32(size_);
  for (std::uint32_t i = 0; i < size_; ++i) os.putI32(data_[i].value());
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
  reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::int32_t v = 0;
    is.getI32(v);
    if (!is.good()) {
      clear();
      return is;
    }
    data_[i] = ApiProtoKey(v);
  }
  size_ = n;
  return is;
}

bool operator==(const ApiKey& a, const ApiKey& b) {
  return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
}

bool operator<(const ApiKey& a, const ApiKey& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::ostream& operator<<(std::ostream& os, const ApiKey& k) {
  os << '(';
  for (unsigned int i = 0; i < k.length(); ++i) {
    if (i) os << ',';
    os << k[i].value();
  }
  return os << ')';
}
