// ApiGlobalUniqueId: a 16-byte identifier that survives copying a node between databases.
// All zero bytes is the null identifier.
//
// Stored form: the 16 bytes as one raw byte block (putBytes).
#ifndef PLATFORM_API_APIGLOBALUNIQUEID_H
#define PLATFORM_API_APIGLOBALUNIQUEID_H

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

class RWvostream;
class RWvistream;

class ApiGlobalUniqueId {
 public:
  static constexpr std::size_t kSize = 16;
  using Bytes = std::array<std::uint8_t, kSize>;

  // The null identifier.
  ApiGlobalUniqueId() : bytes_{} {}

  // A fresh random identifier (version-4 layout), never null. Safe to call from several
  // threads at once.
  static ApiGlobalUniqueId generate();
  static ApiGlobalUniqueId fromBytes(const Bytes& b);
  // Parses the 8-4-4-4-12 hexadecimal form (either letter case). False, and `out` untouched,
  // for any other text.
  static bool fromString(const std::string& text, ApiGlobalUniqueId& out);

  const Bytes& bytes() const { return bytes_; }
  // Inline, as firstWord: both run on every identifier-map operation.
  bool isNull() const {
    std::uint8_t any = 0;
    for (std::uint8_t b : bytes_) any |= b;
    return any == 0;
  }
  // The 8-4-4-4-12 lower-case hexadecimal form of the bytes in order.
  std::string toString() const;
  // Bytes 0..3 read as a little-endian 32-bit word; the identifier's hash.
  std::uint32_t firstWord() const {
    return static_cast<std::uint32_t>(bytes_[0]) | static_cast<std::uint32_t>(bytes_[1]) << 8 |
           static_cast<std::uint32_t>(bytes_[2]) << 16 |
           static_cast<std::uint32_t>(bytes_[3]) << 24;
  }
  unsigned int hash() const { return firstWord(); }

  friend bool operator==(const ApiGlobalUniqueId& a, const ApiGlobalUniqueId& b) {
    return a.bytes_ == b.bytes_;
  }
  friend bool operator!=(const ApiGlobalUniqueId& a, const ApiGlobalUniqueId& b) {
    return a.bytes_ != b.bytes_;
  }
  // Byte-wise lexicographic order.
  friend bool operator<(const ApiGlobalUniqueId& a, const ApiGlobalUniqueId& b) {
    return a.bytes_ < b.bytes_;
  }

 private:
  Bytes bytes_;
};

RWvostream& operator<<(RWvostream& os, const ApiGlobalUniqueId& id);
// Requires a stored block of exactly 16 bytes; on any other block, or a failed stream, the
// identifier becomes null and the stream is failed.
RWvistream& operator>>(RWvistream& is, ApiGlobalUniqueId& id);
std::ostream& operator<<(std::ostream& os, const ApiGlobalUniqueId& id);

#endif  // PLATFORM_API_APIGLOBALUNIQUEID_H
