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
#include "os/Fs.h"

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

// lstat on the native form of `path`; sets lastError on failure.
bool lstatPath(const std::string& native, struct stat& st) {
  if (::lstat(native.c_str(), &st) == 0) return true;
  return internal::failErrno();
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

}  // namespace internal

std::uint32_t lastError() { return tLastError; }
void setLastError(std::uint32_t code) { tLastError = code; }

namespace {

// Writes all n bytes (EINTR and short writes retried); false with errno set otherwise.
bool writeFully(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

// Every step is a fault point of its own kind after the call itself (copy): opening the source,
// creating the target, each read and each write, the permissions, the close, and the removal of
// a half-written target.
bool copyFile(const std::string& from, const std::string& to, bool overwrite) {
  if (!internal::allowed(fault::Op::copy)) return false;
  const std::string src = toNativePath(from), dst = toNativePath(to);
  if (!internal::allowed(fault::Op::open)) return false;
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return internal::failErrno();
  struct stat sst;
  if (::fstat(in, &sst) != 0) {
    internal::failErrno();
    closeQuietly(in);
    return false;
  }
  if (S_ISDIR(sst.st_mode)) {
    closeQuietly(in);
    return failWith(kErrorAccessDenied);
  }
  struct stat dst_st;
  if (::stat(dst.c_str(), &dst_st) == 0) {
    // Copying a file onto itself would truncate it before reading a byte.
    std::uint32_t refuse = kErrorSuccess;
    if (dst_st.st_dev == sst.st_dev && dst_st.st_ino == sst.st_ino)
      refuse = kErrorSharingViolation;
    else if (!overwrite)
      refuse = kErrorFileExists;
    else if (S_ISDIR(dst_st.st_mode) || readOnly(dst_st))
      refuse = kErrorAccessDenied;
    if (refuse != kErrorSuccess) {
      closeQuietly(in);
      return failWith(refuse);
    }
  }
  if (!internal::allowed(fault::Op::open)) {
    closeQuietly(in);
    return false;
  }
  internal::durability::before(dst);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  const int out = ::open(dst.c_str(), flags, 0666);
  if (out < 0) {
    internal::failErrno();
    closeQuietly(in);
    return false;
  }
  internal::durability::rewritten(dst);
  char buf[65536];
  bool ok = true;
  for (;;) {
    if (!internal::allowed(fault::Op::read)) {
      ok = false;
      break;
    }
    ssize_t r;
    do {
      r = ::read(in, buf, sizeof buf);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      ok = internal::failErrno();
      break;
    }
    if (r == 0) break;
    if (!internal::allowed(fault::Op::write)) {
      ok = false;
      break;
    }
    bool torn = false;
    const std::size_t n = static_cast<std::size_t>(r);
    const std::size_t prefix = internal::writablePrefix(n, &torn);
    if (torn) {
      // The prefix lands, then garbage where the rest should be, then the failure.
      if (writeFully(out, buf, prefix)) {
        const std::string junk = internal::garbage(n - prefix);
        writeFully(out, junk.data(), junk.size());
      }
      ok = failWith(kErrorGenFailure);
      break;
    }
    if (!writeFully(out, buf, n)) {
      ok = internal::failErrno();
      break;
    }
  }
  closeQuietly(in);
  // The copy carries the source's permissions, as the read-only attribute travels on Windows.
  if (ok && !internal::allowed(fault::Op::attrib)) ok = false;
  if (ok && ::fchmod(out, sst.st_mode & 07777) != 0) ok = internal::failErrno();
  const bool closeAllowed = internal::allowed(fault::Op::close);
  if (::close(out) != 0 && ok) ok = internal::failErrno();
  if (!closeAllowed) ok = false;
  if (!ok) {
    // A half-written target must not pass for a copy; a process that died here removes nothing.
    const std::uint32_t code = tLastError;
    if (internal::allowed(fault::Op::remove) && ::unlink(dst.c_str()) == 0)
      internal::durability::removed(dst);
    tLastError = code;
  }
  return ok;
}

bool deleteFile(const std::string& path) {
  if (!internal::allowed(fault::Op::remove)) return false;
  const std::string native = toNativePath(path);
  struct stat st;
  if (!lstatPath(native, st)) return false;
  if (S_ISDIR(st.st_mode) || readOnly(st)) return failWith(kErrorAccessDenied);
  internal::durability::before(native);
  if (::unlink(native.c_str()) != 0) return internal::failErrno();
  internal::durability::removed(native);
  return true;
}

bool removeDirectory(const std::string& path) {
  if (!internal::allowed(fault::Op::remove)) return false;
  const std::string native = toNativePath(path);
  struct stat st;
  if (!lstatPath(native, st)) return false;
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (::stat(native.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      return failWith(kErrorDirectory);
    }
    internal::durability::before(native);
    if (::unlink(native.c_str()) != 0) return internal::failErrno();
    internal::durability::removed(native);
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return failWith(kErrorDirectory);
  internal::durability::before(native);
  if (::rmdir(native.c_str()) != 0) {
    if (errno == EEXIST || errno == ENOTEMPTY) return failWith(kErrorDirNotEmpty);
    return internal::failErrno();
  }
  internal::durability::removed(native);
  return true;
}

bool setFileAttributesNormal(const std::string& path) {
  if (!internal::allowed(fault::Op::attrib)) return false;
  const std::string native = toNativePath(path);
  struct stat st;
  if (!lstatPath(native, st)) return false;
  // A link has no attributes of its own here; changing its target's would reach outside.
  if (S_ISLNK(st.st_mode)) return true;
  if (st.st_mode & S_IWUSR) return true;
  if (::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return internal::failErrno();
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

int unlinkFile(const std::string& path) { return deleteFile(path) ? 0 : -1; }

int removePath(const std::string& path) { return deleteFile(path) ? 0 : -1; }

int renamePath(const std::string& from, const std::string& to) {
  if (!internal::allowed(fault::Op::rename)) return -1;
  const std::string src = toNativePath(from), dst = toNativePath(to);
  struct stat st;
  // Windows refuses to replace a read-only file.
  if (::lstat(dst.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && readOnly(st)) {
    struct stat sst;
    if (::lstat(src.c_str(), &sst) != 0 || sst.st_ino != st.st_ino || sst.st_dev != st.st_dev) {
      failWith(kErrorAccessDenied);
      return -1;
    }
  }
  internal::durability::before(src);
  internal::durability::before(dst);
  if (::rename(src.c_str(), dst.c_str()) != 0) {
    internal::failErrno();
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

bool createDirectory(const std::string& path) {
  if (!internal::allowed(fault::Op::mkdir)) return false;
  const std::string native = toNativePath(path);
  internal::durability::before(native);
  if (::mkdir(native.c_str(), 0777) != 0) {
    if (errno == EEXIST) return failWith(kErrorAlreadyExists);
    return internal::failErrno();
  }
  internal::durability::madeDirectory(native);
  return true;
}

bool syncDirectory(const std::string& path) {
  if (!internal::allowed(fault::Op::sync)) return false;
  const int fd = ::open(toNativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return internal::failErrno();
  int r;
  do {
    r = ::fsync(fd);
  } while (r != 0 && errno == EINTR);
  // Some file systems cannot sync a directory; their entries are then as durable as they get.
  const bool ok = r == 0 || errno == EINVAL || errno == ENOTSUP;
  if (!ok) internal::failErrno();
  closeQuietly(fd);
  if (ok) internal::durability::syncedDirectory(toNativePath(path));
  return ok;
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
