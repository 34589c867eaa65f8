// multiByteToWide: the system conversion on Windows, a strict UTF-8 decoder elsewhere.
#include "modeldb/platform/os/Wide.h"

#include <climits>

#ifdef _WIN32
#include <windows.h>
#endif

namespace os {

#ifdef _WIN32

bool multiByteToWide(const std::string& in, std::u16string& out, std::size_t maxChars) {
  out.clear();
  if (in.empty()) return maxChars >= 1;
  if (in.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int len = static_cast<int>(in.size());
  const int need = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, in.data(), len, nullptr, 0);
  if (need <= 0 || static_cast<std::size_t>(need) >= maxChars) return false;
  std::wstring buf(static_cast<std::size_t>(need), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, in.data(), len, &buf[0], need) != need) {
    return false;
  }
  out.assign(buf.begin(), buf.end());
  return true;
}

#else

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Decodes one sequence at s[i]; returns its code point (U+FFFD for an ill-formed part) and moves
// i past it. An ill-formed part is the longest prefix that could have begun a valid sequence
// (at least one byte), so it is replaced by one U+FFFD.
char32_t decodeOne(const std::string& s, std::size_t& i) {
  const unsigned char b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return kReplacement;
  }
  for (int k = 0; k < need; ++k) {
    if (i >= s.size()) return kReplacement;
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    ++i;
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

}  // namespace

bool multiByteToWide(const std::string& in, std::u16string& out, std::size_t maxChars) {
  out.clear();
  if (maxChars == 0) return false;
  const std::size_t room = maxChars - 1;  // one unit is kept for the terminator
  std::u16string w;
  w.reserve(in.size() < room ? in.size() : room);
  for (std::size_t i = 0; i < in.size();) {
    const char32_t cp = decodeOne(in, i);
    if (cp >= 0x10000) {
      if (w.size() + 2 > room) return false;
      const char32_t v = cp - 0x10000;
      w.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      w.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      if (w.size() + 1 > room) return false;
      w.push_back(static_cast<char16_t>(cp));
    }
  }
  out.swap(w);
  return true;
}

#endif

}  // namespace os
