// A scratch directory for one sweep, and images of what it holds, so that every case of a sweep
// starts from the same files. The bookkeeping here deliberately bypasses the platform's file
// seam: setting up a case must never move a fault counter.
#ifndef MODELDB_TESTS_RELIABILITY_REL_SCRATCH_H
#define MODELDB_TESTS_RELIABILITY_REL_SCRATCH_H

#include <map>
#include <string>

// Every regular file below a directory: path relative to it ('/' separators) -> content.
// Empty directories are kept as entries ending in '/' with empty content.
using RelDiskImage = std::map<std::string, std::string>;

class RelScratchDir {
 public:
  // A new, empty directory named after `tag`, under $MODELDB_REL_TMPDIR when that is set, else
  // under the test temporary directory.
  explicit RelScratchDir(std::string const& tag);
  // Removes the directory with everything in it.
  ~RelScratchDir();
  RelScratchDir(RelScratchDir const&) = delete;
  RelScratchDir& operator=(RelScratchDir const&) = delete;

  // The directory's path, '/' separated, without a trailing '/'.
  std::string const& path() const { return path_; }
  // `name` below the directory.
  std::string file(std::string const& name) const { return path_ + "/" + name; }

  // What the directory holds now.
  RelDiskImage capture() const;
  // Makes the directory hold exactly `image` (files it has beyond the image are removed).
  void restore(RelDiskImage const& image) const;

 private:
  std::string path_;
};

// What the directory at `path` holds now, and making it hold exactly `image`.
RelDiskImage relCapture(std::string const& path);
void relRestore(std::string const& path, RelDiskImage const& image);

// Reads / writes a whole file outside the file seam. read: false when it cannot be read.
bool relReadFile(std::string const& path, std::string& out);
void relWriteFile(std::string const& path, std::string const& bytes);

// "name (size bytes)" for every entry, for messages.
std::string relDescribe(RelDiskImage const& image);

#endif  // MODELDB_TESTS_RELIABILITY_REL_SCRATCH_H
