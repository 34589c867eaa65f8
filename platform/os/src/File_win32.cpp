// os::File on Windows: file handles opened shared for reading, writing and deleting.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "OsInternal.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/os/Fs.h"

namespace os {

using internal::fail;

namespace internal {

// Turns a Windows error code into text. The system's message ends in a line break, which is
// trimmed so that the code can follow on the same line, as in "Access is denied. (error 5)" on an
// English system.
std::string systemReason(int code) {
  char* msg = nullptr;
  // With ALLOCATE_BUFFER the call stores a pointer to its own buffer in msg, hence the cast of
  // &msg and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 as they are, since
  // no arguments are passed.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<LPSTR>(&msg), 0, nullptr);
  std::string s = (n != 0 && msg) ? std::string(msg, n) : std::string("unknown error");
  if (msg) LocalFree(msg);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s + " (error " + std::to_string(code) + ")";
}

}  // namespace internal

namespace {

// One ReadFile or WriteFile call moves at most this much.
constexpr std::size_t kMaxChunk = std::size_t(1) << 30;

HANDLE asHandle(std::intptr_t v) { return reinterpret_cast<HANDLE>(v); }
// Tested by equality, not by sign as on POSIX, because a handle is an opaque value.
constexpr std::intptr_t kClosed = -1;  // INVALID_HANDLE_VALUE

// Call it straight after the failing function: another API call in between may replace the code it
// reads.
bool failLast(std::string* err, const char* op, const std::string& path) {
  return fail(err, op, path, internal::systemReason(static_cast<int>(GetLastError())));
}

bool writeAll(HANDLE h, const char* p, std::size_t n) {
  while (n > 0) {
    // The cap is applied before the cast because DWORD has 32 bits: a 4 GiB request cast directly
    // would become 0 and look like a full disk below. Capped, it goes out as four calls of 1 GiB.
    const DWORD want = static_cast<DWORD>(n > kMaxChunk ? kMaxChunk : n);
    DWORD done = 0;
    if (!WriteFile(h, p, want, &done, nullptr)) return false;
    if (done == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    p += done;
    n -= done;
  }
  return true;
}

}  // namespace

std::unique_ptr<File> File::open(const std::string& path, Mode mode, std::string* err) {
  if (!internal::allowed(fault::Op::open)) {
    fail(err, "open", path, internal::kInjected);
    return nullptr;
  }
  DWORD access = 0, disposition = 0;
  // OPEN_EXISTING fails on a missing file, CREATE_ALWAYS empties one that exists, and CREATE_NEW
  // refuses it.
  switch (mode) {
    case kRead:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case kWriteTruncate:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case kReadWrite:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_EXISTING;
      break;
    case kReadWriteTruncate:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    // OPEN_ALWAYS creates or keeps the file, and nothing in these flags makes writes append;
    // write() does that by moving the pointer when append_ is set.
    case kAppend:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case kCreateNew:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      fail(err, "open", path, "invalid mode");
      return nullptr;
  }
  const std::string native = toNativePath(path);
  // Must precede CreateFileA, which may create or empty the file at once.
  if (mode != kRead) internal::durability::before(native);
  // A new file never goes through a reparse point that is at the path already.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (mode == kCreateNew ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE h =
      CreateFileA(native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    failLast(err, "open", path);
    return nullptr;
  }
  // A pipe, a console or a device ("NUL", "COM1") is no file of ours.
  const DWORD kind = GetFileType(h);
  if (kind != FILE_TYPE_DISK) {
    CloseHandle(h);
    // Set after CloseHandle, which may itself change the last error.
    SetLastError(ERROR_ACCESS_DENIED);
    fail(err, "open", path,
         kind == FILE_TYPE_PIPE ? "not a regular file (a pipe)" : "not a regular file (a device)");
    return nullptr;
  }
  const std::intptr_t handle = reinterpret_cast<std::intptr_t>(h);
  std::unique_ptr<File> file;
  try {
    file.reset(new File(path, handle, mode == kAppend));
  } catch (...) {
    CloseHandle(h);  // out of memory must not cost a handle
    throw;
  }
  internal::handleOpened();
  if (mode != kRead)
    internal::durability::opened(handle, native, mode == kWriteTruncate || mode == kReadWriteTruncate);
  return file;
}

// Like close() but without a fault point or a reported error; after close() the handle is kClosed
// and nothing happens.
File::~File() {
  if (handle_ != kClosed) {
    internal::durability::closed(handle_);
    internal::handleClosed();
    CloseHandle(asHandle(handle_));
  }
}

bool File::isOpen() const { return handle_ != kClosed; }

// Succeeds with *got below n only at end of file. If a later chunk fails, *got still counts the
// bytes that arrived before it.
bool File::read(void* buf, std::size_t n, std::size_t* got, std::string* err) {
  *got = 0;
  if (handle_ == kClosed) return fail(err, "read", path_, "file is closed");
  if (!internal::allowed(fault::Op::read)) return fail(err, "read", path_, internal::kInjected);
  char* p = static_cast<char*>(buf);
  while (*got < n) {
    const std::size_t left = n - *got;
    const DWORD want = static_cast<DWORD>(left > kMaxChunk ? kMaxChunk : left);
    DWORD done = 0;
    if (!ReadFile(asHandle(handle_), p + *got, want, &done, nullptr)) {
      // Some reads report the end as this error instead of a zero count; both end the loop with
      // success.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return failLast(err, "read", path_);
    }
    if (done == 0) break;  // end of file
    *got += done;
  }
  return true;
}

bool File::write(const void* buf, std::size_t n, std::string* err) {
  if (handle_ == kClosed) return fail(err, "write", path_, "file is closed");
  if (!internal::allowed(fault::Op::write)) return fail(err, "write", path_, internal::kInjected);
  HANDLE h = asHandle(handle_);
  // The pointer goes to the end on each write() call, so a seek() in between affects reads but not
  // where appended data lands.
  if (append_) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(h, zero, nullptr, FILE_END)) return failLast(err, "write", path_);
  }
  const char* p = static_cast<const char*>(buf);
  bool torn = false;
  const std::size_t prefix = internal::writablePrefix(n, &torn);
  // Precedes the first WriteFile, so a partial write is reported as well.
  internal::durability::wrote(handle_);
  if (!torn) {
    if (writeAll(h, p, n)) return true;
    return failLast(err, "write", path_);
  }
  // Torn: the prefix lands, then garbage where the rest should be, then the failure.
  if (writeAll(h, p, prefix)) {
    // With n of 100 and a prefix of 40, 40 real bytes are followed by a request for 60 of garbage.
    // The result of writing them is ignored, as the call fails anyway.
    const std::string junk = internal::garbage(n - prefix);
    writeAll(h, junk.data(), junk.size());
  }
  // Set last because the WriteFile calls above can change the last error.
  SetLastError(kErrorGenFailure);
  return fail(err, "write", path_, "torn write (injected crash)");
}

