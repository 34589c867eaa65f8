// os::FileBuf: one buffer that serves either reading or writing at a time, like a file stream
// buffer, with the file offset tracked so that switching direction and seeking stay exact.
#include "modeldb/platform/os/FileBuf.h"

#include <climits>
#include <cstring>

#include "OsInternal.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/os/Fs.h"

namespace os {

namespace {

// Moves bytes between a stream and a File through one buffer that is idle, reading or writing.
// filePos_ is where the File's own offset stands, and logicalPos() corrects it by the unread or
// pending bytes to give the position the stream sees. Each switch of direction passes through
// leaveWriting() or leaveReading(), which drain output or seek back over read-ahead before the
// buffer is reused. Failures met in reading, writing and flushing go to recordError(), and the
// flag stays set until the next open, so sync() and close() report them even when later calls
// succeed.
const FileBuf::pos_type kBadPos = FileBuf::pos_type(FileBuf::off_type(-1));

// Buffers larger than this could not be walked with the int-based gbump/pbump.
constexpr std::streamsize kMaxBuffer = INT_MAX;

bool modeToFile(std::ios_base::openmode mode, File::Mode* out) {
  using std::ios_base;
  // Binary changes nothing in byte mode and openAs handles ate, so neither takes part in the
  // match. The rest must match exactly: in with trunc, for one, is refused.
  const ios_base::openmode m = mode & ~(ios_base::binary | ios_base::ate);
  if (m == ios_base::in)
    *out = File::kRead;
  else if (m == ios_base::out || m == (ios_base::out | ios_base::trunc))
    *out = File::kWriteTruncate;
  else if (m == ios_base::app || m == (ios_base::out | ios_base::app))
    *out = File::kAppend;
  else if (m == (ios_base::in | ios_base::out))
    *out = File::kReadWrite;
  else if (m == (ios_base::in | ios_base::out | ios_base::trunc))
    *out = File::kReadWriteTruncate;
  else if (m == (ios_base::in | ios_base::app) ||
           m == (ios_base::in | ios_base::out | ios_base::app))
    *out = File::kAppend;
  else
    return false;
  return true;
}

}  // namespace

FileBuf::FileBuf() = default;

FileBuf::~FileBuf() {
  // The result of close() is lost here; a caller who must know that the last bytes were written
  // has to call close() first.
  if (file_) close();
}

FileBuf* FileBuf::open(const char* path, std::ios_base::openmode mode) {
  return open(std::string(path ? path : ""), mode);
}

FileBuf* FileBuf::open(const std::string& path, std::ios_base::openmode mode) {
  // An open buffer is left as it is, error state included.
  if (file_) return nullptr;
  File::Mode fm;
  if (!modeToFile(mode, &fm)) {
    hadError_ = false;
    errorText_.clear();
    recordError("open '" + path + "': unsupported open mode");
    return nullptr;
  }
  return openAs(path, mode, fm);
}

// Goes past modeToFile because no openmode handled there maps to kCreateNew.
FileBuf* FileBuf::openNew(const std::string& path) {
  if (file_) return nullptr;
  return openAs(path, std::ios_base::out | std::ios_base::binary, File::kCreateNew);
}

FileBuf* FileBuf::openAs(const std::string& path, std::ios_base::openmode mode, int fileMode) {
  hadError_ = false;
  errorText_.clear();
  bytesWritten_ = 0;
  std::string err;
  file_ = File::open(path, static_cast<File::Mode>(fileMode), &err);
  if (!file_) {
    recordError(err);
    return nullptr;
  }
  mode_ = mode;
  state_ = State::idle;
  filePos_ = 0;
  // Unlike append, ate moves to the end just once; later seeks and writes may go anywhere. If the
  // move fails, the file is closed again so that is_open() stays false.
  if (mode & std::ios_base::ate) {
    const std::int64_t size = file_->size(&err);
    if (size < 0 || !file_->seek(size, &err)) {
      recordError(err);
      file_->close();
      file_.reset();
      return nullptr;
    }
    filePos_ = size;
  }
  return this;
}

std::int64_t FileBuf::fileSize() {
  if (!file_) return -1;
  std::string err;
  const std::int64_t n = file_->size(&err);
  if (n < 0) recordError(err);
  return n;
}

FileBuf* FileBuf::close() {
  if (!file_) return nullptr;
  // Must come before the areas are cleared, since sync() drains what is still pending between
  // pbase() and pptr().
  bool ok = canWrite() ? sync() == 0 : !hadError_;
  setg(nullptr, nullptr, nullptr);
  setp(nullptr, nullptr);
  state_ = State::idle;
  std::string err;
  if (!file_->close(&err)) ok = recordError(err);
  file_.reset();
  mode_ = std::ios_base::openmode();
  resetBuffers();
  // An error recorded at any time since open makes this null, though the file is closed either
  // way. The error text is kept for the caller.
  return ok && !hadError_ ? this : nullptr;
}

bool FileBuf::is_open() const { return file_ != nullptr; }

bool FileBuf::syncToDisk() {
  if (!file_) return false;
  // An earlier recorded error also stops here, before the file is asked to sync.
  if (sync() != 0) return false;
  std::string err;
  if (!file_->sync(&err)) return recordError(err);
  return true;
}

void FileBuf::resetBuffers() {
  userBlock_ = nullptr;
  own_.reset();
  bufSize_ = kDefaultBufferSize;
  unbuffered_ = false;
}

// Keeps the first error, as later ones are often its consequences. Returns false so that callers
// can fail in one statement.
bool FileBuf::recordError(const std::string& text) {
  if (!hadError_) {
    hadError_ = true;
    errorText_ = text.empty() ? std::string("I/O error") : text;
  }
  return false;
}

// Null means unbuffered. A caller's block takes precedence, and an own buffer is allocated on
// first use.
char* FileBuf::buffer() {
  if (unbuffered_) return nullptr;
  if (userBlock_) return userBlock_;
  if (!own_) own_.reset(new char[static_cast<std::size_t>(bufSize_)]);
  return own_.get();
}

// With filePos_ at 4096 and 1000 bytes unread the stream stands at 3096; with filePos_ at 100 and
// 20 bytes pending it stands at 120.
long long FileBuf::logicalPos() const {
  switch (state_) {
    case State::reading: return filePos_ - static_cast<long long>(egptr() - gptr());
    case State::writing: return filePos_ + static_cast<long long>(pptr() - pbase());
    case State::idle: break;
  }
  return filePos_;
}

bool FileBuf::fileWrite(const char* p, std::streamsize n) {
  std::string err;
  if (!file_->write(p, static_cast<std::size_t>(n), &err)) return recordError(err);
  bytesWritten_ += static_cast<std::uint64_t>(n);
  // Appended bytes land at the end of the file wherever the offset was, so the new position is
  // taken from the size instead of being added up.
  if (mode_ & std::ios_base::app) {
    const std::int64_t size = file_->size(&err);
    if (size < 0) return recordError(err);
    filePos_ = size;
  } else {
    filePos_ += n;
  }
  return true;
}

bool FileBuf::drainOutput() {
  if (state_ != State::writing) return true;
  char* base = pbase();
  const std::streamsize n = pptr() - base;
  // Emptied before the write, so bytes of a failed write are dropped and not sent again by the
  // next drain.
  setp(base, epptr());
  if (n == 0) return true;
  return fileWrite(base, n);
}

bool FileBuf::leaveWriting() {
  if (state_ != State::writing) return true;
  const bool ok = drainOutput();
  setp(nullptr, nullptr);
  state_ = State::idle;
  return ok;
}

bool FileBuf::leaveReading() {
  if (state_ != State::reading) return true;
  const long long unread = static_cast<long long>(egptr() - gptr());
  setg(nullptr, nullptr, nullptr);
  state_ = State::idle;
  if (unread > 0) {
    std::string err;
    // The file offset is past the read-ahead: at 100 with 30 bytes unread, the next write belongs
    // at 70.
    if (!file_->seek(filePos_ - unread, &err)) return recordError(err);
    filePos_ -= unread;
  }
  return true;
}

FileBuf::int_type FileBuf::underflow() {
  if (!file_ || !canRead()) return traits_type::eof();
  if (state_ == State::reading && gptr() < egptr()) return traits_type::to_int_type(*gptr());
  // Reading fills the same memory that holds pending output, so that has to be written first.
  if (!leaveWriting()) return traits_type::eof();
  char* b = buffer();
  std::streamsize size = bufSize_;
  if (!b) {
    b = &oneChar_;
    size = 1;
  }
  std::size_t got = 0;
  std::string err;
  if (!file_->read(b, static_cast<std::size_t>(size), &got, &err)) {
    recordError(err);
    setg(nullptr, nullptr, nullptr);
    state_ = State::idle;
    return traits_type::eof();
  }
  filePos_ += static_cast<long long>(got);
  state_ = State::reading;
  setg(b, b, b + got);
  // The get area is left empty, so the next call reads the file again and can pick up data added
  // since.
  if (got == 0) return traits_type::eof();
  return traits_type::to_int_type(*gptr());
}

FileBuf::int_type FileBuf::overflow(int_type c) {
  if (!file_ || !canWrite()) return traits_type::eof();
  if (state_ == State::reading && !leaveReading()) return traits_type::eof();
  if (state_ == State::idle) {
    char* b = buffer();
    if (b)
      setp(b, b + bufSize_);
    else
      setp(nullptr, nullptr);
    state_ = State::writing;
  }
  // An eof argument stores nothing: it drains, and on a fresh switch just sets up the put area,
  // which xsputn relies on.
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return drainOutput() ? traits_type::not_eof(c) : traits_type::eof();
  }
  const char ch = traits_type::to_char_type(c);
  // No put area while writing means unbuffered, so the byte goes straight to the file.
  if (!pbase()) return fileWrite(&ch, 1) ? c : traits_type::eof();
  if (pptr() == epptr() && !drainOutput()) return traits_type::eof();
  *pptr() = ch;
  pbump(1);
  return c;
}

