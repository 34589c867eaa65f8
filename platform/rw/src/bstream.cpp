// Binary virtual streams: little-endian fixed-width encoding over a std::streambuf.
#include <modeldb/platform/rw/bstream.h>

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>

namespace {

// Counted reads grow their buffer by at most this much ahead of the bytes actually read.
constexpr std::size_t kReadChunk = 64 * 1024;

// Shifts pick the bytes out by value, so the result is the same whatever the host byte order: the
// 16-bit value 0x1234 is stored as 34 12.
template <class U>
void storeLE(unsigned char* p, U v) {
  for (std::size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

template <class U>
U loadLE(const unsigned char* p) {
  U v = 0;
  // The byte is widened to U before the shift; a plain int could not take the shifts of up to 56
  // bits that a 64-bit value needs. The outer cast narrows the int that 8- and 16-bit operands are
  // promoted to.
  for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>(v | (static_cast<U>(p[i]) << (8 * i)));
  return v;
}

// A function, so that 32-bit builds (where size_t never exceeds it) do not warn about an
// always-false comparison.
bool exceedsU32(std::uint64_t n) { return n > 0xFFFFFFFFu; }

}  // namespace

// ---------------------------------------------------------------------------- RWbostream

RWbostream::RWbostream(std::ostream& os) : buf_(os.rdbuf()) {}

// Does nothing once the stream has failed, so callers can chain puts and test the state once at
// the end.
void RWbostream::write(const void* p, std::size_t n) {
  if (!good() || n == 0) return;
  if (!buf_) {
    state_ |= failbit | badbit;
    return;
  }
  const char* c = static_cast<const char*>(p);
  // sputn takes a streamsize; split so that a 32-bit build never sees a negative length.
  while (n > 0) {
    const std::size_t part = std::min<std::size_t>(n, 1u << 30);
    // A short write is not rolled back: the bytes the buffer took stay in it, and the failed state
    // stops everything that would follow.
    if (buf_->sputn(c, static_cast<std::streamsize>(part)) != static_cast<std::streamsize>(part)) {
      state_ |= failbit | badbit;
      return;
    }
    c += part;
    n -= part;
  }
}

// Lengths travel as 32 bits. Callers go on to write their payload without testing the result, and
// the good() check in write is what drops it after a refused count.
void RWbostream::putCount(std::size_t n) {
  if (exceedsU32(n)) {
    setFail();
    return;
  }
  putU32(static_cast<std::uint32_t>(n));
}

template <class U>
RWvostream& RWbostream::putLE(U v) {
  unsigned char b[sizeof(U)];
  storeLE(b, v);
  write(b, sizeof b);
  return *this;
}

// Signed values go through the unsigned type of the same width, which keeps the bit pattern: -1 as
// 16 bits is stored as FF FF.
RWvostream& RWbostream::putI8(std::int8_t v) { return putLE(static_cast<std::uint8_t>(v)); }
RWvostream& RWbostream::putU8(std::uint8_t v) { return putLE(v); }
RWvostream& RWbostream::putI16(std::int16_t v) { return putLE(static_cast<std::uint16_t>(v)); }
RWvostream& RWbostream::putU16(std::uint16_t v) { return putLE(v); }
RWvostream& RWbostream::putI32(std::int32_t v) { return putLE(static_cast<std::uint32_t>(v)); }
RWvostream& RWbostream::putU32(std::uint32_t v) { return putLE(v); }
RWvostream& RWbostream::putI64(std::int64_t v) { return putLE(static_cast<std::uint64_t>(v)); }
RWvostream& RWbostream::putU64(std::uint64_t v) { return putLE(v); }
RWvostream& RWbostream::putBool(bool v) { return putU8(v ? 1 : 0); }
RWvostream& RWbostream::putF64(double v) {
  static_assert(sizeof(double) == 8, "double must be IEEE-754 binary64");
  std::uint64_t bits;
  // Copies the bit pattern, so negative zero, infinities and NaN payloads are stored as they are.
  std::memcpy(&bits, &v, sizeof bits);
  return putU64(bits);
}

// Stored form is the count, then the raw bytes: "abc" becomes 03 00 00 00 61 62 63.
RWvostream& RWbostream::putBytes(const void* data, std::size_t n) {
  putCount(n);
  write(data, n);
  return *this;
}

RWvostream& RWbostream::putString(const char* s, std::size_t n) { return putBytes(s, n); }

// The count is in 16-bit units, not bytes. Units are encoded through a 512-byte stack buffer, 256
// at a time, so 600 units go out as 256, 256 and 88.
RWvostream& RWbostream::putWString(const std::uint16_t* s, std::size_t n) {
  putCount(n);
  unsigned char chunk[512];
  std::size_t i = 0;
  while (i < n && good()) {
    const std::size_t m = std::min<std::size_t>(n - i, sizeof chunk / 2);
    for (std::size_t j = 0; j < m; ++j) storeLE(chunk + 2 * j, s[i + j]);
    write(chunk, 2 * m);
    i += m;
  }
  return *this;
}

RWvostream& RWbostream::flush() {
  if (good() && buf_ && buf_->pubsync() != 0) state_ |= failbit | badbit;
  return *this;
}

// ---------------------------------------------------------------------------- RWbistream

RWbistream::RWbistream(std::istream& is) : buf_(is.rdbuf()) {}

// All or nothing for the caller: on failure the whole of p is zeroed, even the part that had
// arrived, so a getter never hands out stale or partial data. Bytes already taken from the buffer
// are not put back.
bool RWbistream::read(void* p, std::size_t n) {
  if (!good()) {
    if (n) std::memset(p, 0, n);
    return false;
  }
  if (n == 0) return true;
  if (!buf_) {
    setFail();
    std::memset(p, 0, n);
    return false;
  }
  char* c = static_cast<char*>(p);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t part = std::min<std::size_t>(n - done, 1u << 30);
    const std::streamsize got = buf_->sgetn(c + done, static_cast<std::streamsize>(part));
    if (got != static_cast<std::streamsize>(part)) {
      setFail(true);
      std::memset(p, 0, n);
      return false;
    }
    done += part;
  }
  return true;
}

// Measures by seeking to the end and back. SIZE_MAX means the buffer cannot tell, for example
// because it does not seek, so callers must not take the result for an amount of data that exists.
std::size_t RWbistream::remainingHint() const {
  if (!buf_) return 0;
  const std::streampos here = buf_->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  if (here == std::streampos(std::streamoff(-1))) return SIZE_MAX;
  const std::streampos end = buf_->pubseekoff(0, std::ios_base::end, std::ios_base::in);
  // Goes back before end is examined, so the early return for a failed seek does not skip the
  // restore.
  buf_->pubseekpos(here, std::ios_base::in);
  if (end == std::streampos(std::streamoff(-1))) return SIZE_MAX;
  const std::streamoff left = end - here;
  if (left <= 0) return 0;
  if (static_cast<unsigned long long>(left) > static_cast<unsigned long long>(SIZE_MAX))
    return SIZE_MAX;
  return static_cast<std::size_t>(left);
}

// A signed value is the unsigned one of its width reinterpreted, as it was written.
template <class U, class T>
RWvistream& RWbistream::getLE(T& v) {
  unsigned char b[sizeof(U)] = {};
  read(b, sizeof b);
  // A failed read has left b zeroed, so v becomes 0 rather than keeping its old value.
  v = static_cast<T>(loadLE<U>(b));
  return *this;
}

RWvistream& RWbistream::getI8(std::int8_t& v) { return getLE<std::uint8_t>(v); }
RWvistream& RWbistream::getU8(std::uint8_t& v) { return getLE<std::uint8_t>(v); }
RWvistream& RWbistream::getI16(std::int16_t& v) { return getLE<std::uint16_t>(v); }
RWvistream& RWbistream::getU16(std::uint16_t& v) { return getLE<std::uint16_t>(v); }
RWvistream& RWbistream::getI32(std::int32_t& v) { return getLE<std::uint32_t>(v); }
RWvistream& RWbistream::getU32(std::uint32_t& v) { return getLE<std::uint32_t>(v); }
RWvistream& RWbistream::getI64(std::int64_t& v) { return getLE<std::uint64_t>(v); }
RWvistream& RWbistream::getU64(std::uint64_t& v) { return getLE<std::uint64_t>(v); }
RWvistream& RWbistream::getBool(bool& v) {
  std::uint8_t u;
  getU8(u);
  // Only the two bytes putBool writes are accepted; a 2, say, fails the stream and yields false.
  if (u > 1) {
    setFail();
    u = 0;
  }
  v = u != 0;
  return *this;
}
RWvistream& RWbistream::getF64(double& v) {
  std::uint64_t bits;
  getU64(bits);
  std::memcpy(&v, &bits, sizeof v);
  return *this;
}

// Reads a length and checks it against the caller's limit and the data left, before anything is
// allocated for it. n stays 0 on each failure path. unitSize is a divisor and must not be zero.
bool RWbistream::getCount(std::size_t& n, std::size_t maxLen, std::size_t unitSize) {
  n = 0;
  std::uint32_t c = 0;
  getU32(c);
  if (!good()) return false;
  const std::size_t count = c;
  if (count > maxLen) {
    setFail();
    return false;
  }
  // Bytes already buffered are certainly there; only a longer block needs the seek-based bound.
  const std::streamsize avail = buf_ ? buf_->in_avail() : 0;
  // Dividing the available bytes avoids the overflow that count * unitSize could hit on 32 bits:
  // with 10 bytes buffered and units of 2, counts up to 5 pass without a seek.
  if (avail <= 0 || count > static_cast<std::size_t>(avail) / unitSize) {
    const std::size_t left = remainingHint();
    if (count > left / unitSize) {
      setFail(true);
      return false;
    }
  }
  n = count;
  return true;
}

// Matters when remainingHint could not bound the count: memory grows only as data arrives, so a
// false length fails after at most one chunk too many. 150000 bytes are read as 65536, 65536 and
// 18928.
bool RWbistream::readChunked(std::string& out, std::size_t n) {
  out.clear();
  std::size_t done = 0;
  while (done < n) {
    const std::size_t part = std::min(n - done, kReadChunk);
    out.resize(done + part);
    if (!read(&out[done], part)) {
      out.clear();
      out.shrink_to_fit();
      return false;
    }
    done += part;
  }
  return true;
}

RWvistream& RWbistream::getBytes(std::string& out, std::size_t maxLen) {
  out.clear();
  std::size_t n;
  if (getCount(n, maxLen, 1)) readChunked(out, n);
  return *this;
}

// The stored count must equal n, since out has a fixed size. On a mismatch out is left untouched
// and the payload unread.
RWvistream& RWbistream::getBytesExact(void* out, std::size_t n) {
  std::uint32_t c = 0;
  getU32(c);
  if (!good()) return *this;
  if (c != n) {
    setFail();
    return *this;
  }
  read(out, n);
  return *this;
}

RWvistream& RWbistream::getString(std::string& out, std::size_t maxLen) {
  return getBytes(out, maxLen);
}

RWvistream& RWbistream::getWString(std::u16string& out, std::size_t maxLen) {
  out.clear();
  std::size_t n;
  if (!getCount(n, maxLen, 2)) return *this;
  std::string raw;
  // 2 * n cannot overflow, because getCount has held n to at most half of a size_t value.
  if (!readChunked(raw, 2 * n)) return *this;
  out.resize(n);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data());
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(loadLE<std::uint16_t>(p + 2 * i));
  return *this;
}
