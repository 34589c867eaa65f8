// os::Dir on Windows: the directory, and every directory it was opened through by openChild, is
// held open without delete sharing, so that none of them can be renamed, removed or replaced by
// a link while the paths below them are used. Each entry is then examined and removed through a
// handle of its own that is opened on the entry itself, never through a reparse point.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "OsInternal.h"
#include "modeldb/platform/os/Fs.h"

namespace os {

// One held directory and the held chain above it.
struct DirNode {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::shared_ptr<DirNode> parent;
  ~DirNode() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

struct Dir::Handle {
  std::shared_ptr<DirNode> node;
};

namespace {

bool failOp(std::string* err, const char* op, const std::string& path, std::uint32_t code,
            const std::string& reason) {
  SetLastError(code);
  return internal::fail(err, op, path, reason);
}

bool failLast(std::string* err, const char* op, const std::string& path) {
  const DWORD code = GetLastError();
  if (err) internal::fail(err, op, path, internal::systemReason(static_cast<int>(code)));
  SetLastError(code);
  return false;
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Opens a directory for listing and keeps others from moving or deleting it. With `noFollow` a
// reparse point at the path is opened itself (and then refused by the caller).
HANDLE openDirectoryHandle(const std::string& native, bool noFollow) {
  return CreateFileA(native.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                     nullptr);
}

// Why the handle `h` of a directory to open is refused; empty when it is a real directory.
std::string whyNoDirectory(HANDLE h, std::uint32_t* code) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    *code = GetLastError();
    return internal::systemReason(static_cast<int>(*code));
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    *code = kErrorInvalidName;
    return "is a link";
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *code = kErrorDirectory;
    return "not a directory";
  }
  return std::string();
}

// Holds the directory at `native` open under `parent` (null for none). With `checked` a link
// there, or anything that is no directory, is refused; without, a link there is followed.
// Errors name `shown`.
std::shared_ptr<DirNode> holdDirectory(const std::string& native, const std::string& shown,
                                       std::shared_ptr<DirNode> parent, bool checked,
                                       std::string* err) {
  static const char kOp[] = "open directory";
  HANDLE h = openDirectoryHandle(native, checked);
  if (h == INVALID_HANDLE_VALUE) {
    failLast(err, kOp, shown);
    return nullptr;
  }
  auto node = std::make_shared<DirNode>();
  node->h = h;
  node->parent = std::move(parent);
  if (!checked) return node;
  std::uint32_t code = 0;
  const std::string why = whyNoDirectory(h, &code);
  if (!why.empty()) {
    failOp(err, kOp, shown, code, why);
    return nullptr;
  }
  return node;
}

Dir::Kind kindOfAttributes(DWORD a) {
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return Dir::Kind::link;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return Dir::Kind::directory;
  if (a & FILE_ATTRIBUTE_DEVICE) return Dir::Kind::other;
  return Dir::Kind::file;
}

// Opens the entry itself (a reparse point is not followed) for deleting and for its attributes.
HANDLE openEntryForDelete(const std::string& native) {
  return CreateFileA(native.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

// The entry `name` at `path` opened for its removal by `op`, after the checks every removal
// makes; INVALID_HANDLE_VALUE, with the error reported, when refused.
HANDLE openForRemoval(const std::string& name, const std::string& path, const char* op,
                      std::string* err) {
  if (!Dir::isComponent(name)) {
    failOp(err, op, path, kErrorInvalidName, "not a single name");
    return INVALID_HANDLE_VALUE;
  }
  if (!internal::allowed(fault::Op::remove)) {
    failOp(err, op, path, kErrorGenFailure, internal::kInjected);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = openEntryForDelete(path);
  if (h == INVALID_HANDLE_VALUE) failLast(err, op, path);
  return h;
}

bool setAttributes(HANDLE h, DWORD attributes) {
  FILE_BASIC_INFO basic = {};  // zero times: left as they are
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool markForDelete(HANDLE h) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace

bool Dir::isComponent(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Windows drops trailing dots and spaces, so such a name would reach another entry.
  if (name.back() == '.' || name.back() == ' ') return false;
  return name.find_first_of(std::string("/\\:*?\"<>|\0", 10)) == std::string::npos;
}

Dir::Dir(std::string path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

Dir::~Dir() = default;

std::string Dir::entryPath(const std::string& name) const {
  return !path_.empty() && isSeparator(path_.back()) ? path_ + name : path_ + "\\" + name;
}

std::unique_ptr<Dir> Dir::open(const std::string& path, std::string* err) {
  static const char kOp[] = "open directory";
  std::string native = toNativePath(path);
  while (native.size() > 1 && isSeparator(native.back()) &&
         !(native.size() == 3 && native[1] == ':')) {
    native.pop_back();
  }
  if (native.empty()) {
    failOp(err, kOp, path, kErrorPathNotFound, "no path");
    return nullptr;
  }
  auto node = holdDirectory(native, path, nullptr, true, err);
  if (!node) return nullptr;
  auto handle = std::make_unique<Handle>();
  handle->node = std::move(node);
  return std::unique_ptr<Dir>(new Dir(native, std::move(handle)));
}

std::unique_ptr<Dir> Dir::openParent(const std::string& path, std::string* leaf,
                                     std::string* err) {
  static const char kOp[] = "open directory";
  leaf->clear();
  std::string native = toNativePath(path);
  while (native.size() > 1 && isSeparator(native.back())) native.pop_back();
  const std::size_t cut = native.find_last_of("\\:");
  const std::string last = cut == std::string::npos ? native : native.substr(cut + 1);
  if (!isComponent(last)) {
    failOp(err, kOp, path, kErrorInvalidName, "no last name to work on");
    return nullptr;
  }
  std::string dir;
  if (cut == std::string::npos) {
    dir = ".";
  } else if (native[cut] == ':') {
    dir = native.substr(0, cut + 1) + ".";  // "C:name": the drive's current directory
  } else {
    dir = native.substr(0, cut);
    if (dir.empty() || (dir.size() == 2 && dir[1] == ':')) dir += "\\";
  }
  auto node = holdDirectory(dir, dir, nullptr, false, err);
  if (!node) return nullptr;
  auto handle = std::make_unique<Handle>();
  handle->node = std::move(node);
  *leaf = last;
  return std::unique_ptr<Dir>(new Dir(dir, std::move(handle)));
}

std::unique_ptr<Dir> Dir::openChild(const std::string& name, std::string* err) const {
  static const char kOp[] = "open directory";
  const std::string path = entryPath(name);
  if (!isComponent(name)) {
    failOp(err, kOp, path, kErrorInvalidName, "not a single name");
    return nullptr;
  }
  auto node = holdDirectory(path, path, handle_->node, true, err);
  if (!node) return nullptr;
  auto handle = std::make_unique<Handle>();
  handle->node = std::move(node);
  return std::unique_ptr<Dir>(new Dir(path, std::move(handle)));
}

bool Dir::list(std::vector<Entry>& out, std::string* err) const {
  static const char kOp[] = "list directory";
  out.clear();
  if (!internal::allowed(fault::Op::find)) {
    return failOp(err, kOp, path_, kErrorGenFailure, internal::kInjected);
  }
  WIN32_FIND_DATAA fd;
  HANDLE search = FindFirstFileA(entryPath("*").c_str(), &fd);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    return failLast(err, kOp, path_);
  }
  bool ok = true;
  for (;;) {
    const std::string name = fd.cFileName;
    if (name != "." && name != "..") {
      if (!internal::allowed(fault::Op::find)) {
        ok = failOp(err, kOp, path_, kErrorGenFailure, internal::kInjected);
        break;
      }
      Entry entry;
      entry.name = name;
      entry.kind = kindOfAttributes(fd.dwFileAttributes);
      out.push_back(std::move(entry));
    }
    if (!FindNextFileA(search, &fd)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) ok = failLast(err, kOp, path_);
      break;
    }
  }
  FindClose(search);
  if (!ok) out.clear();
  return ok;
}

bool Dir::kindOf(const std::string& name, Kind* kind, std::string* err) const {
  static const char kOp[] = "look up";
  *kind = Kind::missing;
  const std::string path = entryPath(name);
  if (!isComponent(name)) return failOp(err, kOp, path, kErrorInvalidName, "not a single name");
  const DWORD a = GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES) {
    *kind = kindOfAttributes(a);
    return true;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
  return failLast(err, kOp, path);
}

bool Dir::removeFile(const std::string& name, std::string* err) const {
  static const char kOp[] = "delete";
  const std::string path = entryPath(name);
  HANDLE h = openForRemoval(name, path, kOp, err);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    failLast(err, kOp, path);
    CloseHandle(h);
    return false;
  }
  const DWORD a = info.dwFileAttributes;
  if ((a & FILE_ATTRIBUTE_DIRECTORY) && !(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    return failOp(err, kOp, path, kErrorAccessDenied, "is a directory");
  }
  const bool readOnly = (a & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !setAttributes(h, a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    failLast(err, kOp, path);
    CloseHandle(h);
    return false;
  }
  const bool marked = markForDelete(h);
  const DWORD code = GetLastError();
  // The attributes belong to the file, not to this name: its other names keep them.
  if (readOnly && (!marked || info.nNumberOfLinks > 1)) setAttributes(h, a);
  CloseHandle(h);
  if (!marked) {
    SetLastError(code);
    return failLast(err, kOp, path);
  }
  return true;
}

bool Dir::removeDirectory(const std::string& name, std::string* err) const {
  static const char kOp[] = "remove directory";
  const std::string path = entryPath(name);
  HANDLE h = openForRemoval(name, path, kOp, err);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::uint32_t code = 0;
  const std::string why = whyNoDirectory(h, &code);
  if (!why.empty()) {
    CloseHandle(h);
    return failOp(err, kOp, path, code == kErrorInvalidName ? kErrorDirectory : code, why);
  }
  const bool marked = markForDelete(h);
  const DWORD markCode = GetLastError();
  CloseHandle(h);
  if (!marked) {
    if (markCode == ERROR_DIR_NOT_EMPTY) {
      return failOp(err, kOp, path, kErrorDirNotEmpty, "the directory is not empty");
    }
    SetLastError(markCode);
    return failLast(err, kOp, path);
  }
  return true;
}

}  // namespace os

#endif  // _WIN32