FileBuf::int_type FileBuf::pbackfail(int_type c) {
  // Putting back reaches only as far as the bytes still in the buffer.
  if (!file_ || state_ != State::reading || gptr() == eback()) return traits_type::eof();
  gbump(-1);
  if (!traits_type::eq_int_type(c, traits_type::eof())) *gptr() = traits_type::to_char_type(c);
  return traits_type::not_eof(c);
}

std::streamsize FileBuf::xsputn(const char* s, std::streamsize n) {
  if (n <= 0 || !file_ || !canWrite()) return 0;
  if (state_ != State::writing) {
    // Sets up the put area (and leaves reading) without writing anything.
    if (traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof())) return 0;
  }
  if (!pbase()) return fileWrite(s, n) ? n : 0;
  const std::streamsize room = epptr() - pptr();
  if (n <= room) {
    std::memcpy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  if (!drainOutput()) return 0;
  // With a buffer of 8 and 5 bytes pending, 6 more exceed the room of 3: the 5 are written and the
  // 6 are buffered. A block of 8 or more would go straight to the file.
  if (n >= bufSize_) return fileWrite(s, n) ? n : 0;
  std::memcpy(pptr(), s, static_cast<std::size_t>(n));
  pbump(static_cast<int>(n));
  return n;
}

