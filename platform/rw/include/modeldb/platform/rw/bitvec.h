// RWBitVec: a length and that many packed bits (bit i is bit i%8 of byte i/8).
//
// Stored form: the length (putU64, the same on 32- and 64-bit builds), then one putBytes block
// of ceil(length/8) bytes. Bits beyond the length are always zero in memory and on disk.
#ifndef PLATFORM_RW_BITVEC_H
#define PLATFORM_RW_BITVEC_H

#include <cstddef>
#include <cstdint>
#include <vector>

class RWvostream;
class RWvistream;

class RWBitVec {
 public:
  // The longest vector restoreFrom accepts; stored lengths above it are refused.
  static constexpr std::uint64_t kMaxRestoredBits = std::uint64_t(1) << 20;

  RWBitVec() = default;
  explicit RWBitVec(std::size_t n, bool initial = false);

  std::size_t length() const { return n_; }
  // Keeps the first min(n, length()) bits; new bits are clear. May throw std::bad_alloc.
  void resize(std::size_t n);

  // Checked access: std::out_of_range when i >= length().
  bool operator()(std::size_t i) const { return testBit(i); }
  bool operator[](std::size_t i) const { return testBit(i); }
  bool testBit(std::size_t i) const;
  void setBit(std::size_t i);
  void clearBit(std::size_t i);
  void set(std::size_t i, bool v) { v ? setBit(i) : clearBit(i); }
  // Sets or clears every bit.
  void setAll(bool v);

  // The packed bytes, ceil(length()/8) of them.
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t byteCount() const { return bytes_.size(); }

  void saveOn(RWvostream& os) const;
  // Reads a stored vector. A failed read, a length above kMaxRestoredBits, a byte count that
  // the stream cannot still supply, or a block of another size fails the stream and leaves
  // the vector unchanged; nothing is allocated before the length has passed those checks.
  void restoreFrom(RWvistream& is);

  friend bool operator==(const RWBitVec& a, const RWBitVec& b) {
    return a.n_ == b.n_ && a.bytes_ == b.bytes_;
  }
  friend bool operator!=(const RWBitVec& a, const RWBitVec& b) { return !(a == b); }

 private:
  static std::size_t bytesFor(std::size_t n) { return n / 8 + (n % 8 ? 1 : 0); }
  void maskTail();
  void check(std::size_t i) const;

  std::vector<std::uint8_t> bytes_;
  std::size_t n_ = 0;
};

RWvostream& operator<<(RWvostream& os, const RWBitVec& v);
RWvistream& operator>>(RWvistream& is, RWBitVec& v);

#endif  // PLATFORM_RW_BITVEC_H
