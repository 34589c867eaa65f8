// File-system calls named after the Windows and C-runtime calls the model library was written
// against, with their results and error codes, on every platform. Paths may use '/' or '\\'.
//
// The Windows rules hold on POSIX too, so code tested here behaves the same there: a read-only
// file (no owner write permission) cannot be deleted until setFileAttributesNormal is called, and
// a symbolic link is never followed by a delete, an attribute change or a directory search.
// Every call that changes the file system can be failed through os/Fault.h; an injected failure
// sets lastError() to kErrorGenFailure.
#ifndef PLATFORM_OS_FS_H
#define PLATFORM_OS_FS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace os {

// Windows-style error codes, as lastError() gives them.
constexpr std::uint32_t kErrorSuccess = 0;
constexpr std::uint32_t kErrorFileNotFound = 2;
constexpr std::uint32_t kErrorPathNotFound = 3;
constexpr std::uint32_t kErrorAccessDenied = 5;
constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;
constexpr std::uint32_t kErrorNoMoreFiles = 18;
constexpr std::uint32_t kErrorGenFailure = 31;
constexpr std::uint32_t kErrorSharingViolation = 32;
constexpr std::uint32_t kErrorFileExists = 80;
constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorDiskFull = 112;
constexpr std::uint32_t kErrorInvalidName = 123;
constexpr std::uint32_t kErrorDirNotEmpty = 145;
constexpr std::uint32_t kErrorAlreadyExists = 183;
constexpr std::uint32_t kErrorFilenameTooLong = 206;
constexpr std::uint32_t kErrorDirectory = 267;

// The calling thread's last error (GetLastError / SetLastError).
std::uint32_t lastError();
void setLastError(std::uint32_t code);

// The path as the file system wants it: '\\' becomes '/' on POSIX, '/' becomes '\\' on Windows.
std::string toNativePath(const std::string& path);

// The calls below that change the file system return their result as the Windows call does and,
// when `err` is given, store one line of context there on failure, as os/File.h does:
// "<operation> '<path>': <reason>".

// CopyFileA. Copies the contents (and, on POSIX, the permission bits). With overwrite false an
// existing target makes it fail with kErrorFileExists; a read-only target is never overwritten.
bool copyFile(const std::string& from, const std::string& to, bool overwrite,
              std::string* err = nullptr);
// DeleteFileA. Fails for a directory, a missing file and a read-only file. A link is removed
// itself, never its target.
bool deleteFile(const std::string& path, std::string* err = nullptr);
// RemoveDirectoryA. Only an empty directory (or a link to a directory, which is removed itself).
bool removeDirectory(const std::string& path, std::string* err = nullptr);
// SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL = 128). On POSIX: gives the owner write
// permission (leaves a link alone and succeeds). Fails when the path does not exist.
bool setFileAttributesNormal(const std::string& path, std::string* err = nullptr);
// _access: mode 0 exists, 2 writable (not read-only), 4 readable, 6 both; any other mode is
// refused (-1, kErrorInvalidParameter). 0 or -1.
int access(const std::string& path, int mode);
// _unlink: like deleteFile. 0 or -1.
int unlinkFile(const std::string& path, std::string* err = nullptr);
// rename, replacing an existing target in one step (MoveFileExA with MOVEFILE_REPLACE_EXISTING on
// Windows). 0 or -1.
int renamePath(const std::string& from, const std::string& to, std::string* err = nullptr);

// Whether the path names an existing file that is not a directory (links followed).
bool fileExists(const std::string& path);
// Whether the path names an existing directory (links followed).
bool isDirectory(const std::string& path);
// Whether the path names something that exists and is neither a regular file nor a directory
// (links followed): a device, a pipe, a socket; on Windows also the reserved names NUL and CON.
// Renaming a file over one would replace it, not write to it.
bool isSpecialFile(const std::string& path);
// Creates one directory; fails with kErrorAlreadyExists when the path exists.
bool createDirectory(const std::string& path, std::string* err = nullptr);
// Hands a directory's entries (creations, renames) to durable storage. A no-op on Windows.
bool syncDirectory(const std::string& path, std::string* err = nullptr);