std::streamsize FileBuf::xsgetn(char* s, std::streamsize n) {
  if (n <= 0 || !file_ || !canRead()) return 0;
  if (!leaveWriting()) return 0;
  std::streamsize done = 0;
  if (state_ == State::reading) {
    std::streamsize k = egptr() - gptr();
    if (k > n) k = n;
    if (k > 0) {
      std::memcpy(s, gptr(), static_cast<std::size_t>(k));
      gbump(static_cast<int>(k));
      done = k;
    }
  }
  if (done == n) return done;
  // The get area is used up by now, so advancing filePos_ alone keeps logicalPos() exact. With a
  // buffer of 8 and 3 bytes left, a request for 20 copies 3 and reads 17 directly.
  if (unbuffered_ || n - done >= bufSize_) {
    // Large reads go straight to the caller's memory.
    std::size_t got = 0;
    std::string err;
    if (!file_->read(s + done, static_cast<std::size_t>(n - done), &got, &err)) {
      recordError(err);
      return done;
    }
    filePos_ += static_cast<long long>(got);
    return done + static_cast<std::streamsize>(got);
  }
  while (done < n) {
    // Refills the buffer without consuming from it; at the end of the file or on an error the
    // bytes gathered so far are returned.
    if (traits_type::eq_int_type(underflow(), traits_type::eof())) break;
    std::streamsize k = egptr() - gptr();
    if (k > n - done) k = n - done;
    std::memcpy(s + done, gptr(), static_cast<std::size_t>(k));
    gbump(static_cast<int>(k));
    done += k;
  }
  return done;
}

