// Virtual streams: the typed value channel through which every stored object hands its data
// to a concrete encoding (the indexed-file layer, or the plain binary streams in rw/bstream.h).
//
// The interface is by fixed width so that a 32-bit and a 64-bit build produce the same bytes:
// `long` and `unsigned long` travel as 64-bit values, and a reader refuses a value that does
// not fit the receiving type.
//
// Errors are sticky: the first failed read or write sets fail(), every later read returns a
// zero value, every later write is dropped. Readers check good() once after a group of reads.
#ifndef PLATFORM_RW_VSTREAM_H
#define PLATFORM_RW_VSTREAM_H

#include <cstddef>
#include <cstdint>
#include <string>

class RWvios {
 public:
  virtual ~RWvios() = default;
  bool good() const { return state_ == 0; }
  bool fail() const { return (state_ & failbit) != 0; }
  bool bad() const { return (state_ & badbit) != 0; }
  bool eof() const { return (state_ & eofbit) != 0; }
  explicit operator bool() const { return good(); }
  void clear() { state_ = 0; }
  // Marks the stream failed; concrete streams call it with the reason of the first failure.
  void setFail(bool atEnd = false) {
    state_ |= static_cast<unsigned>(failbit) | (atEnd ? static_cast<unsigned>(eofbit) : 0u);
  }

 protected:
  enum : unsigned { failbit = 1, badbit = 2, eofbit = 4 };
  unsigned state_ = 0;
};

class RWvostream : public virtual RWvios {
 public:
  virtual RWvostream& putI8(std::int8_t) = 0;
  virtual RWvostream& putU8(std::uint8_t) = 0;
  virtual RWvostream& putI16(std::int16_t) = 0;
  virtual RWvostream& putU16(std::uint16_t) = 0;
  virtual RWvostream& putI32(std::int32_t) = 0;
  virtual RWvostream& putU32(std::uint32_t) = 0;
  virtual RWvostream& putI64(std::int64_t) = 0;
  virtual RWvostream& putU64(std::uint64_t) = 0;
  virtual RWvostream& putBool(bool) = 0;
  virtual RWvostream& putF64(double) = 0;
  // A counted run of bytes (a block of raw data: bit vectors, buffers).
  virtual RWvostream& putBytes(const void* data, std::size_t n) = 0;
  // A counted 8-bit string.
  virtual RWvostream& putString(const char* s, std::size_t n) = 0;
  // A counted 16-bit string.
  virtual RWvostream& putWString(const std::uint16_t* s, std::size_t n) = 0;
  virtual RWvostream& flush() { return *this; }

  RWvostream& operator<<(char c) { return putI8(static_cast<std::int8_t>(c)); }
  RWvostream& operator<<(signed char c) { return putI8(c); }
  RWvostream& operator<<(unsigned char c) { return putU8(c); }
  RWvostream& operator<<(bool b) { return putBool(b); }
  RWvostream& operator<<(short v) { return putI16(v); }
  RWvostream& operator<<(unsigned short v) { return putU16(v); }
  RWvostream& operator<<(int v) { return putI32(v); }
  RWvostream& operator<<(unsigned int v) { return putU32(v); }
  RWvostream& operator<<(long v) { return putI64(v); }
  RWvostream& operator<<(unsigned long v) { return putU64(v); }
  RWvostream& operator<<(long long v) { return putI64(v); }
  RWvostream& operator<<(unsigned long long v) { return putU64(v); }
  RWvostream& operator<<(double v) { return putF64(v); }
  RWvostream& operator<<(float v) { return putF64(v); }
};

class RWvistream : public virtual RWvios {
 public:
  virtual RWvistream& getI8(std::int8_t&) = 0;
  virtual RWvistream& getU8(std::uint8_t&) = 0;
  virtual RWvistream& getI16(std::int16_t&) = 0;
  virtual RWvistream& getU16(std::uint16_t&) = 0;
  virtual RWvistream& getI32(std::int32_t&) = 0;
  virtual RWvistream& getU32(std::uint32_t&) = 0;
  virtual RWvistream& getI64(std::int64_t&) = 0;
  virtual RWvistream& getU64(std::uint64_t&) = 0;
  virtual RWvistream& getBool(bool&) = 0;
  virtual RWvistream& getF64(double&) = 0;
  // Reads a byte block written by putBytes. Fails (and leaves `out` empty) when the stored
  // count exceeds maxLen or what remains of the input; never allocates more than remains.
  virtual RWvistream& getBytes(std::string& out, std::size_t maxLen = SIZE_MAX) = 0;
  // Reads a byte block of exactly n bytes into `out`; fails on any other stored count.
  virtual RWvistream& getBytesExact(void* out, std::size_t n) = 0;
  virtual RWvistream& getString(std::string& out, std::size_t maxLen = SIZE_MAX) = 0;
  virtual RWvistream& getWString(std::u16string& out, std::size_t maxLen = SIZE_MAX) = 0;
  // An upper bound of the bytes still readable; used to refuse absurd counts before allocating.
  virtual std::size_t remainingHint() const = 0;

  RWvistream& operator>>(char& c);
  RWvistream& operator>>(signed char& c) { return getI8(reinterpret_cast<std::int8_t&>(c)); }
  RWvistream& operator>>(unsigned char& c) { return getU8(c); }
  RWvistream& operator>>(bool& b) { return getBool(b); }
  RWvistream& operator>>(short& v) { return getI16(v); }
  RWvistream& operator>>(unsigned short& v) { return getU16(v); }
  RWvistream& operator>>(int& v) { return getI32(reinterpret_cast<std::int32_t&>(v)); }
  RWvistream& operator>>(unsigned int& v) { return getU32(reinterpret_cast<std::uint32_t&>(v)); }
  // long is 32 bits on Windows: a stored value that does not fit fails the stream.
  RWvistream& operator>>(long& v);
  RWvistream& operator>>(unsigned long& v);
  RWvistream& operator>>(long long& v);
  RWvistream& operator>>(unsigned long long& v);
  RWvistream& operator>>(double& v) { return getF64(v); }
  RWvistream& operator>>(float& v);
};

// The stream operators of the classes that store themselves (saveOn / restoreFrom).
template <class T>
RWvostream& rwSaveOn(RWvostream& os, const T& v) {
  v.saveOn(os);
  return os;
}
template <class T>
RWvistream& rwRestoreFrom(RWvistream& is, T& v) {
  v.restoreFrom(is);
  return is;
}

#endif  // PLATFORM_RW_VSTREAM_H
