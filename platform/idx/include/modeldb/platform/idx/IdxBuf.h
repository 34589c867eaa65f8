// IdxBuf: a growable in-memory stream buffer. It holds the content of memory documents and of
// internal databases, and is the usual target of IdxOFile and source of IdxIFile.
//
// The content is every byte written so far (up to the furthest put position reached). Reading
// and writing keep separate positions, as with a string buffer opened for both: what is
// written becomes readable at once. Copies are deep; equality compares content only.
#ifndef PLATFORM_IDX_IDXBUF_H
#define PLATFORM_IDX_IDXBUF_H

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

class IdxBuf : public std::basic_streambuf<char> {
 public:
  // An empty buffer with room for `initialCapacity` bytes before it first grows.
  explicit IdxBuf(std::size_t initialCapacity = 64);
  IdxBuf(const IdxBuf& other);
  IdxBuf& operator=(const IdxBuf& other);
  IdxBuf(IdxBuf&& other) noexcept;
  IdxBuf& operator=(IdxBuf&& other) noexcept;
  ~IdxBuf() override;

  // Positions reading at the start of the whole content; the put position is unchanged.
  // Returns this buffer.
  std::basic_streambuf<char>* resetAsInputStreamBuf();
  // Discards the content; writing starts at the beginning. Returns this buffer.
  std::basic_streambuf<char>* resetAsOutputStreamBuf();
  // Discards the content and resets both positions (the storage is kept for reuse).
  void clear();

  // Replaces the content with bytes[0, n); reading and writing then start at the beginning
  // (so a write overwrites; seekoff(0, end, out) appends instead).
  void assign(const void* bytes, std::size_t n);
  void assign(const std::string& bytes) { assign(bytes.data(), bytes.size()); }

  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // The content, valid until the next write or reset. May be null when size() is 0.
  const char* data() const { return storage_.data(); }
  std::string str() const { return std::string(storage_.data(), size()); }

  // Current read and write offsets from the start of the content.
  std::size_t inputPosition() const { return static_cast<std::size_t>(gptr() - eback()); }
  std::size_t outputPosition() const { return static_cast<std::size_t>(pptr() - pbase()); }

  friend bool operator==(const IdxBuf& a, const IdxBuf& b);
  friend bool operator!=(const IdxBuf& a, const IdxBuf& b) { return !(a == b); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int_type underflow() override;
  std::streamsize showmanyc() override;
  // Both sides seek within [0, size()]; a seek of both sides relative to `cur` fails, as the
  // two positions may differ.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;
  pos_type seekpos(pos_type pos,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;

 private:
  // Makes room for `extra` more bytes after the put position; false if that cannot be had.
  bool reserveForPut(std::size_t extra);
  // Records the put position in the content length before the areas move.
  void noteWritten();
  void setAreas(std::size_t getPos, std::size_t putPos);

  std::vector<char> storage_;  // its size is the capacity; [0, length_) is content
  std::size_t length_ = 0;     // content length as of the last noteWritten()
};

#endif  // PLATFORM_IDX_IDXBUF_H
