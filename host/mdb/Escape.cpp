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

char16_t unitAt(std::string_view le, std::size_t i) {
  return static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) |
                               (static_cast<unsigned char>(le[2 * i + 1]) << 8));
}

// Walks 16-bit units as code points: `visit(cp, unitsUsed)`; a lone surrogate comes as itself
// with `lone` set.
template <class F>
void forEachUnit(std::string_view le, F visit) {
  const std::size_t n = le.size() / 2;
  for (std::size_t i = 0; i < n;) {
    const char16_t u = unitAt(le, i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char16_t v = unitAt(le, i + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        visit(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00)), false);
        i += 2;
        continue;
      }
    }
    visit(static_cast<char32_t>(u), u >= 0xD800 && u <= 0xDFFF);
    ++i;
  }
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

std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t v;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    v = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    v = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    v = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b & 0x3F);
  }
  if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF))) return 0;
  if (v >= 0xD800 && v <= 0xDFFF) return 0;
  cp = v;
  return len;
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

std::string textLiteral(std::string_view s) {
  std::string out = "\"";
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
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

std::string textWideLiteral(std::string_view le) {
  std::string out = "\"";
  forEachUnit(le, [&out](char32_t cp, bool lone) {
    switch (cp) {
      case '"': out += "\\\""; return;
      case '\\': out += "\\\\"; return;
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      case '\t': out += "\\t"; return;
      default: break;
    }
    if (lone || isHiddenCodePoint(cp)) {
      if (cp >= 0x10000) {
        hex4(out, "\\u", 0xD800 + ((cp - 0x10000) >> 10));
        hex4(out, "\\u", 0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        hex4(out, "\\u", static_cast<unsigned>(cp));
      }
      return;
    }
    appendUtf8(out, cp);
  });
  return out + "\"";
}

namespace {

void jsonCodePoint(std::string& out, char32_t cp) {
  switch (cp) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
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

}  // namespace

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
    jsonCodePoint(out, cp);
    i += len;
  }
  return out + "\"";
}

std::string jsonWideString(std::string_view le) {
  std::string out = "\"";
  forEachUnit(le, [&out](char32_t cp, bool lone) {
    if (lone) hex4(out, "\\u", static_cast<unsigned>(cp));
    else jsonCodePoint(out, cp);
  });
  return out + "\"";
}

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