bool File::sync(std::string* err) {
  if (handle_ == kClosed) return fail(err, "sync", path_, "file is closed");
  if (!internal::allowed(fault::Op::sync)) return fail(err, "sync", path_, internal::kInjected);
  // FlushFileBuffers needs write access, so a File opened with kRead fails here.
  if (!FlushFileBuffers(asHandle(handle_))) return failLast(err, "sync", path_);
  internal::durability::synced(handle_);
  return true;
}

bool File::seek(std::int64_t offset, std::string* err) {
  if (handle_ == kClosed) return fail(err, "seek", path_, "file is closed");
  if (offset < 0) return fail(err, "seek", path_, "negative offset");
  LARGE_INTEGER li;
  // QuadPart holds 64 bits, so each non-negative offset fits without a narrowing check.
  li.QuadPart = offset;
  if (!SetFilePointerEx(asHandle(handle_), li, nullptr, FILE_BEGIN)) {
    return failLast(err, "seek", path_);
  }
  return true;
}

// A result of -1 means failure, which no real size equals. The file pointer does not move.
std::int64_t File::size(std::string* err) {
  if (handle_ == kClosed) {
    fail(err, "size", path_, "file is closed");
    return -1;
  }
  LARGE_INTEGER li;
  if (!GetFileSizeEx(asHandle(handle_), &li)) {
    failLast(err, "size", path_);
    return -1;
  }
  return static_cast<std::int64_t>(li.QuadPart);
}

bool File::close(std::string* err) {
  if (handle_ == kClosed) return fail(err, "close", path_, "file is closed");
  HANDLE h = asHandle(handle_);
  internal::durability::closed(handle_);
  internal::handleClosed();
  // Cleared before CloseHandle, so whatever that returns the File counts as closed and the
  // destructor leaves the handle alone.
  handle_ = kClosed;
  const bool allow = internal::allowed(fault::Op::close);
  // A real failure is reported ahead of an injected one; in both cases the File stays closed and a
  // second close() fails.
  if (!CloseHandle(h)) return failLast(err, "close", path_);
  if (!allow) {
    SetLastError(kErrorGenFailure);
    return fail(err, "close", path_, internal::kInjected);
  }
  return true;
}

}  // namespace os

#endif  // _WIN32
