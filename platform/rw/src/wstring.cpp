// RWClassicWString: out-of-line operations (conversion, hashing, stored form).
#include <rw/wstring.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include <rw/vstream.h>

namespace {

constexpr std::uint32_t kFnvOffset = 2166136261u;
constexpr std::uint32_t kFnvPrime = 16777619u;

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  while (i < n) {
    const unsigned char b = byte(i);
    std::uint32_t cp = 0;
    std::size_t len = 0;
    std::uint32_t min = 0;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1Fu;
      len = 2;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0Fu;
      len = 3;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07u;
      len = 4;
      min = 0x10000;
    }
    // A byte that starts no sequence, or a sequence cut short, stands for one U+FFFD and the
    // decoding goes on after the bytes that were part of it.
    std::size_t used = 1;
    bool ok = len > 0;
    for (; ok && used < len; ++used) {
      if (i + used >= n || (byte(i + used) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (byte(i + used) & 0x3Fu);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not characters either.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      w.s_ += static_cast<char16_t>(0xFFFD);
      i += used;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      w.s_ += static_cast<char16_t>(0xD800 + (cp >> 10));
      w.s_ += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      w.s_ += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return w;
}

std::string RWClassicWString::toUtf8() const {
  std::string out;
  out.reserve(s_.size());
  for (std::size_t i = 0; i < s_.size(); ++i) {
    std::uint32_t u = s_[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s_.size() && s_[i + 1] >= 0xDC00 &&
        s_[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint32_t>(s_[i + 1]) - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    appendUtf8(out, u);
  }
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

RWvostream& operator<<(RWvostream& os, const RWClassicWString& s) {
  s.saveOn(os);
  return os;
}

RWvistream& operator>>(RWvistream& is, RWClassicWString& s) {
  s.restoreFrom(is);
  return is;
}
