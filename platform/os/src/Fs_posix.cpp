// os/Fs.h on POSIX: the Windows file functions' contracts on top of the POSIX calls.
#ifndef _WIN32

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OsInternal.h"
#include "modeldb/platform/os/Fs.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif

namespace os {
namespace {

thread_local std::uint32_t tLastError = kErrorSuccess;

bool failWith(std::uint32_t code) {
  tLastError = code;
  return false;
}

// Sets lastError() to `code` and *err to "<op> '<path>': <reason>"; false.
bool failOp(std::string* err, const char* op, const std::string& path, std::uint32_t code,
            const std::string& reason) {
  tLastError = code;
  return internal::fail(err, op, path, reason);
}

// The same from errno `e`.
bool failErrnoOp(std::string* err, const char* op, const std::string& path, int e) {
  return failOp(err, op, path, internal::errnoToWin(e), internal::systemReason(e));
}

// An injected failure.
bool failInjected(std::string* err, const char* op, const std::string& path) {
  return failOp(err, op, path, kErrorGenFailure, internal::kInjected);
}

bool readOnly(const struct stat& st) { return !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR); }

int closeQuietly(int fd) {
  const int saved = errno;
  const int r = ::close(fd);
  errno = saved;
  return r;
}

}  // namespace

namespace internal {

std::string systemReason(int code) {
  const char* s = std::strerror(code);
  return std::string(s ? s : "unknown error") + " (errno " + std::to_string(code) + ")";
}

std::uint32_t errnoToWin(int e) {
  switch (e) {
    case 0: return kErrorSuccess;
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EBUSY:
    case ETXTBSY: return kErrorSharingViolation;
    case EEXIST: return kErrorFileExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return kErrorDiskFull;
    case ELOOP: return kErrorInvalidName;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return kErrorGenFailure;
  }
}

bool failErrno() { return failWith(errnoToWin(errno)); }

std::string notRegularReason(unsigned mode) {
  const char* what = "a special file";
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISFIFO(mode)) what = "a FIFO";
  else if (S_ISCHR(mode)) what = "a character device";
  else if (S_ISBLK(mode)) what = "a block device";
  else if (S_ISSOCK(mode)) what = "a socket";
  return std::string("not a regular file (") + what + ")";
}

}  // namespace internal

std::uint32_t lastError() { return tLastError; }
void setLastError(std::uint32_t code) { tLastError = code; }

