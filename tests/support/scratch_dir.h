// A scratch directory for one test, made and removed through the platform's file seam (os::),
// as the library itself sees files. Header-only and standing on platform/os alone, so that
// every test executable can use it.
#ifndef MODELDB_TESTS_SUPPORT_SCRATCH_DIR_H
#define MODELDB_TESTS_SUPPORT_SCRATCH_DIR_H

#include <gtest/gtest.h>

#include <string>

#include <modeldb/platform/os/Env.h>
#include <modeldb/platform/os/Fault.h>
#include <modeldb/platform/os/Fs.h>

class TestScratchDir {
 public:
  // A new, empty directory under the test temporary directory, named after `tag`.
  explicit TestScratchDir(std::string const& tag = "test") {
    static unsigned serial = 0;
    const std::string base = ::testing::TempDir() + "modeldb-" + tag + "-";
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string candidate =
          base + std::to_string(os::nowNanos()) + "-" + std::to_string(++serial);
      if (os::createDirectory(candidate)) path_ = candidate;
    }
    if (path_.empty()) ADD_FAILURE() << "no scratch directory could be made under " << base;
  }
  // Removes the directory with everything below it: read-only entries too, links themselves
  // (never what they point to). Injected faults are switched off first, so that a test that
  // leaves one armed cannot keep its files.
  ~TestScratchDir() {
    os::fault::reset();
    if (!path_.empty()) removeTree(path_);
  }
  TestScratchDir(TestScratchDir const&) = delete;
  TestScratchDir& operator=(TestScratchDir const&) = delete;

  // The directory, '/'-separated below the temporary directory, without a trailing '/'.
  std::string const& path() const { return path_; }
  std::string operator/(std::string const& leaf) const { return path_ + "/" + leaf; }

  // Removes the directory `dir` and what it holds, as the destructor does.
  static void removeTree(std::string const& dir) {
    os::FindData entry;
    os::FindHandle h = os::findFirstFile(dir + "/*", entry);
    if (h != os::kInvalidFindHandle) {
      do {
        if (entry.name == "." || entry.name == "..") continue;
        const std::string child = dir + "/" + entry.name;
        if (entry.isDirectory) {
          os::setFileAttributesNormal(child);
          removeTree(child);
        } else if (entry.isSymlink) {
          if (!os::deleteFile(child)) os::removeDirectory(child);
        } else {
          os::setFileAttributesNormal(child);
          os::deleteFile(child);
        }
      } while (os::findNextFile(h, entry));
      os::findClose(h);
    }
    os::setFileAttributesNormal(dir);
    os::removeDirectory(dir);
  }

 private:
  std::string path_;
};

#endif  // MODELDB_TESTS_SUPPORT_SCRATCH_DIR_H
