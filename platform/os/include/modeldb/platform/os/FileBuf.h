// os::FileBuf: a std::basic_filebuf<char> whose bytes all move through os::File, so every read,
// write, flush and close can be failed on demand (os/Fault.h). Always byte mode.
//
// It never opens the base class's own file: use its own open/close/is_open (or openFileBuf /
// closeFileBuf below, which pick the right ones for any basic_filebuf). An I/O error is sticky
// until the next open: sync() then answers -1 and close() null, so lost bytes never pass for a
// clean write.
#ifndef PLATFORM_OS_FILEBUF_H
#define PLATFORM_OS_FILEBUF_H

#include <cstdint>
#include <fstream>
#include <ios>
#include <memory>
#include <string>

namespace os {

class File;

class FileBuf : public std::basic_filebuf<char> {
 public:
  using int_type = std::basic_filebuf<char>::int_type;
  using pos_type = std::basic_filebuf<char>::pos_type;
  using off_type = std::basic_filebuf<char>::off_type;
  using traits_type = std::basic_filebuf<char>::traits_type;

  FileBuf();
  // Closes the file if open, ignoring failures.
  ~FileBuf() override;
  FileBuf(const FileBuf&) = delete;
  FileBuf& operator=(const FileBuf&) = delete;

  // Opens `path` with a std::fstream mode: in, out, out|trunc, app, out|app, in|out,
  // in|out|trunc, in|app, in|out|app, each optionally with binary and ate. Returns this, or null
  // when already open, for another mode combination, or when the file cannot be opened (see
  // errorText()).
  FileBuf* open(const std::string& path, std::ios_base::openmode mode);
  FileBuf* open(const char* path, std::ios_base::openmode mode);
  // Opens a new file at `path` for writing (out | binary), failing when anything, even a link,
  // is there already (File::kCreateNew), so that no other writer shares it. Returns as open.
  FileBuf* openNew(const std::string& path);
  // Flushes and closes. Returns this, or null when not open or when any I/O error happened since
  // open (including this flush and close). The caller's block from setbuf is let go; the next
  // open uses the default buffering again.
  FileBuf* close();
  bool is_open() const;

  // Flushes and hands the file's data to durable storage. false when not open or on failure.
  bool syncToDisk();
  // Bytes handed to the file since the last open, by this buffer's own handle.
  std::uint64_t bytesWritten() const { return bytesWritten_; }
  // The open file's size as its own handle sees it (pending output not counted); -1 when not
  // open or on failure.
  std::int64_t fileSize();
  // Whether a read, write, flush, sync or close failed since the last open; errorText() is the
  // first failure's context.
  bool hadError() const { return hadError_; }
  const std::string& errorText() const { return errorText_; }

  static constexpr std::streamsize kDefaultBufferSize = 8192;

 protected:
  int_type underflow() override;
  int_type overflow(int_type c = traits_type::eof()) override;
  int_type pbackfail(int_type c = traits_type::eof()) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  std::streamsize showmanyc() override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;
  pos_type seekpos(pos_type pos,
                   std::ios_base::openmode which = std::ios_base::in | std::ios_base::out) override;
  // Installs the caller's block [s, s+n) as the buffer (the caller keeps owning it and keeps it
  // alive until close); (null, 0) makes the buffer unbuffered; (null, n) an own buffer of n
  // bytes. Pending output is flushed first. Returns null when not open or when that flush fails.
  std::basic_streambuf<char>* setbuf(char* s, std::streamsize n) override;
  void imbue(const std::locale& loc) override;

 private:
  enum class State { idle, reading, writing };

  bool canRead() const { return (mode_ & std::ios_base::in) != 0; }
  bool canWrite() const { return (mode_ & (std::ios_base::out | std::ios_base::app)) != 0; }
  char* buffer();  // the current buffer, allocating the own one on first use; null unbuffered
  std::streamsize bufferSize() const { return bufSize_; }
  bool drainOutput();   // writes the put area to the file
  bool leaveReading();  // gives back read-ahead so the file offset is the logical position
  bool leaveWriting();  // drains and drops the put area
  long long logicalPos() const;
  bool fileWrite(const char* p, std::streamsize n);
  bool recordError(const std::string& text);
  void resetBuffers();
  FileBuf* openAs(const std::string& path, std::ios_base::openmode mode, int fileMode);

  std::unique_ptr<File> file_;
  std::ios_base::openmode mode_ = std::ios_base::openmode();
  State state_ = State::idle;
  long long filePos_ = 0;  // where the File's own offset is
  std::unique_ptr<char[]> own_;
  char* userBlock_ = nullptr;  // caller's block from setbuf; not owned
  std::streamsize bufSize_ = kDefaultBufferSize;
  bool unbuffered_ = false;
  char oneChar_ = 0;  // the read-ahead of an unbuffered reader
  bool hadError_ = false;
  std::string errorText_;
  std::uint64_t bytesWritten_ = 0;
};

// Opens `buf` on `path`: through os::FileBuf::open when `buf` is an os::FileBuf, else through
// the standard open (no fault injection then). true when open afterwards.
bool openFileBuf(std::basic_filebuf<char>& buf, const std::string& path,
                 std::ios_base::openmode mode);
// Closes `buf` the same way; true when it closed without error.
bool closeFileBuf(std::basic_filebuf<char>& buf);
// Whether `buf` is open, asked the same way.
bool isFileBufOpen(const std::basic_filebuf<char>& buf);

}  // namespace os

#endif  // PLATFORM_OS_FILEBUF_H
