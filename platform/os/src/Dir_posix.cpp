// os::Dir on POSIX: a directory descriptor, and every entry reached relative to it without
// following a link.
#ifndef _WIN32

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "OsInternal.h"
#include "modeldb/platform/os/Fs.h"

#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif

namespace os {

struct Dir::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

bool failOp(std::string* err, const char* op, const std::string& path, std::uint32_t code,
            const std::string& reason) {
  setLastError(code);
  return internal::fail(err, op, path, reason);
}

bool failErrnoOp(std::string* err, const char* op, const std::string& path, int e) {
  return failOp(err, op, path, internal::errnoToWin(e), internal::systemReason(e));
}

bool refuseName(std::string* err, const char* op, const std::string& path) {
  return failOp(err, op, path, kErrorInvalidName, "not a single name");
}

// The checks every removal makes before it acts; false, with the error reported, when refused.
bool mayRemove(const std::string& name, const std::string& path, const char* op,
               std::string* err) {
  if (!Dir::isComponent(name)) return refuseName(err, op, path);
  if (!internal::allowed(fault::Op::remove)) {
    return failOp(err, op, path, kErrorGenFailure, internal::kInjected);
  }
  return true;
}

Dir::Kind kindOfMode(mode_t m) {
  if (S_ISLNK(m)) return Dir::Kind::link;
  if (S_ISDIR(m)) return Dir::Kind::directory;
  if (S_ISREG(m)) return Dir::Kind::file;
  return Dir::Kind::other;
}

// Opens the directory `name` below `parent` (AT_FDCWD for a path); the descriptor or -1 with
// errno set. A link at the last component fails with ELOOP, anything but a directory with
// ENOTDIR.
int openDirectoryAt(int parent, const std::string& name) {
  int fd;
  do {
    fd = ::openat(parent, name.c_str(), kDirFlags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Why opening the directory `name` below `parent` failed with errno `e`: a link and anything
// but a directory show as ELOOP or ENOTDIR (which one depends on the system), as does a loop
// further up, so what is there is asked.
bool failOpenDirectory(std::string* err, const char* op, const std::string& path, int parent,
                       const std::string& name, int e) {
  struct stat st;
  if ((e == ELOOP || e == ENOTDIR) &&
      ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return failOp(err, op, path, kErrorInvalidName, "is a link");
    if (!S_ISDIR(st.st_mode)) return failOp(err, op, path, kErrorDirectory, "not a directory");
  }
  return failErrnoOp(err, op, path, e);
}

}  // namespace

bool Dir::isComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

Dir::Dir(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

Dir::~Dir() = default;

std::string Dir::entryPath(const std::string& name) const {
  return path_ == "/" ? "/" + name : path_ + "/" + name;
}

std::unique_ptr<Dir> Dir::open(const std::string& path, std::string* err) {
  static const char kOp[] = "open directory";
  std::string native = toNativePath(path);
  // A trailing separator would make the system follow a link at the last component.
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native.empty()) {
    failOp(err, kOp, path, kErrorPathNotFound, "no path");
    return nullptr;
  }
  const int fd = openDirectoryAt(AT_FDCWD, native);
  if (fd < 0) {
    failOpenDirectory(err, kOp, path, AT_FDCWD, native, errno);
    return nullptr;
  }
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  return std::unique_ptr<Dir>(new Dir(native, std::move(h)));
}

std::unique_ptr<Dir> Dir::openParent(const std::string& path, std::string* leaf,
                                     std::string* err) {
  static const char kOp[] = "open directory";
  leaf->clear();
  std::string native = toNativePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const std::size_t cut = native.rfind('/');
  const std::string last = cut == std::string::npos ? native : native.substr(cut + 1);
  if (!isComponent(last)) {
    failOp(err, kOp, path, kErrorInvalidName, "no last name to work on");
    return nullptr;
  }
  const std::string dir =
      cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : native.substr(0, cut);
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    failErrnoOp(err, kOp, dir, errno);
    return nullptr;
  }
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  *leaf = last;
  return std::unique_ptr<Dir>(new Dir(dir, std::move(h)));
}

std::unique_ptr<Dir> Dir::openChild(const std::string& name, std::string* err) const {
  static const char kOp[] = "open directory";
  const std::string path = entryPath(name);
  if (!isComponent(name)) {
    refuseName(err, kOp, path);
    return nullptr;
  }
  const int fd = openDirectoryAt(handle_->fd, name);
  if (fd < 0) {
    failOpenDirectory(err, kOp, path, handle_->fd, name, errno);
    return nullptr;
  }
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  return std::unique_ptr<Dir>(new Dir(path, std::move(h)));
}

bool Dir::list(std::vector<Entry>& out, std::string* err) const {
  static const char kOp[] = "list directory";
  out.clear();
  if (!internal::allowed(fault::Op::find)) {
    return failOp(err, kOp, path_, kErrorGenFailure, internal::kInjected);
  }
  // The stream gets a descriptor of its own, so that this one keeps its offset and stays open.
  const int fd = ::openat(handle_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failErrnoOp(err, kOp, path_, errno);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const int e = errno;
    ::close(fd);
    return failErrnoOp(err, kOp, path_, e);
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (!e) {
      if (errno != 0) ok = failErrnoOp(err, kOp, path_, errno);
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!internal::allowed(fault::Op::find)) {
      ok = failOp(err, kOp, path_, kErrorGenFailure, internal::kInjected);
      break;
    }
    Entry entry;
    entry.name = name;
    struct stat st;
    if (::fstatat(handle_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.kind = kindOfMode(st.st_mode);
    } else if (errno == ENOENT) {
      continue;  // removed since the listing started
    } else {
      ok = failErrnoOp(err, kOp, entryPath(name), errno);
      break;
    }
    out.push_back(std::move(entry));
  }
  ::closedir(d);
  if (!ok) out.clear();
  return ok;
}

bool Dir::kindOf(const std::string& name, Kind* kind, std::string* err) const {
  static const char kOp[] = "look up";
  *kind = Kind::missing;
  if (!isComponent(name)) return refuseName(err, kOp, entryPath(name));
  struct stat st;
  if (::fstatat(handle_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    *kind = kindOfMode(st.st_mode);
    return true;
  }
  if (errno == ENOENT) return true;
  return failErrnoOp(err, kOp, entryPath(name), errno);
}

bool Dir::removeFile(const std::string& name, std::string* err) const {
  static const char kOp[] = "delete";
  const std::string path = entryPath(name);
  if (!mayRemove(name, path, kOp, err)) return false;
  // unlinkat without AT_REMOVEDIR never removes a directory (EISDIR / EPERM), and the mode of
  // the file does not matter: nothing is changed on the way, so another name of the same file
  // keeps its permissions.
  if (::unlinkat(handle_->fd, name.c_str(), 0) != 0) {
    const int e = errno;
    struct stat st;
    if ((e == EISDIR || e == EPERM) &&
        ::fstatat(handle_->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      return failOp(err, kOp, path, kErrorAccessDenied, "is a directory");
    }
    return failErrnoOp(err, kOp, path, e);
  }
  return true;
}

bool Dir::removeDirectory(const std::string& name, std::string* err) const {
  static const char kOp[] = "remove directory";
  const std::string path = entryPath(name);
  if (!mayRemove(name, path, kOp, err)) return false;
  if (::unlinkat(handle_->fd, name.c_str(), AT_REMOVEDIR) != 0) {
    const int e = errno;
    if (e == ENOTDIR) return failOp(err, kOp, path, kErrorDirectory, "not a directory");
    if (e == EEXIST || e == ENOTEMPTY) {
      return failOp(err, kOp, path, kErrorDirNotEmpty, "the directory is not empty");
    }
    return failErrnoOp(err, kOp, path, e);
  }
  return true;
}

}  // namespace os

#endif  // !_WIN32
