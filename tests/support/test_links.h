// Symbolic links a test plants to see that the file seam refuses or ignores them. Made through
// the system itself (the seam makes no links), header-only, so that every test executable can
// use it.
#ifndef MODELDB_TESTS_SUPPORT_TEST_LINKS_H
#define MODELDB_TESTS_SUPPORT_TEST_LINKS_H

#include <filesystem>
#include <string>
#include <system_error>

// A link at `at` to `target` (a folder's link where `target` is a folder); false where the
// system makes none, and the caller skips.
inline bool MakeTestLink(std::string const& target, std::string const& at) {
  std::error_code ec;
  if (std::filesystem::is_directory(target)) {
    std::filesystem::create_directory_symlink(target, at, ec);
  } else {
    std::filesystem::create_symlink(target, at, ec);
  }
  return !ec;
}

#endif  // MODELDB_TESTS_SUPPORT_TEST_LINKS_H
