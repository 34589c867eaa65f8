// os::File on POSIX: file descriptors, with partial transfers and EINTR retried.
#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "OsInternal.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/os/Fs.h"

#ifndef O_CLOEXEC
// Where the platform lacks this flag, OR-ing in 0 changes nothing, and descriptors then stay open
// across exec.
#define O_CLOEXEC 0
#endif

namespace os {

using internal::fail;
using internal::systemReason;

namespace {

// One read or write call moves at most this much, which every platform accepts.
constexpr std::size_t kMaxChunk = std::size_t(1) << 30;

}  // namespace

// Returns a File owning a blocking descriptor on a regular file, or null with the reason given
// through err. Until the File exists the descriptor is a plain local, so every failure path after
// ::open must close it.
std::unique_ptr<File> File::open(const std::string& path, Mode mode, std::string* err) {
  if (!internal::allowed(fault::Op::open)) {
    fail(err, "open", path, internal::kInjected);
    return nullptr;
  }
  // Non-blocking until the type is known: opening a FIFO would otherwise wait for a peer.
  int flags = O_CLOEXEC | O_NONBLOCK;
  // kRead and kReadWrite carry no O_CREAT, so a missing file is an error. kAppend keeps existing
  // contents; kCreateNew fails if anything is at the path, even a dangling link.
  switch (mode) {
    case kRead: flags |= O_RDONLY; break;
    case kWriteTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case kReadWrite: flags |= O_RDWR; break;
    case kReadWriteTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case kAppend: flags |= O_RDWR | O_CREAT | O_APPEND; break;
    case kCreateNew: flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW; break;
    default:
      setLastError(kErrorInvalidParameter);
      fail(err, "open", path, "invalid mode");
      return nullptr;
  }
  const std::string native = toNativePath(path);
  // Comes ahead of ::open because O_CREAT and O_TRUNC change the disk within that call.
  if (mode != kRead) internal::durability::before(native);
  int fd;
  do {
    fd = ::open(native.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int e = errno;
    internal::failErrno();
    struct stat st;
    // A FIFO without a reader, or a device without its driver, fails before its type is seen.
    if ((e == ENXIO || e == ENODEV) && ::stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      setLastError(kErrorAccessDenied);
      fail(err, "open", path, internal::notRegularReason(st.st_mode));
    } else {
      fail(err, "open", path, systemReason(e));
    }
    return nullptr;
  }
  struct stat st;
  // Asks about the descriptor, not the path, so the answer holds for the file really opened even
  // if the path is renamed meanwhile.
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    internal::failErrno();
    fail(err, "open", path, systemReason(e));
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    setLastError(kErrorAccessDenied);
    fail(err, "open", path, internal::notRegularReason(st.st_mode));
    return nullptr;
  }
  // F_SETFL replaces the status flags as a set, so the present ones are read first and just
  // O_NONBLOCK is cleared; kAppend would lose O_APPEND otherwise.
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl == -1 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
    const int e = errno;
    ::close(fd);
    internal::failErrno();
    fail(err, "open", path, systemReason(e));
    return nullptr;
  }
  std::unique_ptr<File> file;
  try {
    file.reset(new File(path, fd, mode == kAppend));
  } catch (...) {
    ::close(fd);  // out of memory must not cost a descriptor
    throw;
  }
  // Reported once the File exists; close() or the destructor makes the matching handleClosed call.
  internal::handleOpened();
  if (mode != kRead)
    internal::durability::opened(fd, native, mode == kWriteTruncate || mode == kReadWriteTruncate);
  return file;
}

// Releases a File still open, but passes no fault point and drops any error, so callers who need
// the outcome call close() first.
File::~File() {
  if (handle_ >= 0) {
    internal::durability::closed(handle_);
    internal::handleClosed();
    ::close(static_cast<int>(handle_));
  }
}

bool File::isOpen() const { return handle_ >= 0; }

// Loops until n bytes have arrived or the file ends, so true with *got below n means end of file.
// On a failure partway, *got keeps the count already placed in buf.
bool File::read(void* buf, std::size_t n, std::size_t* got, std::string* err) {
  *got = 0;
  if (handle_ < 0) return fail(err, "read", path_, "file is closed");
  if (!internal::allowed(fault::Op::read)) return fail(err, "read", path_, internal::kInjected);
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    std::size_t want = n - *got;
    if (want > kMaxChunk) want = kMaxChunk;
    const ssize_t r = ::read(static_cast<int>(handle_), p + *got, want);
    if (r < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      internal::failErrno();
      return fail(err, "read", path_, systemReason(e));
    }
    if (r == 0) break;  // end of file
    *got += static_cast<std::size_t>(r);
  }
  return true;
}

