// UTF-8 and UTF-16 code points: the one decoder and encoder behind the 16-bit strings and the
// tools that print text.
#ifndef PLATFORM_RW_UTF_H
#define PLATFORM_RW_UTF_H

#include <cstddef>
#include <string>
#include <string_view>

namespace rw_utf {

// The UTF-8 sequence at s[i]. `valid` when it is the shortest form of a scalar value, which is
// then `cp`. `length` is what a reader steps over either way: the whole sequence, or for an
// ill-formed one its lead byte and the continuation bytes that follow it, up to the length the
// lead byte announces (1 for a byte that leads no sequence). REQUIRES: i < s.size().
struct Utf8Sequence {
  char32_t cp;
  std::size_t length;
  bool valid;
};
Utf8Sequence readUtf8(std::string_view s, std::size_t i);

// The length of the well-formed sequence at s[i], its code point in `cp`; 0 (cp untouched) for
// an ill-formed one. REQUIRES: i < s.size().
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp);

// REQUIRES (both): cp <= U+10FFFF.
void appendUtf8(std::string& out, char32_t cp);
// One unit, or a pair of surrogates for a code point above U+FFFF.
void appendUtf16(std::u16string& out, char32_t cp);

inline bool isSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Walks n UTF-16 units, unit i being unitAt(i), as code points: visit(cp, lone) once for each
// pair of surrogates and once for every other unit; `lone` marks a surrogate that is half of no
// pair (it comes as itself).
template <class UnitAt, class Visit>
void forEachCodePoint(std::size_t n, UnitAt unitAt, Visit visit) {
  for (std::size_t i = 0; i < n;) {
    const char32_t u = unitAt(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char32_t v = unitAt(i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        visit(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00)), false);
        i += 2;
        continue;
      }
    }
    visit(u, isSurrogate(u));
    ++i;
  }
}

}  // namespace rw_utf

#endif  // PLATFORM_RW_UTF_H
