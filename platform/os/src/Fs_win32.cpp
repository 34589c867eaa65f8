// os/Fs.h on Windows: the kernel32 and C-runtime calls themselves, behind the fault checks.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "OsInternal.h"
#include "modeldb/platform/os/Fs.h"

namespace os {

std::uint32_t lastError() { return static_cast<std::uint32_t>(GetLastError()); }
void setLastError(std::uint32_t code) { SetLastError(static_cast<DWORD>(code)); }

namespace {

// Stores "<op> '<path>': <reason>" for the thread's last error, which it keeps; false.
bool failLast(std::string* err, const char* op, const std::string& path) {
  const DWORD code = GetLastError();
  if (err) internal::fail(err, op, path, internal::systemReason(static_cast<int>(code)));
  SetLastError(code);
  return false;
}

bool failInjected(std::string* err, const char* op, const std::string& path) {
  SetLastError(kErrorGenFailure);
  return internal::fail(err, op, path, internal::kInjected);
}

bool isDirectoryLink(DWORD attrs) {
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

// A read-only file that is not a directory.
bool isReadOnlyFile(const std::string& native) {
  const DWORD a = GetFileAttributesA(native.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
         (a & FILE_ATTRIBUTE_READONLY);
}

// Whether both paths name one existing file (same volume, same file index).
bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  bool ok[2] = {false, false};
  BY_HANDLE_FILE_INFORMATION* info[2] = {&ia, &ib};
  const std::string* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    HANDLE h = CreateFileA(paths[i]->c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ok[i] = GetFileInformationByHandle(h, info[i]) != 0;
    CloseHandle(h);
  }
  return ok[0] && ok[1] && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// Windows itself refuses to overwrite or replace a read-only file. Asking first keeps that
// answer where the file system would let it through (an emulation running as a superuser).
bool refuseReadOnlyTarget(const std::string& from, const std::string& to) {
  if (!isReadOnlyFile(to) || sameFile(from, to)) return false;
  SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

}  // namespace

bool copyFile(const std::string& from, const std::string& to, bool overwrite, std::string* err) {
  static const char kOp[] = "copy";
  const std::string both = from + "' to '" + to;
  if (!internal::allowed(fault::Op::copy)) return failInjected(err, kOp, both);
  const std::string src = toNativePath(from), dst = toNativePath(to);
  if (overwrite && refuseReadOnlyTarget(src, dst)) return failLast(err, kOp, both);
  internal::durability::before(dst);
  if (CopyFileA(src.c_str(), dst.c_str(), overwrite ? FALSE : TRUE) == 0) {
    return failLast(err, kOp, both);
  }
  internal::durability::rewritten(dst);
  return true;
}

namespace {

// Removes the entry at `path` with `remove` (given its native path; nonzero on success), at the
// fault point of removals and told to the durability model.
template <class Remove>
bool removeEntry(const char* op, const std::string& path, std::string* err, Remove remove) {
  if (!internal::allowed(fault::Op::remove)) return failInjected(err, op, path);
  const std::string native = toNativePath(path);
  internal::durability::before(native);
  if (remove(native) == 0) return failLast(err, op, path);
  internal::durability::removed(native);
  return true;
}

}  // namespace

bool deleteFile(const std::string& path, std::string* err) {
  return removeEntry("delete", path, err, [](const std::string& native) {
    // A link to a directory is removed as a directory entry; its target is left alone.
    return isDirectoryLink(GetFileAttributesA(native.c_str())) ? RemoveDirectoryA(native.c_str())
                                                              : DeleteFileA(native.c_str());
  });
}

bool removeDirectory(const std::string& path, std::string* err) {
  return removeEntry("remove directory", path, err, [](const std::string& native) {
    return RemoveDirectoryA(native.c_str());
  });
}

bool setFileAttributesNormal(const std::string& path, std::string* err) {
  static const char kOp[] = "set attributes";
  if (!internal::allowed(fault::Op::attrib)) return failInjected(err, kOp, path);
  return SetFileAttributesA(toNativePath(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0 ||
         failLast(err, kOp, path);
}

int access(const std::string& path, int mode) {
  // The C runtime ends the process on any other mode (its invalid-parameter handler).
  if (mode != 0 && mode != 2 && mode != 4 && mode != 6) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  return ::_access(toNativePath(path).c_str(), mode) == 0 ? 0 : -1;
}

int unlinkFile(const std::string& path, std::string* err) {
  static const char kOp[] = "delete";
  if (!internal::allowed(fault::Op::remove)) {
    failInjected(err, kOp, path);
    return -1;
  }
  const std::string native = toNativePath(path);
  internal::durability::before(native);
  if (::_unlink(native.c_str()) == 0) {
    internal::durability::removed(native);
    return 0;
  }
  // The C runtime reports through errno.
  const int e = errno;
  const char* why = std::strerror(e);
  internal::fail(err, kOp, path,
                 std::string(why ? why : "unknown error") + " (errno " + std::to_string(e) + ")");
  return -1;
}

int renamePath(const std::string& from, const std::string& to, std::string* err) {
  static const char kOp[] = "rename";
  const std::string both = from + "' to '" + to;
  if (!internal::allowed(fault::Op::rename)) {
    failInjected(err, kOp, both);
    return -1;
  }
  const std::string src = toNativePath(from), dst = toNativePath(to);
  internal::durability::before(src);
  internal::durability::before(dst);
  if (refuseReadOnlyTarget(src, dst) ||
      MoveFileExA(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    failLast(err, kOp, both);
    return -1;
  }
  internal::durability::renamed(src, dst);
  return 0;
}

bool fileExists(const std::string& path) {
  const DWORD a = GetFileAttributesA(toNativePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isDirectory(const std::string& path) {
  const DWORD a = GetFileAttributesA(toNativePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isSpecialFile(const std::string& path) {
  // A reserved device name stands for the device in every folder and with any extension, and
  // what its attributes say differs between Windows versions: the name decides.
  const std::string::size_type slash = path.find_last_of("/\\:");
  std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
  stem = stem.substr(0, stem.find('.'));
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  static const char* const kDevices[] = {"NUL", "CON", "PRN", "AUX", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices)
    if (stem == d) return true;
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
      stem[3] >= '1' && stem[3] <= '9')
    return true;
  const DWORD a = GetFileAttributesA(toNativePath(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DEVICE) != 0;
}

bool createDirectory(const std::string& path, std::string* err) {
  static const char kOp[] = "create directory";
  if (!internal::allowed(fault::Op::mkdir)) return failInjected(err, kOp, path);
  const std::string native = toNativePath(path);
  internal::durability::before(native);
  if (CreateDirectoryA(native.c_str(), nullptr) == 0) return failLast(err, kOp, path);
  internal::durability::madeDirectory(native);
  return true;
}

bool syncDirectory(const std::string& path, std::string* err) {
  // NTFS orders its metadata itself; a directory handle cannot be flushed portably. The call
  // still marks the point where the caller wants its entries durable.
  if (!internal::allowed(fault::Op::sync)) return failInjected(err, "sync directory", path);
  internal::durability::syncedDirectory(toNativePath(path));
  return true;
}

// ---- Directory search ----

struct FindState {
  HANDLE h;
};

namespace {

void fill(const WIN32_FIND_DATAA& fd, FindData& out) {
  out.name = fd.cFileName;
  out.isSymlink = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  out.isDirectory = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !out.isSymlink;
  out.isReadOnly = (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

FindHandle findFirstFile(const std::string& pattern, FindData& out) {
  if (!internal::allowed(fault::Op::find)) return kInvalidFindHandle;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA(toNativePath(pattern).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return kInvalidFindHandle;
  FindState* s;
  try {
    fill(fd, out);
    s = new FindState{h};
  } catch (...) {
    FindClose(h);  // out of memory must not cost the search handle
    throw;
  }
  internal::handleOpened();
  return s;
}

bool findNextFile(FindHandle s, FindData& out) {
  if (s == kInvalidFindHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (!internal::allowed(fault::Op::find)) return false;
  WIN32_FIND_DATAA fd;
  if (!FindNextFileA(s->h, &fd)) return false;  // GetLastError() tells the end from a failure
  fill(fd, out);
  return true;
}

bool findClose(FindHandle s) {
  if (s == kInvalidFindHandle) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  const BOOL ok = FindClose(s->h);
  internal::handleClosed();
  delete s;
  return ok != 0;
}

}  // namespace os

#endif  // _WIN32
