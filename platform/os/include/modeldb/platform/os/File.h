// The one seam between the project and the file system: every byte that reaches a file goes
// through os::File, and every file operation can be made to fail on demand (os/Fault.h).
//
// Every call returns true on success. On failure it returns false and, when `err` is given,
// stores one line of context there: "<operation> '<path>': <reason>".
// Paths may use either separator ('/' or '\'); the file system sees the native one. Files are
// always opened in byte mode and shared with other readers and writers. Only regular files are
// opened: a directory, FIFO, device or socket is refused at once (opening never waits on a FIFO
// or a device, and nothing is read from one).
#ifndef PLATFORM_OS_FILE_H
#define PLATFORM_OS_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace os {

class File {
 public:
  enum Mode {
    kRead,               // existing file, reading from its start
    kWriteTruncate,      // created or truncated, writing from its start
    kReadWrite,          // existing file, reading and writing
    kReadWriteTruncate,  // created or truncated, reading and writing
    kAppend,             // created if missing, reading and writing; every write goes to the end
    kCreateNew,          // created for writing; fails when anything, even a link, is at the path
  };

  // Opens `path`; null on failure. The caller owns the result.
  static std::unique_ptr<File> open(const std::string& path, Mode mode, std::string* err = nullptr);

  // Closes the file if still open, ignoring errors (call close() to see them).
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to n bytes; *got receives the count, which is below n only at the end of the file.
  // REQUIRES: got is not null.
  bool read(void* buf, std::size_t n, std::size_t* got, std::string* err = nullptr);
  // Writes all n bytes or fails (a short write is a failure).
  bool write(const void* buf, std::size_t n, std::string* err = nullptr);
  // Hands the file's data to durable storage (fsync / FlushFileBuffers).
  bool sync(std::string* err = nullptr);
  // Moves to an absolute offset (beyond the end is allowed; a later write fills the gap).
  // Seeking and size() are not fault-injected: they change nothing on disk.
  bool seek(std::int64_t offset, std::string* err = nullptr);
  // Current size in bytes, or -1 on failure.
  std::int64_t size(std::string* err = nullptr);
  bool close(std::string* err = nullptr);
  bool isOpen() const;
  const std::string& path() const { return path_; }

 private:
  File(std::string path, std::intptr_t handle, bool append)
      : path_(std::move(path)), handle_(handle), append_(append) {}
  std::string path_;
  std::intptr_t handle_;  // fd on POSIX, HANDLE on Windows; -1 when closed
  [[maybe_unused]] bool append_;  // kAppend: every write goes to the end (POSIX: O_APPEND)
};

// Reads the whole file into `out`. Fails when the file is larger than maxBytes.
bool readFile(const std::string& path, std::string& out, std::string* err = nullptr,
              std::size_t maxBytes = std::size_t(1) << 31);

// Writes `data` to `path` so that a crash at any point leaves either the old file or the new one:
// write "<path>.tmp", sync it, rename it over `path` in one step, sync the directory. On failure
// the old file is untouched and the temporary file is removed. If only the final directory sync
// fails, the new contents are already in place but may not survive a power loss: the call still
// reports failure.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t n,
                         std::string* err = nullptr);

}  // namespace os

#endif  // PLATFORM_OS_FILE_H
