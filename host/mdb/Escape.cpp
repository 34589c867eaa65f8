#include "Escape.h"

#include <cstdio>

namespace mdb {

namespace {

const char kHex[] = "0123456789abcdef";

void hexByte(std::string& out, const char* prefix, unsigned char c) {
  out += prefix;
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

void hex4(std::string& out, const char* prefix, unsigned v) {
  out += prefix;
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
}

// Walks 16-bit units given as little-endian pairs: `visit(cp, lone)` as in
// rw_utf::forEachCodePoint.
template <class F>
void forEachUnit(std::string_view le, F visit) {
  rw_utf::forEachCodePoint(
      le.size() / 2,
      [le](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(le[2 * i]) |
                                     (static_cast<unsigned char>(le[2 * i + 1]) << 8));
      },
      visit);
}

// The short escapes the text form and JSON share; false for any other code point.
bool appendShortEscape(std::string& out, char32_t cp) {
  switch (cp) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default: return false;
  }
}

// A code point of a text-form or JSON literal: a short escape, \uXXXX (a pair of them above
// U+FFFF) for a hidden one, UTF-8 for the rest.
void escapedCodePoint(std::string& out, char32_t cp) {
  if (appendShortEscape(out, cp)) return;
  if (isHiddenCodePoint(cp)) {
    if (cp >= 0x10000) {
      hex4(out, "\\u", 0xD800 + ((cp - 0x10000) >> 10));
      hex4(out, "\\u", 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      hex4(out, "\\u", static_cast<unsigned>(cp));
    }
    return;
  }
  appendUtf8(out, cp);
}

// 16-bit units for the text form and JSON alike: a lone surrogate as \uXXXX.
std::string escapedWide(std::string_view le) {
  std::string out = "\"";
  forEachUnit(le, [&out](char32_t cp, bool lone) {
    if (lone) hex4(out, "\\u", static_cast<unsigned>(cp));
    else escapedCodePoint(out, cp);
  });
  return out + "\"";
}

}  // namespace

bool isHiddenCodePoint(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c >= 0x200B && c <= 0x200F) return true;  // zero widths, direction marks
  if (c >= 0x2028 && c <= 0x202E) return true;  // separators, embeddings and overrides
  if (c >= 0x2060 && c <= 0x206F) return true;  // invisible operators, isolates
  if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  if (c >= 0xE0000 && c <= 0xE007F) return true;  // tags
  return false;
}

std::string textLiteral(std::string_view s) {
  std::string out = "\"";
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size();) {
    if (appendShortEscape(out, static_cast<unsigned char>(s[i]))) {
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = decodeUtf8(s, i, cp);
    if (len == 0 || isHiddenCodePoint(cp)) {
      for (std::size_t k = 0; k < (len ? len : 1); ++k)
        hexByte(out, "\\x", static_cast<unsigned char>(s[i + k]));
      i += len ? len : 1;
      continue;
    }
    out.append(s.data() + i, len);
    i += len;
  }
  return out + "\"";
}

std::string textWideLiteral(std::string_view le) { return escapedWide(le); }

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t len = decodeUtf8(s, i, cp);
    if (len == 0) {
      hex4(out, "\\u", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    escapedCodePoint(out, cp);
    i += len;
  }
  return out + "\"";
}

std::string jsonWideString(std::string_view le) { return escapedWide(le); }

std::string wideToUtf8(std::string_view le) {
  std::string out;
  forEachUnit(le, [&out](char32_t cp, bool lone) { appendUtf8(out, lone ? 0xFFFD : cp); });
  return out;
}

namespace {

// Hidden code points and invalid bytes as visible text; `quote` characters escaped with `\`.
std::string visibleText(std::string_view s, bool dot, bool breaks) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (dot && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
      ++i;
      continue;
    }
    if (dot && breaks && c == '\n') {
      out += "\\n";
      ++i;
      continue;
    }
    char32_t cp;
    const std::size_t len = decodeUtf8(s, i, cp);
    if (len == 0) {
      hexByte(out, dot ? "\\\\x" : "\\x", static_cast<unsigned char>(c));
      ++i;
      continue;
    }
    if (isHiddenCodePoint(cp)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, dot ? "\\\\u{%x}" : "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(s.data() + i, len);
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string dotString(std::string_view s, bool breaks) {
  return "\"" + visibleText(s, true, breaks) + "\"";
}

std::string visible(std::string_view s) { return visibleText(s, false, false); }

}  // namespace mdb
