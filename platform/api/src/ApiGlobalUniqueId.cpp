/*
 * Makes random identifiers, converts them to and from 36-character text, and streams them as one
 * raw block. Generation draws two 64-bit words from a single process-wide engine. Parsing and
 * stream reading both fill a local array first, so a half-read value never reaches the caller's
 * identifier.
 */
#include <modeldb/platform/api/ApiGlobalUniqueId.h>

#include <mutex>
#include <ostream>
#include <random>

#include <modeldb/platform/rw/vstream.h>

namespace {

std::uint64_t randomWord() {
  // One generator for the process, seeded once from the system's entropy source.
  static std::mutex mu;
  static std::mt19937_64 gen = [] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }();
  // Each draw changes the engine's state, so concurrent callers must take turns.
  std::lock_guard<std::mutex> lock(mu);
  return gen();
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

ApiGlobalUniqueId ApiGlobalUniqueId::generate() {
  ApiGlobalUniqueId id;
  std::uint64_t a = randomWord();
  std::uint64_t b = randomWord();
  for (std::size_t i = 0; i < 8; ++i) {
    // Shifting takes the low byte first, whatever the machine's byte order.
    id.bytes_[i] = static_cast<std::uint8_t>(a >> (8 * i));
    id.bytes_[8 + i] = static_cast<std::uint8_t>(b >> (8 * i));
  }
  // Version 4 (random) and the standard variant: the id is never all zero.
  id.bytes_[6] = static_cast<std::uint8_t>((id.bytes_[6] & 0x0F) | 0x40);
  // Forces the top two bits to 10: 0xFF becomes 0xBF, 0x00 becomes 0x80.
  id.bytes_[8] = static_cast<std::uint8_t>((id.bytes_[8] & 0x3F) | 0x80);
  return id;
}

ApiGlobalUniqueId ApiGlobalUniqueId::fromBytes(const Bytes& b) {
  ApiGlobalUniqueId id;
  id.bytes_ = b;
  return id;
}

bool ApiGlobalUniqueId::fromString(const std::string& text, ApiGlobalUniqueId& out) {
  // 32 digits plus 4 dashes; this length keeps nibble / 2 within the 16 bytes.
  if (text.size() != 36) return false;
  Bytes b{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return false;
      continue;
    }
    int v = hexValue(text[i]);
    if (v < 0) return false;
    // The first digit of a pair fills the high half: "3f" gives 0x30, then 0x3F.
    b[nibble / 2] = static_cast<std::uint8_t>(b[nibble / 2] | (nibble % 2 ? v : v << 4));
    ++nibble;
  }
  out.bytes_ = b;
  return true;
}

std::string ApiGlobalUniqueId::toString() const {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < kSize; ++i) {
    // Counted in bytes, two digits each, so the dashes land at text positions 8, 13, 18 and 23,
    // where fromString expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[bytes_[i] >> 4];
    s += kHex[bytes_[i] & 0x0F];
  }
  return s;
}

RWvostream& operator<<(RWvostream& os, const ApiGlobalUniqueId& id) {
  return os.putBytes(id.bytes().data(), ApiGlobalUniqueId::kSize);
}

RWvistream& operator>>(RWvistream& is, ApiGlobalUniqueId& id) {
  ApiGlobalUniqueId::Bytes b{};
  is.getBytesExact(b.data(), b.size());
  id = is.good() ? ApiGlobalUniqueId::fromBytes(b) : ApiGlobalUniqueId();
  return is;
}

std::ostream& operator<<(std::ostream& os, const ApiGlobalUniqueId& id) {
  return os << id.toString();
}