std::streamsize FileBuf::showmanyc() {
  if (!file_ || !canRead()) return -1;
  std::string err;
  const std::int64_t size = file_->size(&err);
  if (size < 0) return -1;
  // Counted from the logical position, so read-ahead still in the buffer is included.
  const long long left = size - logicalPos();
  return left > 0 ? static_cast<std::streamsize>(left) : -1;
}

int FileBuf::sync() {
  if (!file_) return 0;
  if (canWrite()) {
    if (!internal::allowed(fault::Op::flush)) {
      recordError("flush '" + file_->path() + "': " + internal::kInjected);
      if (state_ == State::writing) setp(pbase(), epptr());  // the pending bytes are lost
      return -1;
    }
    if (!drainOutput()) return -1;
  }
  // Reports earlier failures too, even if this drain succeeded.
  return hadError_ ? -1 : 0;
}

FileBuf::pos_type FileBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                   std::ios_base::openmode) {
  if (!file_) return kBadPos;
  // Merely asking for the position neither flushes output nor drops read-ahead.
  if (dir == std::ios_base::cur && off == 0) return pos_type(off_type(logicalPos()));
  // Pending bytes belong at the old offset, and they must reach the file before its size is taken
  // for a seek from the end.
  if (!leaveWriting()) return kBadPos;
  long long base = 0;
  if (dir == std::ios_base::cur) {
    base = logicalPos();
  } else if (dir == std::ios_base::end) {
    std::string err;
    const std::int64_t size = file_->size(&err);
    if (size < 0) return kBadPos;
    base = size;
  } else if (dir != std::ios_base::beg) {
    return kBadPos;
  }
  const long long delta = static_cast<long long>(off);
  // Tested before adding, as signed overflow is undefined. Base 10 with offset -20 gives -10 and
  // is refused, with the read-ahead still intact.
  if ((delta > 0 && base > LLONG_MAX - delta) || base + delta < 0) return kBadPos;
  const long long target = base + delta;
  setg(nullptr, nullptr, nullptr);
  state_ = State::idle;
  std::string err;
  // The read-ahead is dropped: the file offset moves straight to the target.
  if (!file_->seek(target, &err)) return kBadPos;
  filePos_ = target;
  return pos_type(off_type(target));
}

FileBuf::pos_type FileBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
  // An invalid position of -1 is refused by the negative target check in seekoff.
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

std::basic_streambuf<char>* FileBuf::setbuf(char* s, std::streamsize n) {
  if (!file_) return nullptr;
  // Both areas may point into the buffer released below, so they are given up first.
  if (!leaveWriting() || !leaveReading()) return nullptr;
  own_.reset();
  userBlock_ = nullptr;
  if (n <= 0) {
    unbuffered_ = true;
    bufSize_ = kDefaultBufferSize;
    return this;
  }
  unbuffered_ = false;
  bufSize_ = n > kMaxBuffer ? kMaxBuffer : n;
  userBlock_ = s;  // null: an own buffer of n bytes on first use
  return this;
}

void FileBuf::imbue(const std::locale&) {
  // Byte mode: no conversion ever applies, whatever the locale.
}

bool openFileBuf(std::basic_filebuf<char>& buf, const std::string& path,
                 std::ios_base::openmode mode) {
  // The open of basic_filebuf is not virtual: called through the base reference, it would bypass
  // FileBuf and open the standard buffer's own file. The close and is_open helpers below dispatch
  // for the same reason.
  if (FileBuf* own = dynamic_cast<FileBuf*>(&buf)) return own->open(path, mode) != nullptr;
  return buf.open(toNativePath(path), mode) != nullptr;
}

bool closeFileBuf(std::basic_filebuf<char>& buf) {
  if (FileBuf* own = dynamic_cast<FileBuf*>(&buf)) return own->close() != nullptr;
  return buf.close() != nullptr;
}

bool isFileBufOpen(const std::basic_filebuf<char>& buf) {
  if (const FileBuf* own = dynamic_cast<const FileBuf*>(&buf)) return own->is_open();
  return buf.is_open();
}

}  // namespace os