namespace {

// Writes all n bytes (EINTR and short writes retried); 0, or the errno of the failure.
int writeFully(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w == 0 ? ENOSPC : errno;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

}  // namespace

// Every step is a fault point of its own kind after the call itself (copy): opening the source,
// creating the target, each read and each write, the permissions, the close, and the removal of
// a half-written target.
bool copyFile(const std::string& from, const std::string& to, bool overwrite, std::string* err) {
  static const char kOp[] = "copy";
  const std::string both = from + "' to '" + to;
  if (!internal::allowed(fault::Op::copy)) return failInjected(err, kOp, both);
  const std::string src = toNativePath(from), dst = toNativePath(to);
  if (!internal::allowed(fault::Op::open)) return failInjected(err, kOp, both);
  // Non-blocking: a FIFO as the source must not hold the copy up.
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return failErrnoOp(err, kOp, both, errno);
  struct stat sst;
  if (::fstat(in, &sst) != 0) {
    const int e = errno;
    closeQuietly(in);
    return failErrnoOp(err, kOp, both, e);
  }
  if (!S_ISREG(sst.st_mode)) {
    closeQuietly(in);
    return failOp(err, kOp, from, kErrorAccessDenied, internal::notRegularReason(sst.st_mode));
  }
  struct stat dst_st;
  if (::stat(dst.c_str(), &dst_st) == 0) {
    // Copying a file onto itself would truncate it before reading a byte.
    if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino) {
      closeQuietly(in);
      return failOp(err, kOp, both, kErrorSharingViolation, "the same file");
    }
    const char* refuse = nullptr;
    std::uint32_t code = kErrorAccessDenied;
    if (!overwrite) {
      refuse = "the target exists";
      code = kErrorFileExists;
    } else if (S_ISDIR(dst_st.st_mode)) {
      refuse = "the target is a directory";
    } else if (readOnly(dst_st)) {
      refuse = "the target is read-only";
    }
    if (refuse) {
      closeQuietly(in);
      return failOp(err, kOp, both, code, refuse);
    }
  }
  if (!internal::allowed(fault::Op::open)) {
    closeQuietly(in);
    return failInjected(err, kOp, both);
  }
  internal::durability::before(dst);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  const int out = ::open(dst.c_str(), flags, 0666);
  if (out < 0) {
    const int e = errno;
    closeQuietly(in);
    return failErrnoOp(err, kOp, both, e);
  }
  internal::durability::rewritten(dst);
  char buf[65536];
  int bad = 0;        // errno of the first failure
  bool stop = false;  // an injected failure (lastError and *err already say so)
  for (;;) {
    if (!internal::allowed(fault::Op::read)) {
      stop = !failInjected(err, kOp, both);
      break;
    }
    const ssize_t r = ::read(in, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      bad = errno;
      break;
    }
    if (r == 0) break;
    if (!internal::allowed(fault::Op::write)) {
      stop = !failInjected(err, kOp, both);
      break;
    }
    const std::size_t n = static_cast<std::size_t>(r);
    bool torn = false;
    const std::size_t prefix = internal::writablePrefix(n, &torn);
    if (torn) {
      // The prefix lands, then garbage where the rest should be, then the failure.
      if (writeFully(out, buf, prefix) == 0) {
        const std::string junk = internal::garbage(n - prefix);
        writeFully(out, junk.data(), junk.size());
      }
      stop = !failOp(err, kOp, both, kErrorGenFailure, "torn write (injected crash)");
      break;
    }
    bad = writeFully(out, buf, n);
    if (bad) break;
  }
  closeQuietly(in);
  // The copy carries the source's permissions, as the read-only attribute travels on Windows.
  if (!bad && !stop && !internal::allowed(fault::Op::attrib)) stop = !failInjected(err, kOp, both);
  if (!bad && !stop && ::fchmod(out, sst.st_mode & 07777) != 0) bad = errno;
  const bool closeAllowed = internal::allowed(fault::Op::close);
  if (::close(out) != 0 && !bad && !stop) bad = errno;
  if (!closeAllowed && !bad && !stop) stop = !failInjected(err, kOp, both);
  if (bad || stop) {
    // A half-written target must not pass for a copy; a process that died here removes nothing.
    const std::uint32_t code = tLastError;
    if (internal::allowed(fault::Op::remove) && ::unlink(dst.c_str()) == 0)
      internal::durability::removed(dst);
    tLastError = code;
    return bad ? failErrnoOp(err, kOp, both, bad) : false;
  }
  return true;
}

namespace {

// The fault point of `fop`, then what is at `path` itself (a link not followed), its native
// form in `native`; false with the error of `op` when either fails.
bool lookUp(fault::Op fop, const char* op, const std::string& path, std::string& native,
            struct stat& st, std::string* err) {
  if (!internal::allowed(fop)) return failInjected(err, op, path);
  native = toNativePath(path);
  if (::lstat(native.c_str(), &st) != 0) return failErrnoOp(err, op, path, errno);
  return true;
}

// Unlinks the entry at `native` (`path` as the caller named it), told to the durability model.
bool unlinkEntry(const char* op, const std::string& path, const std::string& native,
                 std::string* err) {
  internal::durability::before(native);
  if (::unlink(native.c_str()) != 0) return failErrnoOp(err, op, path, errno);
  internal::durability::removed(native);
  return true;
}

}  // namespace

bool deleteFile(const std::string& path, std::string* err) {
  static const char kOp[] = "delete";
  std::string native;
  struct stat st;
  if (!lookUp(fault::Op::remove, kOp, path, native, st, err)) return false;
  if (S_ISDIR(st.st_mode)) return failOp(err, kOp, path, kErrorAccessDenied, "is a directory");
  if (readOnly(st)) return failOp(err, kOp, path, kErrorAccessDenied, "the file is read-only");
  return unlinkEntry(kOp, path, native, err);
}

