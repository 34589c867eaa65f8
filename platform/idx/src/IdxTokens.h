// Internal to the indexed-file library: the encoding of value tokens, shared by the files and by
// the in-memory streams of IdxObject::copySpecificData. Format in docs/file-format.md.
#ifndef PLATFORM_IDX_SRC_IDXTOKENS_H
#define PLATFORM_IDX_SRC_IDXTOKENS_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/rw/vstream.h>

namespace idx {
namespace detail {

// ---- Little-endian fixed-width encoding (the same bytes on every host) -------------------------
inline void Store16(char* p, std::uint16_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>(v >> 8);
}
inline void Store32(char* p, std::uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
  p[2] = static_cast<char>((v >> 16) & 0xFF);
  p[3] = static_cast<char>(v >> 24);
}
inline void Store64(char* p, std::uint64_t v) {
  Store32(p, static_cast<std::uint32_t>(v));
  Store32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline std::uint16_t Load16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Load32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t Load64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Load32(p)) | (static_cast<std::uint64_t>(Load32(p + 4)) << 32);
}

// The name of what an item tag introduces, for error messages ("i32", "object frame", ...).
const char* TagName(unsigned tag);

// ---- A growable byte buffer with a cheap append ------------------------------------------------
class ByteBuffer {
 public:
  // Room for n more bytes at the end, which become part of the content; null when memory (or
  // `limit`, the largest size allowed) runs out.
  char* append(std::size_t n) {
    if (n <= cap_ - len_) {
      char* p = data_.data() + len_;
      len_ += n;
      return p;
    }
    return appendSlow(n);
  }
  char* data() { return data_.data(); }
  const char* data() const { return data_.data(); }
  std::size_t size() const { return len_; }
  void clear() { len_ = 0; }
  // Drops the first n bytes.
  void consumeFront(std::size_t n);
  std::size_t limit = SIZE_MAX;

 private:
  char* appendSlow(std::size_t n);
  std::vector<char> data_;  // its size is the capacity
  std::size_t cap_ = 0;
  std::size_t len_ = 0;
};

// ---- Writing value tokens ----------------------------------------------------------------------
// A virtual output stream that appends value tokens to a ByteBuffer. Failures are sticky; the
// owner learns of them through fail(), and of a buffer past flushMark through onFull().
class TokenOut : public RWvostream {
 public:
  explicit TokenOut(ByteBuffer& buf) : buf_(buf) {}

  RWvostream& putI8(std::int8_t v) final { return fixed1(format::kTagI8, static_cast<std::uint8_t>(v)); }
  RWvostream& putU8(std::uint8_t v) final { return fixed1(format::kTagU8, v); }
  RWvostream& putI16(std::int16_t v) final { return fixed(format::kTagI16, static_cast<std::uint16_t>(v), 2); }
  RWvostream& putU16(std::uint16_t v) final { return fixed(format::kTagU16, v, 2); }
  RWvostream& putI32(std::int32_t v) final { return fixed(format::kTagI32, static_cast<std::uint32_t>(v), 4); }
  RWvostream& putU32(std::uint32_t v) final { return fixed(format::kTagU32, v, 4); }
  RWvostream& putI64(std::int64_t v) final { return fixed(format::kTagI64, static_cast<std::uint64_t>(v), 8); }
  RWvostream& putU64(std::uint64_t v) final { return fixed(format::kTagU64, v, 8); }
  RWvostream& putBool(bool v) final { return fixed1(format::kTagBool, v ? 1 : 0); }
  RWvostream& putF64(double v) final {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return fixed(format::kTagF64, bits, 8);
  }
  RWvostream& putBytes(const void* data, std::size_t n) final {
    return counted(format::kTagBytes, data, n, n);
  }
  RWvostream& putString(const char* s, std::size_t n) final {
    return counted(format::kTagString, s, n, n);
  }
  RWvostream& putWString(const std::uint16_t* s, std::size_t n) final;

  // Appends already-encoded bytes verbatim (after the owner has checked them).
  bool putRaw(const void* data, std::size_t n);

  // Called with a reason when a write cannot be done; the default marks the stream failed.
  virtual void fail(const std::string& why);

 protected:
  // Called after a write leaves the buffer at or above flushMark.
  virtual void onFull() {}
  std::size_t flushMark = SIZE_MAX;
  ByteBuffer& buf_;

