/*
 * Creates a uniquely named directory, reads its tree into a map of relative names and bytes, and
 * rebuilds the tree from such a map. RelScratchDir owns the directory for its lifetime and hands
 * capture and restore to the free functions, which work on any path. Failures to create the
 * directory or write a file become non-fatal test failures, so the caller keeps running.
 */
#include "reliability/harness/rel_scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include <modeldb/platform/os/Env.h>

namespace fs = std::filesystem;

namespace {

std::string generic(fs::path const& p) { return p.generic_string(); }

}  // namespace

RelScratchDir::RelScratchDir(std::string const& tag) {
  // Shared by all instances, so two directories made in the same nanosecond still get different
  // names.
  static std::atomic<unsigned> serial{0};
  // MODELDB_REL_TMPDIR may point at a memory file system: the sweeps sync thousands of times.
  const std::string chosen = os::getEnv("MODELDB_REL_TMPDIR");
  fs::path base(chosen.empty() ? ::testing::TempDir() : chosen);
  for (int attempt = 0;; ++attempt) {
    fs::path dir = base / ("modeldb-rel-" + tag + "-" + std::to_string(os::nowNanos()) + "-" +
                           std::to_string(serial++));
    std::error_code ec;
    // This is also false when the directory already exists, so a name that is taken leads to
    // another try rather than to sharing it.
    if (fs::create_directories(dir, ec)) {
      path_ = generic(dir);
      return;
    }
    if (attempt > 100) {
      ADD_FAILURE() << "cannot create a scratch directory under " << base;
      path_ = generic(dir);
      return;
    }
  }
}

RelScratchDir::~RelScratchDir() {
  std::error_code ec;
  // Files a case left read-only must not keep the directory alive.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Done before increment() descends, so a folder that was unreadable can be entered.
    // increment() sets ec anew, so one failed change does not end the walk.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

RelDiskImage RelScratchDir::capture() const { return relCapture(path_); }

void RelScratchDir::restore(RelDiskImage const& image) const { relRestore(path_, image); }

RelDiskImage relCapture(std::string const& path_) {
  RelDiskImage image;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = generic(fs::relative(it->path(), path_));
    if (it->is_directory()) {
      // Only empty folders need an entry; the others are implied by the names of their files, as
      // "lib/a" implies "lib".
      if (fs::is_empty(it->path())) image[rel + "/"] = std::string();
    } else if (it->is_regular_file()) {
      std::string bytes;
      relReadFile(generic(it->path()), bytes);
      image[rel] = bytes;
    }
  }
  return image;
}

void relRestore(std::string const& path_, RelDiskImage const& image) {
  std::error_code ec;
  // Removes the top-level entries with all below them but keeps the directory itself, so path_
  // stays valid.
  for (auto const& entry : fs::directory_iterator(path_, ec)) {
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(entry.path(), ec);
  }
  for (auto const& f : image) {
    fs::path p = fs::path(path_) / f.first;
    if (!f.first.empty() && f.first.back() == '/') {
      fs::create_directories(p, ec);
      continue;
    }
    // Images have no entries for non-empty folders, so each file brings its own parents; existing
    // ones are no error.
    fs::create_directories(p.parent_path(), ec);
    relWriteFile(generic(p), f.second);
  }
}

bool relReadFile(std::string const& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Replaces the old content of `out`, which stays untouched when the open fails. Binary mode
  // keeps line endings, so images compare byte for byte.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void relWriteFile(std::string const& path, std::string const& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string relDescribe(RelDiskImage const& image) {
  std::ostringstream s;
  const char* sep = "";
  for (auto const& f : image) {
    s << sep << f.first << " (" << f.second.size() << " bytes)";
    sep = ", ";
  }
  return image.empty() ? std::string("nothing") : s.str();
}
