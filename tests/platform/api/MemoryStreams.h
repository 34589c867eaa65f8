// In-memory binary streams for the core API tests: what a Sink collects, a Source reads back,
// and a test can edit the bytes in between to play a hostile file.
#ifndef TESTS_PLATFORM_API_MEMORYSTREAMS_H
#define TESTS_PLATFORM_API_MEMORYSTREAMS_H

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>

#include <modeldb/platform/rw/bstream.h>

namespace apitest {

struct Sink {
  std::stringbuf buf;
  RWbostream os{&buf};
  std::string bytes() const { return buf.str(); }
};

struct Source {
  explicit Source(std::string bytes) : buf(std::move(bytes)) {}
  std::stringbuf buf;
  RWbistream is{&buf};
};

// The little-endian bytes of one u32, as the streams store it.
inline std::string U32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

}  // namespace apitest

#endif  // TESTS_PLATFORM_API_MEMORYSTREAMS_H
