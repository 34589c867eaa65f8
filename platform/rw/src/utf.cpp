/*
 * Converts between UTF-8, code points and UTF-16, one code point per call. readUtf8 does the
 * checking and decodeUtf8 reduces its result to a length or 0. The append functions do not
 * validate, so callers must pass them real code points.
 */
#include <modeldb/platform/rw/utf.h>

namespace rw_utf {

// i must be below s.size(). length is at least 1 even for bad input, so a loop that adds it always
// advances.
Utf8Sequence readUtf8(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len;
  char32_t cp;
  char32_t min;
  // C0 and C1 could only begin overlong forms, so they are refused with the stray continuation
  // bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1Fu;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0Fu;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07u;
    min = 0x10000;
  } else {
    return {0, 1, false};
  }
  for (std::size_t used = 1; used < len; ++used) {
    if (i + used >= s.size()) return {0, used, false};
    const auto b = static_cast<unsigned char>(s[i + used]);
    // Leaves the offending byte unconsumed: in E2 41 the bad part has length 1 and 41 is read next
    // as A.
    if ((b & 0xC0) != 0x80) return {0, used, false};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Overlong forms, surrogates and values above U+10FFFF are not characters either.
  if (cp < min || cp > 0x10FFFF || isSurrogate(cp)) return {0, len, false};
  return {cp, len, true};
}

std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const Utf8Sequence q = readUtf8(s, i);
  if (!q.valid) return 0;
  cp = q.cp;
  return q.length;
}

void appendUtf8(std::string& out, char32_t cp) {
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

void appendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
    return;
  }
  // U+1F600 leaves 0xF600, which gives D83D and DE00.
  cp -= 0x10000;
  out += static_cast<char16_t>(0xD800 + (cp >> 10));
  out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
}

}  // namespace rw_utf
