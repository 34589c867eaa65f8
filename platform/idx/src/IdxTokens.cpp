/*
 * Turns values into tagged little-endian tokens in a growing buffer and reads them back with
 * bounds checks. The value writers of TokenOut append a tag, a 32-bit unit count where the length
 * varies, then the payload; TokenIn must ask for the same tags in the same order. Both test good()
 * before touching bytes, so work stops at the first failure. ItemSize and ValidateItems need no
 * stream: they measure raw items from their tags and lengths, and check nested frames before
 * anything decodes them.
 */
#include "IdxTokens.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace idx {
namespace detail {

using namespace format;

const char* TagName(unsigned tag) {
  switch (tag) {
    case kTagI8: return "i8";
    case kTagU8: return "u8";
    case kTagI16: return "i16";
    case kTagU16: return "u16";
    case kTagI32: return "i32";
    case kTagU32: return "u32";
    case kTagI64: return "i64";
    case kTagU64: return "u64";
    case kTagBool: return "bool";
    case kTagF64: return "f64";
    case kTagBytes: return "byte block";
    case kTagString: return "string";
    case kTagWString: return "wide string";
    case kTagObject: return "object frame";
    case kTagSubObject: return "sub-object frame";
    case kTagCommand: return "derived-command frame";
    default: return "unknown tag";
  }
}

// ---- ByteBuffer --------------------------------------------------------------------------------

char* ByteBuffer::appendSlow(std::size_t n) {
  // Subtracting from limit avoids overflow in len_ + n: with limit 1000 and 900 bytes held, a
  // request for 200 fails since 900 > 800. A refused request leaves the content unchanged.
  if (n > limit || len_ > limit - n) return nullptr;
  std::size_t need = len_ + n;
  // Doubling keeps repeated appends cheap: with 250 of 256 bytes used, 10 more need 260 and the
  // capacity becomes 512. It may pass limit, which bounds content and not capacity.
  std::size_t cap = std::max<std::size_t>(need, cap_ > SIZE_MAX / 2 ? need : cap_ * 2);
  cap = std::max<std::size_t>(cap, 256);
  try {
    data_.resize(cap);
  } catch (const std::bad_alloc&) {
    // Doubling can ask for far more than is needed, so the exact size gets a second try before
    // giving up.
    try {
      data_.resize(need);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  } catch (const std::length_error&) {
    return nullptr;
  }
  cap_ = data_.size();
  // Taken after the resize, which may have moved the storage; pointers from earlier appends are no
  // longer valid.
  char* p = data_.data() + len_;
  len_ = need;
  return p;
}

void ByteBuffer::consumeFront(std::size_t n) {
  if (n >= len_) {
    len_ = 0;
    return;
  }
  // The ranges may overlap, hence memmove: dropping 3 of 10 bytes shifts 7 down. Capacity is kept
  // for reuse.
  std::memmove(data_.data(), data_.data() + n, len_ - n);
  len_ -= n;
}

// ---- TokenOut ----------------------------------------------------------------------------------

void TokenOut::fail(const std::string&) { setFail(); }

RWvostream& TokenOut::allocFailed() {
  fail("out of memory, or the file would exceed its size limit");
  return *this;
}

RWvostream& TokenOut::counted(std::uint8_t tag, const void* data, std::size_t count,
                              std::size_t bytes) {
  if (!good()) return *this;
  // The count must fit its 32-bit field, and takeCounted() refuses blobs above the same byte
  // limit, so nothing is written that could not be read back.
  if (count > 0xFFFFFFFFu || bytes > kMaxBlobBytes) {
    fail(std::string(TagName(tag)) + " of " + std::to_string(count) +
         " units is longer than the format allows");
    return *this;
  }
  char* p = buf_.append(kCountedHeader + bytes);
  if (!p) return allocFailed();
  p[0] = static_cast<char>(tag);
  Store32(p + 1, static_cast<std::uint32_t>(count));
  // Most strings are short: a loop beats a call to memcpy for them.
  const char* from = static_cast<const char*>(data);
  if (bytes <= 16) {
    for (std::size_t i = 0; i < bytes; ++i) p[kCountedHeader + i] = from[i];
  } else {
    std::memcpy(p + kCountedHeader, from, bytes);
  }
  // Checked once the token is complete, so onFull() never sees half of one. It may change the
  // buffer, so p must not be used afterwards.
  if (buf_.size() >= flushMark) onFull();
  return *this;
}

RWvostream& TokenOut::putWString(const std::uint16_t* s, std::size_t n) {
  if (!good()) return *this;
  // Comparing with half the byte limit keeps 2 * n from overflowing.
  if (n > 0xFFFFFFFFu || n > kMaxBlobBytes / 2) {
    fail("wide string of " + std::to_string(n) + " units is longer than the format allows");
    return *this;
  }
  char* p = buf_.append(kCountedHeader + 2 * n);
  if (!p) return allocFailed();
  p[0] = static_cast<char>(kTagWString);
  // The count is in units, not bytes: 3 units store a count of 3 followed by 6 bytes.
  Store32(p + 1, static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) Store16(p + kCountedHeader + 2 * i, s[i]);
  if (buf_.size() >= flushMark) onFull();
  return *this;
}

bool TokenOut::putRaw(const void* data, std::size_t n) {
  if (!good()) return false;
  if (n == 0) return true;
  char* p = buf_.append(n);
  if (!p) {
    allocFailed();
    return false;
  }
  std::memcpy(p, data, n);
  if (buf_.size() >= flushMark) onFull();
  // Asks the stream again because onFull() may have failed it.
  return good();
}

// ---- TokenIn -----------------------------------------------------------------------------------

void TokenIn::fail(const std::string&, std::size_t) { setFail(); }

void TokenIn::mismatch(std::uint8_t expected) {
  // Keeps the first failure as the reported one.
  if (!good()) return;
  std::string what = std::string("expected ") + TagName(expected);
  // The end test must come first, since base_[pos_] is not readable there. A matching tag leaves
  // only one cause: the value does not fit before the end.
  if (pos_ >= end_) what += ", found the end of the section";
  else if (base_[pos_] != expected) what += std::string(", found ") + TagName(base_[pos_]);
  else what += ", found a truncated token";
  fail(what, pos_);
}

RWvistream& TokenIn::getI8(std::int8_t& v) { return getFixed(kTagI8, v); }
RWvistream& TokenIn::getU8(std::uint8_t& v) { return getFixed(kTagU8, v); }
RWvistream& TokenIn::getI16(std::int16_t& v) { return getFixed(kTagI16, v); }
RWvistream& TokenIn::getU16(std::uint16_t& v) { return getFixed(kTagU16, v); }
RWvistream& TokenIn::getI32(std::int32_t& v) { return getFixed(kTagI32, v); }
RWvistream& TokenIn::getU32(std::uint32_t& v) { return getFixed(kTagU32, v); }
RWvistream& TokenIn::getI64(std::int64_t& v) { return getFixed(kTagI64, v); }
RWvistream& TokenIn::getU64(std::uint64_t& v) { return getFixed(kTagU64, v); }
RWvistream& TokenIn::getBool(bool& v) {
  v = false;
  const unsigned char* p = take(kTagBool, 1);
  if (!p) return *this;
  if (p[0] > 1) {
    // take() has already moved past tag and value, so stepping back 2 reports the token's start.
    fail("bool byte " + std::to_string(p[0]) + " is neither 0 nor 1", pos_ - 2);
    return *this;
  }
  v = p[0] == 1;
  return *this;
}
RWvistream& TokenIn::getF64(double& v) {
  const unsigned char* p = take(kTagF64, 8);
  // A missing token gives zero bits, which read as 0.0.
  std::uint64_t bits = p ? Load64(p) : 0;
  std::memcpy(&v, &bits, sizeof v);
  return *this;
}

const unsigned char* TokenIn::takeCounted(std::uint8_t tag, std::size_t unitSize,
                                          std::size_t maxUnits, std::size_t* count) {
  *count = 0;
  if (!good()) return nullptr;
  if (pos_ >= end_ || base_[pos_] != tag || end_ - pos_ < kCountedHeader) {
    mismatch(tag);
    return nullptr;
  }
  std::uint64_t n = Load32(base_ + pos_ + 1);
  // A 32-bit count times a unit size of 1 or 2 cannot overflow 64 bits.
  std::uint64_t bytes = n * unitSize;
  std::size_t left = end_ - pos_ - kCountedHeader;
  // Rejecting a false count here spares callers a huge allocation: 10 units of 2 bytes with 12
  // left fail as 20 > 12.
  if (bytes > left || bytes > kMaxBlobBytes) {
    fail(std::string(TagName(tag)) + " claims " + std::to_string(n) + " units but only " +
             std::to_string(left) + " bytes remain in the section",
         pos_);
    return nullptr;
  }
  if (n > maxUnits) {
    fail(std::string(TagName(tag)) + " of " + std::to_string(n) +
             " units is longer than the reader accepts (" + std::to_string(maxUnits) + ")",
         pos_);
    return nullptr;
  }
  const unsigned char* p = base_ + pos_ + kCountedHeader;
  // Moves only after every check has passed, so the failures above report the offset of the tag.
  pos_ += kCountedHeader + static_cast<std::size_t>(bytes);
  *count = static_cast<std::size_t>(n);
  return p;
}

RWvistream& TokenIn::getBytes(std::string& out, std::size_t maxLen) {
  std::size_t n;
  const unsigned char* p = takeCounted(kTagBytes, 1, maxLen, &n);
  if (p) out.assign(reinterpret_cast<const char*>(p), n);
  else out.clear();
  return *this;
}

RWvistream& TokenIn::getBytesExact(void* out, std::size_t n) {
  std::size_t got;
  // Saved because takeCounted() moves past the block before its length is compared.
  std::size_t at = pos_;
  const unsigned char* p = takeCounted(kTagBytes, 1, SIZE_MAX, &got);
  if (p && got != n) {
    fail("byte block of " + std::to_string(got) + " bytes where " + std::to_string(n) +
             " were expected",
         at);
    // A wrong length now takes the same path as a missing block, and out is zeroed rather than
    // left unset.
    p = nullptr;
  }
  if (p) {
    if (n) std::memcpy(out, p, n);
  } else if (n) {
    std::memset(out, 0, n);
  }
  return *this;
}

RWvistream& TokenIn::getString(std::string& out, std::size_t maxLen) {
  std::size_t n;
  const unsigned char* p = takeCounted(kTagString, 1, maxLen, &n);
  if (p) out.assign(reinterpret_cast<const char*>(p), n);
  else out.clear();
  return *this;
}

RWvistream& TokenIn::getWString(std::u16string& out, std::size_t maxLen) {
  std::size_t n;
  const unsigned char* p = takeCounted(kTagWString, 2, maxLen, &n);
  out.clear();
  if (!p) return *this;
  out.resize(n);
  // Built from single bytes, so neither host byte order nor the alignment of p matters.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(Load16(p + 2 * i));
  return *this;
}

// ---- Structure ---------------------------------------------------------------------------------

std::size_t ItemSize(const unsigned char* base, std::size_t pos, std::size_t end) {
  if (pos >= end) return 0;
  std::size_t left = end - pos;
  std::size_t size = 0;
  switch (base[pos]) {
    case kTagI8: case kTagU8: size = 2; break;
    case kTagBool:
      if (left < 2 || base[pos + 1] > 1) return 0;
      size = 2;
      break;
    case kTagI16: case kTagU16: size = 3; break;
    case kTagI32: case kTagU32: size = 5; break;
    case kTagI64: case kTagU64: case kTagF64: size = 9; break;
    case kTagBytes: case kTagString: case kTagWString: {
      if (left < kCountedHeader) return 0;
      std::uint64_t n = Load32(base + pos + 1);
      if (base[pos] == kTagWString) n *= 2;
      // The header check above keeps this subtraction from wrapping.
      if (n > left - kCountedHeader) return 0;
      size = kCountedHeader + static_cast<std::size_t>(n);
      break;
    }
    case kTagObject: {
      if (left < kObjectFrameHeader) return 0;
      std::uint64_t n = Load32(base + pos + 1);
      if (n > left - kObjectFrameHeader) return 0;
      size = kObjectFrameHeader + static_cast<std::size_t>(n);
      break;
    }
    case kTagSubObject: {
      if (left <= kSubObjectPrefix || base[pos + kSubObjectPrefix] != kTagObject) return 0;
      // Recurses once only, as the tag just checked is an object frame, which is measured by its
      // length.
      std::size_t inner = ItemSize(base, pos + kSubObjectPrefix, end);
      if (inner == 0) return 0;
      size = kSubObjectPrefix + inner;
      break;
    }
    case kTagCommand: {
      if (left < kCommandFrameHeader) return 0;
      std::uint64_t n = Load32(base + pos + 5);
      if (n > left - kCommandFrameHeader) return 0;
      size = kCommandFrameHeader + static_cast<std::size_t>(n);
      break;
    }
    // Without a known tag there is no size, so the scan cannot skip ahead.
    default: return 0;
  }
  return size <= left ? size : 0;
}

namespace {

bool Validate(const unsigned char* base, std::size_t pos, std::size_t end, unsigned level,
              unsigned* deepest, std::size_t* badAt) {
  if (level > *deepest) *deepest = level;
  while (pos < end) {
    std::size_t n = ItemSize(base, pos, end);
    if (n == 0) {
      *badAt = pos;
      return false;
    }
    unsigned char tag = base[pos];
    std::size_t inner = 0;
    if (tag == kTagObject) inner = pos + kObjectFrameHeader;
    else if (tag == kTagSubObject) inner = pos + kSubObjectPrefix + kObjectFrameHeader;
    else if (tag == kTagCommand) inner = pos + kCommandFrameHeader;
    if (inner) {
      // Bounds the recursion, and with it the stack that nested input can consume. Plain values
      // are still accepted at the deepest level.
      if (level + 1 > kMaxDepth) {
        *badAt = pos;
        return false;
      }
      // The frame's own end is the limit, so an inner item cannot run into what follows, and the
      // items must fill the frame exactly.
      if (!Validate(base, inner, pos + n, level + 1, deepest, badAt)) return false;
    }
    pos += n;
  }
  return true;
}

}  // namespace

bool ValidateItems(const unsigned char* base, std::size_t pos, std::size_t end, unsigned* depth,
                   std::size_t* badAt) {
  *depth = 0;
  // An empty range is valid with depth 0.
  return Validate(base, pos, end, 0, depth, badAt);
}

}  // namespace detail
}  // namespace idx
