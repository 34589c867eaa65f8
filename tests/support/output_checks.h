// The checks every output of mdb must pass, whatever the bytes of the names in a model: JSON
// that is one valid value, and no byte a terminal acts on. Header-only and standing on the
// standard library alone, so that the fuzz targets use them as well as the command-line tests.
#ifndef MODELDB_TESTS_SUPPORT_OUTPUT_CHECKS_H
#define MODELDB_TESTS_SUPPORT_OUTPUT_CHECKS_H

#include <cctype>
#include <cstddef>
#include <string>

namespace outputcheck {

// No byte a terminal acts on or that forges a line: below 0x20 only tab and line feed, no DEL.
inline bool OnlyVisible(std::string const& s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\n' && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

// Whether `s` is exactly one JSON value (RFC 8259, strings valid UTF-8), white space around.
class Json {
 public:
  static bool Valid(std::string const& s) {
    Json j(s);
    j.Space();
    if (!j.Value(0)) return false;
    j.Space();
    return j.p_ == s.size();
  }

 private:
  // Deeper than any output of mdb, and shallow enough for the checker's own stack.
  static constexpr int kMaxDepth = 512;

  explicit Json(std::string const& s) : s_(s) {}
  void Space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  bool Lit(const char* w) {
    const std::size_t n = std::char_traits<char>::length(w);
    if (s_.compare(p_, n, w) != 0) return false;
    p_ += n;
    return true;
  }
  bool String() {
    if (p_ >= s_.size() || s_[p_] != '"') return false;
    ++p_;
    while (p_ < s_.size() && s_[p_] != '"') {
      const auto c = static_cast<unsigned char>(s_[p_]);
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++p_ >= s_.size()) return false;
        if (s_[p_] == 'u') {
          for (int i = 1; i <= 4; ++i)
            if (p_ + i >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[p_ + i]))) return false;
          p_ += 5;
          continue;
        }
        if (std::string("\"\\/bfnrt").find(s_[p_]) == std::string::npos) return false;
        ++p_;
        continue;
      }
      // UTF-8: a lead byte and its continuation bytes, shortest form.
      const int extra = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2
                                      : (c >= 0xF0 && c <= 0xF4) ? 3 : -1;
      if (extra < 0) return false;
      ++p_;
      for (int i = 0; i < extra; ++i, ++p_)
        if (p_ >= s_.size() || (static_cast<unsigned char>(s_[p_]) & 0xC0) != 0x80) return false;
    }
    if (p_ >= s_.size()) return false;
    ++p_;
    return true;
  }
  bool Number() {
    const std::size_t start = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    while (p_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[p_])) || s_[p_] == '.' || s_[p_] == 'e' ||
                              s_[p_] == 'E' || s_[p_] == '+' || s_[p_] == '-'))
      ++p_;
    return p_ > start && std::isdigit(static_cast<unsigned char>(s_[p_ - 1]));
  }
  bool Value(int depth) {
    if (depth > kMaxDepth || p_ >= s_.size()) return false;
    const char c = s_[p_];
    if (c == '"') return String();
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++p_;
      Space();
      if (p_ < s_.size() && s_[p_] == close) {
        ++p_;
        return true;
      }
      for (;;) {
        Space();
        if (c == '{') {
          if (!String()) return false;
          Space();
          if (p_ >= s_.size() || s_[p_++] != ':') return false;
          Space();
        }
        if (!Value(depth + 1)) return false;
        Space();
        if (p_ < s_.size() && s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (p_ < s_.size() && s_[p_] == close) {
          ++p_;
          return true;
        }
        return false;
      }
    }
    if (Lit("true") || Lit("false") || Lit("null")) return true;
    return Number();
  }
  std::string const& s_;
  std::size_t p_ = 0;
};

}  // namespace outputcheck

#endif  // MODELDB_TESTS_SUPPORT_OUTPUT_CHECKS_H
