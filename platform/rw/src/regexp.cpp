// RWCRegexp over std::regex (ECMAScript grammar).
#include <modeldb/platform/rw/regexp.h>

#include <new>
#include <regex>
#include <string>

#include <modeldb/platform/rw/cstring.h>

// Exists only after a successful compile; a null impl_ makes index report no match.
struct RWCRegexp::Impl {
  std::string pattern;
  std::regex re;
};

// A null pattern counts as the empty one, which matches the empty string at any position.
RWCRegexp::RWCRegexp(const char* pattern) { compile(pattern ? pattern : ""); }
RWCRegexp::RWCRegexp(const RWClassicCString& pattern) { compile(pattern.data()); }
RWCRegexp::RWCRegexp(const RWCRegexp& other) : status_(other.status_) {
  if (other.impl_) impl_.reset(new Impl(*other.impl_));
}
RWCRegexp& RWCRegexp::operator=(const RWCRegexp& other) {
  if (this != &other) {
    // The copy is made before the old Impl is released, so if it throws, this object keeps its
    // pattern and status.
    impl_.reset(other.impl_ ? new Impl(*other.impl_) : nullptr);
    status_ = other.status_;
  }
  return *this;
}
RWCRegexp::~RWCRegexp() = default;

// Builds the new Impl aside and installs it only when the pattern has compiled. Regex and memory
// errors do not leave this function; they clear impl_ and are kept as a status.
void RWCRegexp::compile(const char* pattern) {
  try {
    std::unique_ptr<Impl> impl(new Impl);
    impl->pattern = pattern;
    impl->re.assign(impl->pattern, std::regex::ECMAScript);
    impl_ = std::move(impl);
    status_ = OK;
  } catch (const std::regex_error& e) {
    impl_.reset();
    status_ = (e.code() == std::regex_constants::error_space) ? NOMEMORY
              : (e.code() == std::regex_constants::error_complexity ||
                 e.code() == std::regex_constants::error_stack)
                  ? TOOLONG
                  : ILLEGAL;
  } catch (const std::bad_alloc&) {
    impl_.reset();
    status_ = NOMEMORY;
  }
}

std::size_t RWCRegexp::index(const RWClassicCString& s, std::size_t* matchLength,
                             std::size_t start) const {
  if (matchLength) *matchLength = 0;
  // start may equal the length, so that an empty match at the end can be found.
  if (!impl_ || start > s.length()) return RWClassicCString::npos;
  const std::string& str = s.std();
  std::smatch m;
  // Searching a suffix: with match_prev_avail, '^' and word boundaries still see the character
  // before `start`, so a suffix search behaves like a search of the whole string.
  auto flags = start > 0 ? std::regex_constants::match_prev_avail
                         : std::regex_constants::match_default;
  // Matching can throw as well as compiling, when a search grows too complex or runs out of
  // memory; that is reported as no match.
  try {
    if (!std::regex_search(str.begin() + static_cast<std::ptrdiff_t>(start), str.end(), m,
                           impl_->re, flags))
      return RWClassicCString::npos;
  } catch (const std::regex_error&) {
    return RWClassicCString::npos;
  } catch (const std::bad_alloc&) {
    return RWClassicCString::npos;
  }
  if (matchLength) *matchLength = static_cast<std::size_t>(m.length(0));
  // position(0) counts from the iterator the search began at: a match 2 characters into a search
  // from 3 is at 5.
  return static_cast<std::size_t>(m.position(0)) + start;
}

// with is inserted literally; sequences such as $1 are not expanded.
bool RWCRegexp::replaceFirst(RWClassicCString& s, const RWClassicCString& with,
                             std::size_t start) const {
  std::size_t len = 0;
  const std::size_t pos = index(s, &len, start);
  if (pos == RWClassicCString::npos) return false;
  s.replace(pos, len, with);
  return true;
}
