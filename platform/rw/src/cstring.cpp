// RWClassicCString: out-of-line operations (search, case folding, hashing, stored form).
#include <modeldb/platform/rw/cstring.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>

#include <modeldb/platform/rw/vstream.h>

namespace {

// ASCII-only folding: the hash and the case-insensitive comparisons must not depend on the
// process locale, or two processes could disagree about which bucket a name lives in.
inline unsigned char asciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
inline unsigned char asciiUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The standard 32-bit FNV offset basis and prime.
constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

}  // namespace

// A start at or past the end gives an empty string, where substr alone would throw for one past
// the end. A len that reaches too far is cut at the end.
RWClassicCString RWClassicCString::operator()(std::size_t start, std::size_t len) const {
  if (start >= s_.size()) return RWClassicCString();
  return RWClassicCString(s_.substr(start, len));
}

// pos may equal the length, which removes nothing; an n that reaches past the end is cut there.
RWClassicCString& RWClassicCString::remove(std::size_t pos, std::size_t n) {
  if (pos > s_.size()) throw std::out_of_range("RWClassicCString::remove position out of range");
  s_.erase(pos, n);
  return *this;
}

RWClassicCString& RWClassicCString::replace(std::size_t pos, std::size_t n,
                                            const RWClassicCString& with) {
  if (pos > s_.size()) throw std::out_of_range("RWClassicCString::replace position out of range");
  s_.replace(pos, n, with.s_);
  return *this;
}

RWClassicCString& RWClassicCString::toLower() {
  for (char& c : s_) c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
  return *this;
}

RWClassicCString& RWClassicCString::toUpper() {
  for (char& c : s_) c = static_cast<char>(asciiUpper(static_cast<unsigned char>(c)));
  return *this;
}

std::size_t RWClassicCString::index(const RWClassicCString& pat, std::size_t from,
                                    caseCompare cmp) const {
  if (cmp == exact) return s_.find(pat.s_, from);
  const std::size_t n = s_.size();
  const std::size_t m = pat.s_.size();
  // Testing from first keeps n - from from wrapping around. An empty pattern gets through and
  // matches at from itself, even at the very end, as find does in the exact case.
  if (from > n || m > n - from) return npos;
  for (std::size_t i = from; i + m <= n; ++i) {
    std::size_t j = 0;
    while (j < m && asciiLower(static_cast<unsigned char>(s_[i + j])) ==
                        asciiLower(static_cast<unsigned char>(pat.s_[j])))
      ++j;
    // Searching "xABc" for "ab" fails at 0 on the x, matches both letters at 1 and returns 1.
    if (j == m) return i;
  }
  return npos;
}

// Orders by unsigned byte value, so bytes from 0x80 up sort after ASCII whether or not char is
// signed. When one string is a prefix of the other, the shorter comes first: "ab" against "abc"
// gives -1.
int RWClassicCString::compareTo(const RWClassicCString& other, caseCompare cmp) const {
  const std::size_t n = std::min(s_.size(), other.s_.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(s_[i]);
    unsigned char b = static_cast<unsigned char>(other.s_[i]);
    if (cmp == ignoreCase) {
      a = asciiLower(a);
      b = asciiLower(b);
    }
    if (a != b) return a < b ? -1 : 1;
  }
  if (s_.size() == other.s_.size()) return 0;
  return s_.size() < other.s_.size() ? -1 : 1;
}

unsigned RWClassicCString::hash(caseCompare cmp) const {
  // 32-bit FNV-1a: cheap, byte-oriented and well spread for short path-like names.
  std::uint32_t h = kFnvOffset;
  // Folds exactly as compareTo does, so strings equal under ignoreCase hash alike. A table must
  // use the same mode for hashing and comparing.
  if (cmp == ignoreCase) {
    for (char c : s_) {
      h ^= asciiLower(static_cast<unsigned char>(c));
      h *= kFnvPrime;
    }
  } else {
    for (char c : s_) {
      h ^= static_cast<unsigned char>(c);
      h *= kFnvPrime;
    }
  }
  return static_cast<unsigned>(h);
}

void RWClassicCString::saveOn(RWvostream& os) const { os.putString(s_.data(), s_.size()); }

void RWClassicCString::restoreFrom(RWvistream& is) {
  std::string tmp;
  // The limit is taken before the length prefix is read, so it is slightly generous; RWbistream
  // checks the count again against what follows the prefix. Reading into tmp means a failure
  // leaves this string empty, not half filled.
  is.getString(tmp, is.remainingHint());
  if (is.good())
    s_.swap(tmp);
  else
    s_.clear();
}

std::ostream& operator<<(std::ostream& os, const RWClassicCString& s) {
  // Unformatted output by length: embedded NULs are written and the stream's field width has no
  // effect.
  return os.write(s.std().data(), static_cast<std::streamsize>(s.length()));
}

RWvostream& operator<<(RWvostream& os, const RWClassicCString& s) { return rwSaveOn(os, s); }
RWvistream& operator>>(RWvistream& is, RWClassicCString& s) { return rwRestoreFrom(is, s); }
