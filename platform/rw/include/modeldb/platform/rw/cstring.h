// RWClassicCString: the 8-bit string of paths, identifiers and names.
//
// Stored form (saveOn/restoreFrom): one counted string on the virtual stream (putString).
#ifndef PLATFORM_RW_CSTRING_H
#define PLATFORM_RW_CSTRING_H

#include <cstddef>
#include <iosfwd>
#include <string>

class RWvostream;
class RWvistream;

// Wraps one std::string, so embedded zero bytes count in length() and in comparisons, while code
// reading through the const char* conversion stops at the first of them.
class RWClassicCString {
 public:
  enum caseCompare { exact, ignoreCase };
  static constexpr std::size_t npos = std::string::npos;

  RWClassicCString() = default;
  // Null becomes the empty string, so the two cannot be told apart afterwards.
  RWClassicCString(const char* s) : s_(s ? s : "") {}  // NOLINT: implicit by design
  // Copies exactly n bytes, zeros included; `s` must point to at least that many.
  RWClassicCString(const char* s, std::size_t n) : s_(s, n) {}
  RWClassicCString(const std::string& s) : s_(s) {}  // NOLINT
  RWClassicCString(std::string&& s) : s_(std::move(s)) {}  // NOLINT
  // The character comes first and the count second: ('x', 3) gives "xxx".
  RWClassicCString(char c, std::size_t n) : s_(n, c) {}

  const char* data() const { return s_.c_str(); }
  // The pointer is valid only until the string changes or is destroyed, so one taken from a
  // temporary such as a + b must not be kept.
  operator const char*() const { return s_.c_str(); }  // NOLINT
  const std::string& std() const { return s_; }
  std::string& std() { return s_; }
  std::size_t length() const { return s_.size(); }
  bool isNull() const { return s_.empty(); }
  // Throws std::out_of_range for i >= length(), so reading the terminator at i == length() throws
  // too.
  char operator[](std::size_t i) const { return s_.at(i); }
  char& operator[](std::size_t i) { return s_.at(i); }
  // Substring [start, start+len), clipped to the string.
  RWClassicCString operator()(std::size_t start, std::size_t len) const;

  RWClassicCString& append(const RWClassicCString& s) { s_ += s.s_; return *this; }
  RWClassicCString& append(const char* s, std::size_t n) { s_.append(s, n); return *this; }
  RWClassicCString& prepend(const RWClassicCString& s) { s_.insert(0, s.s_); return *this; }
  RWClassicCString& operator+=(const RWClassicCString& s) { s_ += s.s_; return *this; }
  // REQUIRES: `s` is not null; unlike the constructor, this does not map null to empty.
  RWClassicCString& operator+=(const char* s) { s_ += s; return *this; }
  RWClassicCString& operator+=(char c) { s_ += c; return *this; }
  RWClassicCString& remove(std::size_t pos, std::size_t n = npos);
  RWClassicCString& replace(std::size_t pos, std::size_t n, const RWClassicCString& with);
  RWClassicCString& toLower();
  RWClassicCString& toUpper();

  // Position of the first/last occurrence, or npos.
  std::size_t first(char c) const { return s_.find(c); }
  std::size_t last(char c) const { return s_.rfind(c); }
  std::size_t index(const RWClassicCString& pat, std::size_t from = 0,
                    caseCompare cmp = exact) const;
  bool contains(const RWClassicCString& pat, caseCompare cmp = exact) const {
    // Compared with npos because a match at the very start is position 0.
    return index(pat, 0, cmp) != npos;
  }
  int compareTo(const RWClassicCString& other, caseCompare cmp = exact) const;

  // The same value for equal strings; with ignoreCase, for strings equal but for ASCII case.
  unsigned hash(caseCompare cmp = exact) const;
  // Has the shape of the collections' default hash type, unsigned (*)(const T&). It hashes
  // exactly, to agree with operator==: equal keys must have equal hashes.
  static unsigned hash(const RWClassicCString& s) { return s.hash(exact); }

  void saveOn(RWvostream& os) const;
  // Restores from a stream; on a failed or oversized read the string is left empty.
  void restoreFrom(RWvistream& is);

  friend bool operator==(const RWClassicCString& a, const RWClassicCString& b) { return a.s_ == b.s_; }
  friend bool operator!=(const RWClassicCString& a, const RWClassicCString& b) { return a.s_ != b.s_; }
  // Null equals the empty string. The whole length is compared, so "a", a zero byte and "b"
  // together differ from "a".
  friend bool operator==(const RWClassicCString& a, const char* b) { return a.s_ == (b ? b : ""); }
  friend bool operator!=(const RWClassicCString& a, const char* b) { return !(a == b); }
  // Orders by unsigned byte value, not by locale: "Z" (90) sorts before "a" (97), and a prefix
  // before the longer string.
  friend bool operator<(const RWClassicCString& a, const RWClassicCString& b) { return a.s_ < b.s_; }
  friend RWClassicCString operator+(const RWClassicCString& a, const RWClassicCString& b) {
    return RWClassicCString(a.s_ + b.s_);
  }
  friend RWClassicCString operator+(const RWClassicCString& a, const char* b) {
    // A null operand adds nothing.
    return RWClassicCString(a.s_ + (b ? b : ""));
  }
  friend RWClassicCString operator+(const char* a, const RWClassicCString& b) {
    return RWClassicCString((a ? a : "") + b.s_);
  }

 private:
  // The only state: no length or hash is cached beside it, so edits through std() leave nothing
  // stale.
  std::string s_;
};

std::ostream& operator<<(std::ostream& os, const RWClassicCString& s);
RWvostream& operator<<(RWvostream& os, const RWClassicCString& s);
RWvistream& operator>>(RWvistream& is, RWClassicCString& s);

#endif  // PLATFORM_RW_CSTRING_H
