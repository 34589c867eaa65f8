// RWCRegexp: a compiled regular expression (ECMAScript syntax) searched in 8-bit strings.
// Meant for short names: the matcher may refuse very long inputs (index then reports no match).
#ifndef PLATFORM_RW_REGEXP_H
#define PLATFORM_RW_REGEXP_H

#include <cstddef>
#include <memory>

class RWClassicCString;

class RWCRegexp {
 public:
  enum statVal { OK = 0, ILLEGAL, NOMEMORY, TOOLONG };

  // A pattern that does not compile gives status() ILLEGAL and matches nothing.
  explicit RWCRegexp(const char* pattern);
  explicit RWCRegexp(const RWClassicCString& pattern);
  RWCRegexp(const RWCRegexp& other);
  RWCRegexp& operator=(const RWCRegexp& other);
  ~RWCRegexp();

  statVal status() const { return status_; }

  // Position of the first match in s at or after `start`, or RWClassicCString::npos (also for
  // start > s.length(), an illegal pattern or a matcher failure). When matchLength is given it
  // receives the match's length (0 when there is none). '^' and '$' refer to the whole string.
  std::size_t index(const RWClassicCString& s, std::size_t* matchLength = nullptr,
                    std::size_t start = 0) const;
  // Replaces the first match at or after `start` with `with`; false (s unchanged) if none.
  bool replaceFirst(RWClassicCString& s, const RWClassicCString& with,
                    std::size_t start = 0) const;

 private:
  struct Impl;
  void compile(const char* pattern);

  std::unique_ptr<Impl> impl_;  // null when the pattern did not compile
  statVal status_ = OK;
};

#endif  // PLATFORM_RW_REGEXP_H