bool removeDirectory(const std::string& path, std::string* err) {
  static const char kOp[] = "remove directory";
  std::string native;
  struct stat st;
  if (!lookUp(fault::Op::remove, kOp, path, native, st, err)) return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (::stat(native.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      return failOp(err, kOp, path, kErrorDirectory, "a link to no directory");
    }
    return unlinkEntry(kOp, path, native, err);
  }
  if (!S_ISDIR(st.st_mode)) return failOp(err, kOp, path, kErrorDirectory, "not a directory");
  internal::durability::before(native);
  if (::rmdir(native.c_str()) != 0) {
    if (errno == EEXIST || errno == ENOTEMPTY) {
      return failOp(err, kOp, path, kErrorDirNotEmpty, "the directory is not empty");
    }
    return failErrnoOp(err, kOp, path, errno);
  }
  internal::durability::removed(native);
  return true;
}

bool setFileAttributesNormal(const std::string& path, std::string* err) {
  static const char kOp[] = "set attributes";
  std::string native;
  struct stat st;
  if (!lookUp(fault::Op::attrib, kOp, path, native, st, err)) return false;
  // A link has no attributes of its own here; changing its target's would reach outside.
  if (S_ISLNK(st.st_mode)) return true;
  if (st.st_mode & S_IWUSR) return true;
  if (::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
    return failErrnoOp(err, kOp, path, errno);
  }
  return true;
}

int access(const std::string& path, int mode) {
  if (mode != 0 && mode != 2 && mode != 4 && mode != 6) {
    failWith(kErrorInvalidParameter);
    return -1;
  }
  const std::string native = toNativePath(path);
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    internal::failErrno();
    return -1;
  }
  if ((mode & 2) && !(st.st_mode & S_IWUSR)) {
    failWith(kErrorAccessDenied);
    return -1;
  }
  if ((mode & 4) && ::access(native.c_str(), R_OK) != 0) {
    internal::failErrno();
    return -1;
  }
  return 0;
}

int unlinkFile(const std::string& path, std::string* err) { return deleteFile(path, err) ? 0 : -1; }

int renamePath(const std::string& from, const std::string& to, std::string* err) {
  static const char kOp[] = "rename";
  const std::string both = from + "' to '" + to;
  if (!internal::allowed(fault::Op::rename)) {
    failInjected(err, kOp, both);
    return -1;
  }
  const std::string src = toNativePath(from), dst = toNativePath(to);
  struct stat st;
  // Windows refuses to replace a read-only file.
  if (::lstat(dst.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && readOnly(st)) {
    struct stat sst;
    if (::lstat(src.c_str(), &sst) != 0 || sst.st_ino != st.st_ino || sst.st_dev != st.st_dev) {
      failOp(err, kOp, both, kErrorAccessDenied, "the target is read-only");
      return -1;
    }
  }
  internal::durability::before(src);
  internal::durability::before(dst);
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    failErrnoOp(err, kOp, both, errno);
    return -1;
  }
  internal::durability::renamed(src, dst);
  return 0;
}

