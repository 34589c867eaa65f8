// RWBitVec: packed bits and their bounded stored form.
#include <modeldb/platform/rw/bitvec.h>

#include <stdexcept>

#include <modeldb/platform/rw/vstream.h>

// Packs bits eight to a byte, lowest bit first, and keeps the bit length apart from the byte
// array. Code that refills the bytes or changes the length ends with maskTail, and single-bit
// access passes check first.
RWBitVec::RWBitVec(std::size_t n, bool initial) : bytes_(bytesFor(n), initial ? 0xFF : 0), n_(n) {
  maskTail();
}

void RWBitVec::resize(std::size_t n) {
  bytes_.resize(bytesFor(n), 0);
  n_ = n;
  // Going from 12 bits to 10 keeps both bytes, so bits 10 and 11 must be cleared here or a later
  // growth would bring them back.
  maskTail();
}

void RWBitVec::maskTail() {
  // Keeps the padding bits of the last byte clear so that equality and the stored form only
  // see the bits inside the length.
  if (n_ % 8 && !bytes_.empty())
    bytes_.back() &= static_cast<std::uint8_t>((1u << (n_ % 8)) - 1);
}

void RWBitVec::check(std::size_t i) const {
  if (i >= n_) throw std::out_of_range("RWBitVec index out of range");
}

bool RWBitVec::testBit(std::size_t i) const {
  check(i);
  return (bytes_[i / 8] >> (i % 8)) & 1u;
}

void RWBitVec::setBit(std::size_t i) {
  check(i);
  bytes_[i / 8] = static_cast<std::uint8_t>(bytes_[i / 8] | (1u << (i % 8)));
}

void RWBitVec::clearBit(std::size_t i) {
  check(i);
  bytes_[i / 8] = static_cast<std::uint8_t>(bytes_[i / 8] & ~(1u << (i % 8)));
}

void RWBitVec::setAll(bool v) {
  for (auto& b : bytes_) b = v ? 0xFF : 0;
  maskTail();
}

void RWBitVec::saveOn(RWvostream& os) const {
  // The bit length goes first, since two bytes could hold 9 to 16 bits.
  os.putU64(static_cast<std::uint64_t>(n_));
  os.putBytes(bytes_.data(), bytes_.size());
}

void RWBitVec::restoreFrom(RWvistream& is) {
  std::uint64_t len = 0;
  is.getU64(len);
  if (!is.good()) return;
  // Tested while still 64 bits wide, before the cast to size_t can truncate it.
  if (len > kMaxRestoredBits) {
    is.setFail();
    return;
  }
  const std::size_t n = static_cast<std::size_t>(len);
  const std::size_t nbytes = bytesFor(n);
  if (nbytes > is.remainingHint()) {
    is.setFail(true);
    return;
  }
  // Reading into a temporary leaves the old bits and length intact on failure.
  std::vector<std::uint8_t> bytes(nbytes, 0);
  is.getBytesExact(bytes.data(), nbytes);
  if (!is.good()) return;
  bytes_.swap(bytes);
  n_ = n;
  maskTail();
}

RWvostream& operator<<(RWvostream& os, const RWBitVec& v) { return rwSaveOn(os, v); }
RWvistream& operator>>(RWvistream& is, RWBitVec& v) { return rwRestoreFrom(is, v); }
