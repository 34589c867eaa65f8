// RWClassicWString: out-of-line operations (conversion, hashing, stored form).
#include <modeldb/platform/rw/wstring.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include <modeldb/platform/rw/utf.h>
#include <modeldb/platform/rw/vstream.h>

namespace {

constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

}  // namespace

RWClassicWString RWClassicWString::fromAscii(const char* s) {
  RWClassicWString w;
  if (!s) return w;
  for (; *s; ++s) w.s_ += static_cast<char16_t>(static_cast<unsigned char>(*s));
  return w;
}

RWClassicWString RWClassicWString::fromUtf8(const std::string& s) {
  RWClassicWString w;
  w.s_.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    // Each ill-formed part stands for one U+FFFD, and decoding goes on after it.
    const rw_utf::Utf8Sequence q = rw_utf::readUtf8(s, i);
    rw_utf::appendUtf16(w.s_, q.valid ? q.cp : 0xFFFD);
    i += q.length;
  }
  return w;
}

std::string RWClassicWString::toUtf8() const {
  std::string out;
  out.reserve(s_.size());
  rw_utf::forEachCodePoint(
      s_.size(), [this](std::size_t i) { return static_cast<char32_t>(s_[i]); },
      [&out](char32_t cp, bool lone) { rw_utf::appendUtf8(out, lone ? 0xFFFD : cp); });
  return out;
}

unsigned RWClassicWString::hash() const {
  // FNV-1a over both bytes of every unit, so "Name" and "name" land in different buckets.
  std::uint32_t h = kFnvOffset;
  for (char16_t c : s_) {
    h ^= static_cast<std::uint32_t>(c & 0xFF);
    h *= kFnvPrime;
    h ^= static_cast<std::uint32_t>((c >> 8) & 0xFF);
    h *= kFnvPrime;
  }
  return static_cast<unsigned>(h);
}

void RWClassicWString::saveOn(RWvostream& os) const {
  // char16_t and uint16_t are distinct types; copy rather than alias one as the other. Names
  // are short and written once per node: those go through the stack, not the heap.
  constexpr std::size_t kOnStack = 64;
  if (s_.size() <= kOnStack) {
    std::uint16_t units[kOnStack];
    std::copy(s_.begin(), s_.end(), units);
    os.putWString(units, s_.size());
    return;
  }
  std::vector<std::uint16_t> units(s_.begin(), s_.end());
  os.putWString(units.data(), units.size());
}

void RWClassicWString::restoreFrom(RWvistream& is) {
  std::u16string tmp;
  is.getWString(tmp, is.remainingHint() / 2);
  if (is.good())
    s_.swap(tmp);
  else
    s_.clear();
}

std::ostream& operator<<(std::ostream& os, const RWClassicWString& s) { return os << s.toUtf8(); }

RWvostream& operator<<(RWvostream& os, const RWClassicWString& s) { return rwSaveOn(os, s); }
RWvistream& operator>>(RWvistream& is, RWClassicWString& s) { return rwRestoreFrom(is, s); }
