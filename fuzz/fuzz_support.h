// What the mdb fuzz targets share: an intact container around a logical stream (so that the
// fuzzer gets past the checksums), and the checks every output of mdb must pass.
#ifndef MODELDB_FUZZ_FUZZ_SUPPORT_H
#define MODELDB_FUZZ_FUZZ_SUPPORT_H

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <modeldb/platform/idx/Crc32c.h>
#include <modeldb/platform/idx/IdxFormat.h>

namespace fuzz {

inline void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An intact indexed file around `logical` (docs/file-format.md), built here byte by byte.
inline std::string wrap(char const* logical, std::size_t n) {
  namespace fmt = idx::format;
  namespace crc = idx::crc32c;
  std::string out(reinterpret_cast<char const*>(fmt::kFileMagic), sizeof fmt::kFileMagic);
  out.push_back(static_cast<char>(fmt::kCurrentVersion & 0xFF));
  out.push_back(static_cast<char>(fmt::kCurrentVersion >> 8));
  out.append(2, '\0');
  put32(out, 82);
  const std::uint32_t headerCrc = crc::Mask(crc::Value(out.data(), out.size()));
  put32(out, headerCrc);
  std::uint32_t count = 0;
  for (std::size_t off = 0; off < n; off += fmt::kBlockPayload, ++count) {
    const std::size_t len = n - off < fmt::kBlockPayload ? n - off : fmt::kBlockPayload;
    std::string index;
    put32(index, count);
    put32(out, static_cast<std::uint32_t>(len));
    put32(out, crc::Mask(crc::Extend(crc::Value(index.data(), 4), logical + off, len)));
    out.append(logical + off, len);
  }
  std::string t;
  put32(t, static_cast<std::uint32_t>(n));
  put32(t, static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) >> 32));
  put32(t, count);
  std::string hc;
  put32(hc, headerCrc);
  put32(t, crc::Mask(crc::Extend(crc::Value(t.data(), t.size()), hc.data(), 4)));
  t.append(reinterpret_cast<char const*>(fmt::kTrailerMagic), sizeof fmt::kTrailerMagic);
  return out + t;
}

// Fails the run (a crash libFuzzer reports) when `ok` is false.
inline void require(bool ok) {
  if (!ok) std::abort();
}

// No byte a terminal acts on or that forges a line: below 0x20 only tab and line feed, no DEL.
inline bool onlyVisible(std::string const& s) {
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\n' && u != '\t') || u == 0x7f) return false;
  }
  return true;
}

// Whether `s` is exactly one JSON value (RFC 8259, strings valid UTF-8), white space around.
class Json {
 public:
  static bool valid(std::string const& s) {
    Json j(s);
    j.space();
    if (!j.value(0)) return false;
    j.space();
    return j.p_ == s.size();
  }

 private:
  explicit Json(std::string const& s) : s_(s) {}
  void space() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
  }
  bool lit(const char* w) {
    std::size_t n = 0;
    while (w[n]) ++n;
    if (s_.compare(p_, n, w) != 0) return false;
    p_ += n;
    return true;
  }
  bool string() {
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
  bool number() {
    const std::size_t start = p_;
    if (p_ < s_.size() && s_[p_] == '-') ++p_;
    while (p_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[p_])) || s_[p_] == '.' || s_[p_] == 'e' ||
                              s_[p_] == 'E' || s_[p_] == '+' || s_[p_] == '-'))
      ++p_;
    return p_ > start && std::isdigit(static_cast<unsigned char>(s_[p_ - 1]));
  }
  bool value(int depth) {
    if (depth > 512 || p_ >= s_.size()) return false;
    const char c = s_[p_];
    if (c == '"') return string();
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++p_;
      space();
      if (p_ < s_.size() && s_[p_] == close) {
        ++p_;
        return true;
      }
      for (;;) {
        space();
        if (c == '{') {
          if (!string()) return false;
          space();
          if (p_ >= s_.size() || s_[p_++] != ':') return false;
          space();
        }
        if (!value(depth + 1)) return false;
        space();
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
    if (lit("true") || lit("false") || lit("null")) return true;
    return number();
  }
  std::string const& s_;
  std::size_t p_ = 0;
};

}  // namespace fuzz

#endif  // MODELDB_FUZZ_FUZZ_SUPPORT_H
