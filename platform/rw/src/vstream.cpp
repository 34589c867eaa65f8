// Range-checked reads of the virtual input stream: values travel at fixed widths, so a value
// that was written from a wider type must be refused rather than silently truncated.
#include <modeldb/platform/rw/vstream.h>

#include <cfloat>
#include <climits>
#include <cmath>

RWvistream& RWvistream::operator>>(char& c) {
  std::int8_t v = 0;
  getI8(v);
  c = static_cast<char>(v);
  return *this;
}

RWvistream& RWvistream::operator>>(long& v) {
  std::int64_t w = 0;
  getI64(w);
  if (w < static_cast<std::int64_t>(LONG_MIN) || w > static_cast<std::int64_t>(LONG_MAX)) {
    setFail();
    w = 0;
  }
  v = static_cast<long>(w);
  return *this;
}

RWvistream& RWvistream::operator>>(unsigned long& v) {
  std::uint64_t w = 0;
  getU64(w);
  if (w > static_cast<std::uint64_t>(ULONG_MAX)) {
    setFail();
    w = 0;
  }
  v = static_cast<unsigned long>(w);
  return *this;
}

RWvistream& RWvistream::operator>>(long long& v) {
  std::int64_t w = 0;
  getI64(w);
  v = static_cast<long long>(w);
  return *this;
}

RWvistream& RWvistream::operator>>(unsigned long long& v) {
  std::uint64_t w = 0;
  getU64(w);
  v = static_cast<unsigned long long>(w);
  return *this;
}

RWvistream& RWvistream::operator>>(float& v) {
  double d = 0;
  getF64(d);
  // Infinities and NaN keep their meaning in a float; a finite value beyond FLT_MAX does not.
  if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) {
    setFail();
    d = 0;
  }
  v = static_cast<float>(d);
  return *this;
}
