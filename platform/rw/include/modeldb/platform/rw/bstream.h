// RWbostream / RWbistream: plain binary virtual streams over a std::streambuf, used for
// in-memory copies of objects and in tests.
//
// Encoding: little-endian, fixed widths (8/16/32/64-bit integers, bool as one byte 0 or 1,
// double as its IEEE-754 bits in 64), counted blocks and strings with a u32 count first
// (16-bit strings count units, each unit two bytes). Nothing else: no header, no padding.
#ifndef PLATFORM_RW_BSTREAM_H
#define PLATFORM_RW_BSTREAM_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <streambuf>
#include <string>

#include <modeldb/platform/rw/vstream.h>

class RWbostream : public RWvostream {
 public:
  // Writes to `buf`, which must outlive the stream. A null buffer fails every write.
  explicit RWbostream(std::streambuf* buf) : buf_(buf) {}
  // Writes to the stream's buffer (its state is not consulted or changed).
  explicit RWbostream(std::ostream& os);

  RWvostream& putI8(std::int8_t v) override;
  RWvostream& putU8(std::uint8_t v) override;
  RWvostream& putI16(std::int16_t v) override;
  RWvostream& putU16(std::uint16_t v) override;
  RWvostream& putI32(std::int32_t v) override;
  RWvostream& putU32(std::uint32_t v) override;
  RWvostream& putI64(std::int64_t v) override;
  RWvostream& putU64(std::uint64_t v) override;
  RWvostream& putBool(bool v) override;
  RWvostream& putF64(double v) override;
  // Fails the stream (writing nothing) for a count above 0xFFFFFFFF.
  RWvostream& putBytes(const void* data, std::size_t n) override;
  RWvostream& putString(const char* s, std::size_t n) override;
  RWvostream& putWString(const std::uint16_t* s, std::size_t n) override;
  RWvostream& flush() override;

 private:
  void write(const void* p, std::size_t n);
  void putCount(std::size_t n);
  // One unsigned value, little-endian, in sizeof(U) bytes.
  template <class U>
  RWvostream& putLE(U v);

  std::streambuf* buf_;  // not owned
};

class RWbistream : public RWvistream {
 public:
  // Reads from `buf`, which must outlive the stream. A null buffer fails every read.
  explicit RWbistream(std::streambuf* buf) : buf_(buf) {}
  explicit RWbistream(std::istream& is);

  // A short read fails the stream with eof(); the value read is then zero. A bool byte other
  // than 0 or 1 fails the stream.
  RWvistream& getI8(std::int8_t& v) override;
  RWvistream& getU8(std::uint8_t& v) override;
  RWvistream& getI16(std::int16_t& v) override;
  RWvistream& getU16(std::uint16_t& v) override;
  RWvistream& getI32(std::int32_t& v) override;
  RWvistream& getU32(std::uint32_t& v) override;
  RWvistream& getI64(std::int64_t& v) override;
  RWvistream& getU64(std::uint64_t& v) override;
  RWvistream& getBool(bool& v) override;
  RWvistream& getF64(double& v) override;
  // Counted reads refuse a count above maxLen or above remainingHint() before allocating, and
  // read in bounded chunks so that a loose hint cannot cause a large allocation either. On
  // failure `out` is left empty.
  RWvistream& getBytes(std::string& out, std::size_t maxLen = SIZE_MAX) override;
  RWvistream& getBytesExact(void* out, std::size_t n) override;
  RWvistream& getString(std::string& out, std::size_t maxLen = SIZE_MAX) override;
  // maxLen counts 16-bit units.
  RWvistream& getWString(std::u16string& out, std::size_t maxLen = SIZE_MAX) override;
  // Bytes between the read position and the end when the buffer can seek; otherwise SIZE_MAX
  // (unknown), and the chunked reads alone bound the allocations. Costs three seeks of the
  // buffer (cheap in memory; a file buffer may drop its read-ahead).
  std::size_t remainingHint() const override;

 private:
  bool read(void* p, std::size_t n);
  // Reads one value as an unsigned U, little-endian, in sizeof(U) bytes, into v; zero after
  // a short read.
  template <class U, class T>
  RWvistream& getLE(T& v);
  // Reads a u32 count and checks it against maxLen and the bytes left (count * unitSize).
  bool getCount(std::size_t& n, std::size_t maxLen, std::size_t unitSize);
  bool readChunked(std::string& out, std::size_t n);

  std::streambuf* buf_;  // not owned
};

#endif  // PLATFORM_RW_BSTREAM_H
