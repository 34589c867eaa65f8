// Helpers for the rw tests: in-memory streams, byte strings written as hex, and a probe that
// records the largest single heap allocation made while it is alive.
#ifndef TESTS_PLATFORM_RW_RW_TEST_UTIL_H
#define TESTS_PLATFORM_RW_RW_TEST_UTIL_H

#include <cstddef>
#include <sstream>
#include <streambuf>
#include <string>

#include <modeldb/platform/rw/bstream.h>

namespace rwtest {

// "3a 02 00" -> the three bytes.
std::string bytes(const std::string& hex);
// The bytes as lower-case hex pairs separated by spaces.
std::string hex(const std::string& raw);

// A binary output stream into a string.
class MemWriter {
 public:
  MemWriter() : buf_(std::ios::out | std::ios::binary), os_(&buf_) {}
  RWbostream& os() { return os_; }
  std::string str() const { return buf_.str(); }

 private:
  std::stringbuf buf_;
  RWbostream os_;
};

// A binary input stream over a copy of `data`; seekable, so remainingHint() is exact.
class MemReader {
 public:
  explicit MemReader(const std::string& data)
      : buf_(data, std::ios::in | std::ios::binary), is_(&buf_) {}
  RWbistream& is() { return is_; }

 private:
  std::stringbuf buf_;
  RWbistream is_;
};

// A read-only buffer that cannot seek (like a pipe): remainingHint() is unknown.
class PipeBuf : public std::streambuf {
 public:
  explicit PipeBuf(const std::string& data) : data_(data) {
    char* b = &data_[0];
    setg(b, b, b + data_.size());
  }

 private:
  std::string data_;
};

// Records the largest allocation made through operator new while alive (one at a time).
class AllocProbe {
 public:
  AllocProbe();
  ~AllocProbe();
  std::size_t largest() const;
};

}  // namespace rwtest

#endif  // TESTS_PLATFORM_RW_RW_TEST_UTIL_H
