// A scratch directory per test, removed (with everything below it) afterwards.
#ifndef TESTS_PLATFORM_OS_TEMPDIR_H
#define TESTS_PLATFORM_OS_TEMPDIR_H

#include <filesystem>
#include <random>
#include <string>

#include "os/Env.h"
#include "os/Fault.h"

namespace ostest {

// Makes a uniquely named directory under the system temp path and deletes the whole tree on
// destruction, so a test builds its paths with operator/ and cleans up nothing itself. Copying is
// disabled because two owners would delete the same tree.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    const std::string leaf =
        "modeldb-os-" + std::to_string(os::nowNanos()) + "-" + std::to_string(rd());
    path_ = (std::filesystem::temp_directory_path() / leaf).string();
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    os::fault::reset();
    // The error_code overloads keep filesystem errors from throwing out of the destructor.
    std::error_code ec;
    // Read-only entries must not keep the tree alive.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // permissions() follows links, so touching one would change its target, which may lie
      // outside the tree.
      if (!it->is_symlink()) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      }
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& leaf) const { return path_ + "/" + leaf; }

 private:
  std::string path_;
};

}  // namespace ostest

#endif  // TESTS_PLATFORM_OS_TEMPDIR_H