namespace {

// Writes everything or fails; errno tells why.
bool writeAll(int fd, const char* p, std::size_t n) {
  // A short write advances p and shrinks n: if 4 of 10 bytes land, the next call sends the
  // remaining 6.
  while (n > 0) {
    const std::size_t want = n > kMaxChunk ? kMaxChunk : n;
    const ssize_t r = ::write(fd, p, want);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress without an error would loop forever, so it is reported as a full disk.
    if (r == 0) {
      errno = ENOSPC;
      return false;
    }
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

// Failure can leave part of buf in the file; nothing is rolled back. In append mode O_APPEND puts
// each chunk at the current end, whatever seek() did before.
bool File::write(const void* buf, std::size_t n, std::string* err) {
  if (handle_ < 0) return fail(err, "write", path_, "file is closed");
  if (!internal::allowed(fault::Op::write)) return fail(err, "write", path_, internal::kInjected);
  const int fd = static_cast<int>(handle_);
  const char* p = static_cast<const char*>(buf);
  bool torn = false;
  const std::size_t prefix = internal::writablePrefix(n, &torn);
  // Told before any byte moves, so a write that fails halfway is reported too.
  internal::durability::wrote(handle_);
  if (!torn) {
    if (writeAll(fd, p, n)) return true;
    const int e = errno;
    internal::failErrno();
    return fail(err, "write", path_, systemReason(e));
  }
  // Torn: the prefix lands, then garbage where the rest should be, then the failure.
  if (writeAll(fd, p, prefix)) {
    const std::string junk = internal::garbage(n - prefix);
    writeAll(fd, junk.data(), junk.size());
  }
  setLastError(kErrorGenFailure);
  return fail(err, "write", path_, "torn write (injected crash)");
}

bool File::sync(std::string* err) {
  if (handle_ < 0) return fail(err, "sync", path_, "file is closed");
  if (!internal::allowed(fault::Op::sync)) return fail(err, "sync", path_, internal::kInjected);
  int r;
  do {
    r = ::fsync(static_cast<int>(handle_));
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    const int e = errno;
    internal::failErrno();
    return fail(err, "sync", path_, systemReason(e));
  }
  // Reached only after fsync succeeded, so a failed sync is not reported as one.
  internal::durability::synced(handle_);
  return true;
}

bool File::seek(std::int64_t offset, std::string* err) {
  if (handle_ < 0) return fail(err, "seek", path_, "file is closed");
  if (offset < 0) return fail(err, "seek", path_, "negative offset");
  const off_t off = static_cast<off_t>(offset);
  // Catches an off_t narrower than 64 bits: with 32 bits, 4294967296 would narrow to 0 and
  // silently seek to the start.
  if (static_cast<std::int64_t>(off) != offset) return fail(err, "seek", path_, "offset too large");
  if (::lseek(static_cast<int>(handle_), off, SEEK_SET) == static_cast<off_t>(-1)) {
    const int e = errno;
    internal::failErrno();
    return fail(err, "seek", path_, systemReason(e));
  }
  return true;
}

std::int64_t File::size(std::string* err) {
  if (handle_ < 0) {
    fail(err, "size", path_, "file is closed");
    return -1;
  }
  struct stat st;
  if (::fstat(static_cast<int>(handle_), &st) != 0) {
    const int e = errno;
    internal::failErrno();
    fail(err, "size", path_, systemReason(e));
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

bool File::close(std::string* err) {
  if (handle_ < 0) return fail(err, "close", path_, "file is closed");
  const int fd = static_cast<int>(handle_);
  // Done before ::close, since another thread's open may get the same number as soon as it is
  // released.
  internal::durability::closed(handle_);
  internal::handleClosed();
  // Cleared even if ::close then fails, so the destructor cannot close a number that may by then
  // belong to another file.
  handle_ = -1;
  // The descriptor is released whatever happens; an injected failure only changes the answer.
  const bool allow = internal::allowed(fault::Op::close);
  // close() is not retried on EINTR: the descriptor is gone either way on Linux.
  if (::close(fd) != 0 && errno != EINTR) {
    const int e = errno;
    internal::failErrno();
    return fail(err, "close", path_, systemReason(e));
  }
  if (!allow) return fail(err, "close", path_, internal::kInjected);
  return true;
}

}  // namespace os

#endif  // !_WIN32