// One entry of a directory search.
struct FindData {
  std::string name;          // the entry's name, without its directory
  bool isDirectory = false;  // a real directory: never true for a link
  bool isSymlink = false;    // a symbolic link (a reparse point on Windows), not followed
  bool isReadOnly = false;   // read-only attribute (POSIX: no owner write permission)
};

// An open search; kInvalidFindHandle when none.
struct FindState;
using FindHandle = FindState*;
constexpr FindHandle kInvalidFindHandle = nullptr;

// FindFirstFileA. `pattern` is "<dir>\\*" or "<dir>/*" ("*" and "?" wildcards in the last part,
// matched case-sensitively on POSIX). "." and ".." come first, as Windows reports them. Returns
// kInvalidFindHandle with lastError() set (kErrorPathNotFound for a missing directory,
// kErrorFileNotFound when nothing matches). The caller closes a valid handle with findClose.
FindHandle findFirstFile(const std::string& pattern, FindData& out);
// FindNextFileA. false at the end with lastError() == kErrorNoMoreFiles, or false on failure
// with another code. On POSIX, entries removed since the search started are skipped.
bool findNextFile(FindHandle h, FindData& out);
// FindClose. Frees the handle; false for kInvalidFindHandle.
bool findClose(FindHandle h);

// A directory held open, so that what is done to its entries stays inside it whatever is renamed
// or swapped for a link meanwhile: on POSIX every call works relative to the directory's own
// descriptor (openat, unlinkat, never following a link); on Windows the directory and the chain
// it was opened through are held open without delete sharing, so none of them can be moved or
// replaced, and every entry is examined and removed through a handle of its own that does not
// follow a reparse point.
//
// An entry name is one component: not empty, not "." or "..", no '/' (on Windows no '\\' or ':'
// either) and no NUL; any other name is refused (kErrorInvalidName). Listing counts as a
// directory search for fault injection (Op::find once, then once per entry), each removal as
// Op::remove. No call changes the mode or the attributes of anything that it does not remove.
class Dir {
 public:
  enum class Kind { missing, file, directory, link, other };
  struct Entry {
    std::string name;
    Kind kind = Kind::other;  // as found, links not followed
  };

  // Opens the directory at `path`; null on failure, also when its last component is a link
  // (kErrorInvalidName, "is a link") or no directory. Links on the way to it are followed. The
  // caller owns the result.
  static std::unique_ptr<Dir> open(const std::string& path, std::string* err = nullptr);
  // Opens the directory that holds the last component of `path` (links on the way followed) and
  // stores that component in *leaf; null when there is none ("", a root, or a last component
  // that is "." or "..") or the directory cannot be opened.
  static std::unique_ptr<Dir> openParent(const std::string& path, std::string* leaf,
                                         std::string* err = nullptr);
  ~Dir();
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;

  // Opens the entry `name` as a directory; null when it is a link, no directory or missing.
  std::unique_ptr<Dir> openChild(const std::string& name, std::string* err = nullptr) const;
  // The entries except "." and "..", in no particular order. `out` is emptied first.
  bool list(std::vector<Entry>& out, std::string* err = nullptr) const;
  // What is at `name`, not following a link; Kind::missing when nothing is. False on failure.
  bool kindOf(const std::string& name, Kind* kind, std::string* err = nullptr) const;
  // Removes the entry `name` when it is not a directory: a file, also a read-only one (no other
  // name of the same file loses its read-only state), or a link itself, never what it points to.
  bool removeFile(const std::string& name, std::string* err = nullptr) const;
  // Removes the empty directory `name`; a link there is refused (kErrorDirectory).
  bool removeDirectory(const std::string& name, std::string* err = nullptr) const;
  // Its path in the system's form (native separators, no trailing one), for messages.
  const std::string& path() const { return path_; }

  // Whether `name` is one component in the sense above.
  static bool isComponent(const std::string& name);

 private:
  struct Handle;
  Dir(std::string path, std::unique_ptr<Handle> handle);
  std::string entryPath(const std::string& name) const;

  std::string path_;
  std::unique_ptr<Handle> handle_;  // the descriptor (POSIX) or the held handles (Windows)
};

}  // namespace os

#endif  // PLATFORM_OS_FS_H
