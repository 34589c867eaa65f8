// RWClassicWString: the 16-bit string of display names.
//
// Stored form: one counted 16-bit string on the virtual stream (putWString).
#ifndef PLATFORM_RW_WSTRING_H
#define PLATFORM_RW_WSTRING_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

class RWvostream;
class RWvistream;
class RWClassicCString;

class RWClassicWString {
 public:
  using char_type = char16_t;

  RWClassicWString() = default;
  RWClassicWString(const char16_t* s) : s_(s ? s : u"") {}  // NOLINT: implicit by design
  RWClassicWString(const std::u16string& s) : s_(s) {}  // NOLINT
  // Widens an ASCII/Latin-1 string character by character.
  static RWClassicWString fromAscii(const char* s);
  // Decodes UTF-8: characters beyond U+FFFF become surrogate pairs. Each byte sequence that is
  // not UTF-8 (a stray continuation byte, a sequence cut short, an overlong form, an encoded
  // surrogate, a value above U+10FFFF) becomes one U+FFFD, and decoding goes on after it, so
  // that toUtf8() of the result is always valid UTF-8 and equals the input when it was.
  static RWClassicWString fromUtf8(const std::string& s);
  // Narrows to UTF-8 (for printing and tools). An unpaired surrogate becomes U+FFFD.
  std::string toUtf8() const;

  std::size_t length() const { return s_.size(); }
  bool isNull() const { return s_.empty(); }
  const char16_t* data() const { return s_.c_str(); }
  const std::u16string& std() const { return s_; }
  char16_t operator[](std::size_t i) const { return s_.at(i); }
  RWClassicWString& append(const RWClassicWString& s) { s_ += s.s_; return *this; }
  RWClassicWString& operator+=(const RWClassicWString& s) { s_ += s.s_; return *this; }
  RWClassicWString& operator+=(char16_t c) { s_ += c; return *this; }

  // Case-sensitive: strings that differ only in letter case hash differently (in general).
  unsigned hash() const;
  static unsigned hash(const RWClassicWString& s) { return s.hash(); }

  void saveOn(RWvostream& os) const;
  // Restores from a stream; on a failed or oversized read the string is left empty.
  void restoreFrom(RWvistream& is);

  friend bool operator==(const RWClassicWString& a, const RWClassicWString& b) { return a.s_ == b.s_; }
  friend bool operator!=(const RWClassicWString& a, const RWClassicWString& b) { return a.s_ != b.s_; }
  friend bool operator<(const RWClassicWString& a, const RWClassicWString& b) { return a.s_ < b.s_; }
  friend RWClassicWString operator+(const RWClassicWString& a, const RWClassicWString& b) {
    return RWClassicWString(a.s_ + b.s_);
  }

 private:
  std::u16string s_;
};

// Prints the string as UTF-8.
std::ostream& operator<<(std::ostream& os, const RWClassicWString& s);
RWvostream& operator<<(RWvostream& os, const RWClassicWString& s);
RWvistream& operator>>(RWvistream& is, RWClassicWString& s);

#endif  // PLATFORM_RW_WSTRING_H