 private:
  RWvostream& fixed1(std::uint8_t tag, std::uint8_t v) {
    if (!good()) return *this;
    char* p = buf_.append(2);
    if (!p) return allocFailed();
    p[0] = static_cast<char>(tag);
    p[1] = static_cast<char>(v);
    if (buf_.size() >= flushMark) onFull();
    return *this;
  }
  RWvostream& fixed(std::uint8_t tag, std::uint64_t v, std::size_t width) {
    if (!good()) return *this;
    char* p = buf_.append(1 + width);
    if (!p) return allocFailed();
    p[0] = static_cast<char>(tag);
    if (width == 2) Store16(p + 1, static_cast<std::uint16_t>(v));
    else if (width == 4) Store32(p + 1, static_cast<std::uint32_t>(v));
    else Store64(p + 1, v);
    if (buf_.size() >= flushMark) onFull();
    return *this;
  }
  RWvostream& counted(std::uint8_t tag, const void* data, std::size_t count, std::size_t bytes);
  RWvostream& allocFailed();
};

// ---- Reading value tokens ----------------------------------------------------------------------
// A virtual input stream over encoded tokens in base[pos, end). Reads check the tag and every
// length against `end`; the first failure is sticky and every later read yields zero or empty.
class TokenIn : public RWvistream {
 public:
  TokenIn(const unsigned char* base, std::size_t pos, std::size_t end)
      : base_(base), pos_(pos), end_(end) {}

  RWvistream& getI8(std::int8_t& v) final;
  RWvistream& getU8(std::uint8_t& v) final;
  RWvistream& getI16(std::int16_t& v) final;
  RWvistream& getU16(std::uint16_t& v) final;
  RWvistream& getI32(std::int32_t& v) final;
  RWvistream& getU32(std::uint32_t& v) final;
  RWvistream& getI64(std::int64_t& v) final;
  RWvistream& getU64(std::uint64_t& v) final;
  RWvistream& getBool(bool& v) final;
  RWvistream& getF64(double& v) final;
  RWvistream& getBytes(std::string& out, std::size_t maxLen = SIZE_MAX) final;
  RWvistream& getBytesExact(void* out, std::size_t n) final;
  RWvistream& getString(std::string& out, std::size_t maxLen = SIZE_MAX) final;
  RWvistream& getWString(std::u16string& out, std::size_t maxLen = SIZE_MAX) final;
  std::size_t remainingHint() const final { return good() && end_ > pos_ ? end_ - pos_ : 0; }

  // A counted token with `tag` at the read position: its count (units) and data, checked
  // against end and maxUnits; the read position moves past it. Null on failure (reported).
  const unsigned char* takeCounted(std::uint8_t tag, std::size_t unitSize, std::size_t maxUnits,
                                   std::size_t* count);

  // Reports a failure found at logical offset `at`; the default marks the stream failed.
  virtual void fail(const std::string& why, std::size_t at);

  const unsigned char* base_;
  std::size_t pos_;
  std::size_t end_;

 protected:
  // The value bytes of a fixed-width token with `tag`, or null (reported) when the next item is
  // something else or the section ends.
  const unsigned char* take(std::uint8_t tag, std::size_t width) {
    if (!good()) return nullptr;
    if (pos_ < end_ && base_[pos_] == tag && end_ - pos_ > width) {
      const unsigned char* p = base_ + pos_ + 1;
      pos_ += 1 + width;
      return p;
    }
    mismatch(tag);
    return nullptr;
  }
  // Reports that a token with `expected` tag is not what comes next.
  virtual void mismatch(std::uint8_t expected);

 private:
  // An integer token of `tag` and T's width into `v`, 0 when it is not there (reported).
  template <class T>
  RWvistream& getFixed(std::uint8_t tag, T& v) {
    const unsigned char* p = take(tag, sizeof(T));
    if (!p) {
      v = 0;
      return *this;
    }
    if constexpr (sizeof(T) == 1) {
      v = static_cast<T>(p[0]);
    } else if constexpr (sizeof(T) == 2) {
      v = static_cast<T>(Load16(p));
    } else if constexpr (sizeof(T) == 4) {
      v = static_cast<T>(Load32(p));
    } else {
      v = static_cast<T>(Load64(p));
    }
    return *this;
  }
};

// The size of the well-formed item at base[pos, end), or 0 when it is not well formed (unknown
// tag, a count or length beyond `end`, a bool byte other than 0 or 1). Frames are measured by
// their length fields, not walked.
std::size_t ItemSize(const unsigned char* base, std::size_t pos, std::size_t end);

// Checks that base[pos, end) is a sequence of well-formed items, walking into every frame.
// On success stores in *depth the deepest frame nesting found (0 for values only); on failure
// stores the offset of the bad item in *badAt and returns false.
bool ValidateItems(const unsigned char* base, std::size_t pos, std::size_t end, unsigned* depth,
                   std::size_t* badAt);

}  // namespace detail
}  // namespace idx

#endif  // PLATFORM_IDX_SRC_IDXTOKENS_H