bool fileExists(const std::string& path) {
  struct stat st;
  if (::stat(toNativePath(path).c_str(), &st) != 0) return internal::failErrno();
  return !S_ISDIR(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  if (::stat(toNativePath(path).c_str(), &st) != 0) return internal::failErrno();
  return S_ISDIR(st.st_mode);
}

bool isSpecialFile(const std::string& path) {
  struct stat st;
  return ::stat(toNativePath(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

bool createDirectory(const std::string& path, std::string* err) {
  static const char kOp[] = "create directory";
  if (!internal::allowed(fault::Op::mkdir)) return failInjected(err, kOp, path);
  const std::string native = toNativePath(path);
  internal::durability::before(native);
  if (::mkdir(native.c_str(), 0777) != 0) {
    if (errno == EEXIST) return failOp(err, kOp, path, kErrorAlreadyExists, "the path exists");
    return failErrnoOp(err, kOp, path, errno);
  }
  internal::durability::madeDirectory(native);
  return true;
}

bool syncDirectory(const std::string& path, std::string* err) {
  static const char kOp[] = "sync directory";
  if (!internal::allowed(fault::Op::sync)) return failInjected(err, kOp, path);
  const int fd = ::open(toNativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failErrnoOp(err, kOp, path, errno);
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  const int e = errno;
  closeQuietly(fd);
  // Some file systems cannot sync a directory; their entries are then as durable as they get.
  if (r == 0 || e == EINVAL || e == ENOTSUP) {
    internal::durability::syncedDirectory(toNativePath(path));
    return true;
  }
  return failErrnoOp(err, kOp, path, e);
}

// ---- Directory search ----

struct FindState {
  std::string dir;                 // native directory path, without a trailing separator
  std::vector<std::string> names;  // taken when the search started: removals cannot upset it
  std::size_t next = 0;
};

namespace {

// Windows-style wildcards: '*' any run, '?' one character; "*.*" matches every name.
bool wildcardMatch(const std::string& pat, const std::string& name) {
  if (pat == "*" || pat == "*.*") return true;
  std::size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pat.size() && (pat[p] == '?' || pat[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  return p == pat.size();
}

// Fills `out` with the next entry that still exists; false at the end (kErrorNoMoreFiles) or on
// failure.
bool produce(FindState& s, FindData& out) {
  while (s.next < s.names.size()) {
    const std::string& name = s.names[s.next++];
    struct stat st;
    const std::string full = s.dir == "/" ? "/" + name : s.dir + "/" + name;
    if (::lstat(full.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // removed since the search started
      return internal::failErrno();
    }
    out.name = name;
    out.isSymlink = S_ISLNK(st.st_mode);
    out.isDirectory = S_ISDIR(st.st_mode);
    out.isReadOnly = readOnly(st);
    return true;
  }
  return failWith(kErrorNoMoreFiles);
}

}  // namespace

FindHandle findFirstFile(const std::string& pattern, FindData& out) {
  if (!internal::allowed(fault::Op::find)) return kInvalidFindHandle;
  const std::string native = toNativePath(pattern);
  const std::size_t cut = native.rfind('/');
  std::string dir, pat;
  if (cut == std::string::npos) {
    dir = ".";
    pat = native;
  } else {
    dir = cut == 0 ? "/" : native.substr(0, cut);
    pat = native.substr(cut + 1);
  }
  if (pat.empty()) {
    failWith(kErrorFileNotFound);
    return kInvalidFindHandle;
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    const int e = errno;
    failWith(e == ENOENT || e == ENOTDIR ? kErrorPathNotFound : internal::errnoToWin(e));
    return kInvalidFindHandle;
  }
  std::unique_ptr<FindState> s;
  int readErr = 0;
  try {
    s.reset(new FindState);
    s->dir = dir;
    for (const char* dot : {".", ".."}) {
      if (wildcardMatch(pat, dot)) s->names.push_back(dot);
    }
    for (;;) {
      errno = 0;
      const struct dirent* e = ::readdir(d);
      if (!e) break;
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (wildcardMatch(pat, name)) s->names.push_back(name);
    }
    readErr = errno;
  } catch (...) {
    ::closedir(d);  // out of memory must not cost the directory's descriptor
    throw;
  }
  ::closedir(d);
  if (readErr != 0) {
    failWith(internal::errnoToWin(readErr));
    return kInvalidFindHandle;
  }
  if (!produce(*s, out)) {
    const std::uint32_t code = tLastError;
    failWith(code == kErrorNoMoreFiles ? kErrorFileNotFound : code);
    return kInvalidFindHandle;
  }
  internal::handleOpened();
  return s.release();
}

bool findNextFile(FindHandle h, FindData& out) {
  if (h == kInvalidFindHandle) return failWith(kErrorInvalidHandle);
  if (!internal::allowed(fault::Op::find)) return false;
  return produce(*h, out);
}

bool findClose(FindHandle h) {
  if (h == kInvalidFindHandle) return failWith(kErrorInvalidHandle);
  internal::handleClosed();
  delete h;
  return true;
}

}  // namespace os

#endif  // !_WIN32
