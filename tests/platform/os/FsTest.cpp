// os/Fs.h: the Windows-shaped file functions and the directory search, on this platform.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_links.h"
#include "modeldb/platform/os/Fault.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/os/Fs.h"

namespace {

namespace fs = std::filesystem;
namespace fault = os::fault;

// Exercises the os file functions, the find-style directory search and os::Dir on a scratch
// directory. Make, Dir and MakeReadOnly build the starting state, the calls under test change it,
// and return values, os::lastError() and the remaining contents are checked. lastError is shared
// state, so it is read directly after the call it describes. Later fixtures build on this one to
// show that links are reported or removed as links, leaving their targets alone. The fault
// injector is reset around each test.
class FsTest : public ::testing::Test {
 protected:
  void SetUp() override { fault::reset(); }
  void TearDown() override { fault::reset(); }

  std::string Make(const std::string& leaf, const std::string& data = "data") {
    const std::string p = dir_ / leaf;
    std::unique_ptr<os::File> f = os::File::open(p, os::File::kWriteTruncate);
    // Short-circuiting covers a failed open, where f is null. The path is returned even on
    // failure, so the test goes on with the failure recorded. A leaf such as "sub/file" needs its
    // directory made first.
    EXPECT_TRUE(f && f->write(data.data(), data.size()) && f->close()) << p;
    return p;
  }
  std::string Dir(const std::string& leaf) {
    const std::string p = dir_ / leaf;
    EXPECT_TRUE(os::createDirectory(p)) << p;
    return p;
  }
  static void MakeReadOnly(const std::string& p) {
    // Removes the write bit for owner, group and others, so no class of user keeps it.
    fs::permissions(p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  static std::string Contents(const std::string& p) {
    std::string out;
    EXPECT_TRUE(os::readFile(p, out));
    return out;
  }
  // Every entry of a search, in the order reported; lastError at the end in *endCode.
  static std::vector<os::FindData> List(const std::string& pattern, std::uint32_t* endCode) {
    std::vector<os::FindData> out;
    os::FindData d;
    os::FindHandle h = os::findFirstFile(pattern, d);
    if (h == os::kInvalidFindHandle) {
      *endCode = os::lastError();
      return out;
    }
    // The first call has already filled d, so that entry is stored before the next one is asked
    // for.
    do out.push_back(d);
    while (os::findNextFile(h, d));
    *endCode = os::lastError();
    // Closing comes after the end code was read, because another os call could replace lastError.
    EXPECT_TRUE(os::findClose(h));
    return out;
  }

  TestScratchDir dir_;
};

TEST_F(FsTest, ToNativePathUsesThePlatformsSeparator) {
#ifdef _WIN32
  EXPECT_EQ(os::toNativePath("C:/models/cell.gm"), "C:\\models\\cell.gm");
  EXPECT_EQ(os::toNativePath("a/b\\c"), "a\\b\\c");
#else
  // Backslashes turn into slashes even behind a drive letter, which itself stays as it is.
  EXPECT_EQ(os::toNativePath("C:\\models\\cell.gm"), "C:/models/cell.gm");
  EXPECT_EQ(os::toNativePath("a/b\\c"), "a/b/c");
#endif
  EXPECT_EQ(os::toNativePath(""), "");
}

TEST_F(FsTest, CopyFileOverwritesOnlyWhenAsked) {
  const std::string a = Make("a", "first"), b = Make("b", "second");
  EXPECT_FALSE(os::copyFile(a, b, /*overwrite=*/false));
  EXPECT_EQ(os::lastError(), os::kErrorFileExists);
  EXPECT_EQ(Contents(b), "second");
  EXPECT_TRUE(os::copyFile(a, b, /*overwrite=*/true));
  EXPECT_EQ(Contents(b), "first");
  EXPECT_TRUE(os::copyFile(a, dir_ / "c", false));
  EXPECT_EQ(Contents(dir_ / "c"), "first");
  EXPECT_FALSE(os::copyFile(dir_ / "missing", dir_ / "d", true));
  EXPECT_EQ(os::lastError(), os::kErrorFileNotFound);
  // A copy whose source is missing must not leave an empty target behind.
  EXPECT_FALSE(os::fileExists(dir_ / "d"));
}

TEST_F(FsTest, CopyFileOntoItselfKeepsTheData) {
  const std::string a = Make("self", "precious");
  EXPECT_FALSE(os::copyFile(a, a, true));
  // The same file under another spelling: comparing the path strings would not catch it, and
  // truncating the target would destroy the source.
  EXPECT_FALSE(os::copyFile(a, dir_.path() + "\\self", true));
  EXPECT_EQ(Contents(a), "precious");
}

TEST_F(FsTest, CopyFileRefusesAReadOnlyTargetAndCarriesReadOnlyness) {
  const std::string a = Make("src", "new"), b = Make("dst", "old");
  MakeReadOnly(b);
  // The overwrite flag permits replacing a file, but not one that is read-only.
  EXPECT_FALSE(os::copyFile(a, b, true));
  EXPECT_EQ(os::lastError(), os::kErrorAccessDenied);
  EXPECT_EQ(Contents(b), "old");
  MakeReadOnly(a);
  ASSERT_TRUE(os::copyFile(a, dir_ / "ro-copy", false));
  // Mode 2 asks for write access, so -1 shows that the copy took over the source's read-only
  // state.
  EXPECT_EQ(os::access(dir_ / "ro-copy", 2), -1);
}

TEST_F(FsTest, DeleteFileNeedsNormalAttributesForReadOnlyFiles) {
  const std::string p = Make("ro");
  MakeReadOnly(p);
  // POSIX itself would allow this, since there deletion depends on the directory's permissions.
  // The refusal therefore has to come from deleteFile checking the file's own mode.
  EXPECT_FALSE(os::deleteFile(p));
  EXPECT_EQ(os::lastError(), os::kErrorAccessDenied);
  EXPECT_EQ(os::unlinkFile(p), -1);
  ASSERT_TRUE(os::setFileAttributesNormal(p));
  EXPECT_EQ(os::access(p, 2), 0);
  EXPECT_TRUE(os::deleteFile(p));
  EXPECT_EQ(os::access(p, 0), -1);
  EXPECT_FALSE(os::deleteFile(p));
  EXPECT_EQ(os::lastError(), os::kErrorFileNotFound);
  // There is nothing left to change, so this fails too.
  EXPECT_FALSE(os::setFileAttributesNormal(p));
}

TEST_F(FsTest, FileCallsRefuseDirectoriesAndDirectoryCallsRefuseFiles) {
  const std::string d = Dir("sub");
  const std::string f = Make("sub/file");
  EXPECT_FALSE(os::deleteFile(d));
  // The directory still holds sub/file. Once that is unlinked below, the same call succeeds.
  EXPECT_FALSE(os::removeDirectory(d));
  EXPECT_EQ(os::lastError(), os::kErrorDirNotEmpty);
  EXPECT_FALSE(os::removeDirectory(f));
  // unlinkFile and renamePath return 0 for success and -1 for failure, the reverse of the bool
  // calls around them when used as a condition.
  EXPECT_EQ(os::unlinkFile(f), 0);
  EXPECT_TRUE(os::removeDirectory(d));
  EXPECT_FALSE(os::isDirectory(d));
}

TEST_F(FsTest, AccessModesAndExistenceQueries) {
  const std::string f = Make("q"), d = Dir("qd");
  struct Row {
    std::string path;
    int mode;
    int want;
  };
  // Mode 0 asks for existence, 2 for writing, 4 for reading and 6 for both. Modes 1 and 7 contain
  // a bit outside these and are refused although the file exists.
  const Row rows[] = {{f, 0, 0},  {f, 2, 0}, {f, 4, 0},
                      {f, 6, 0},  {d, 0, 0}, {dir_ / "none", 0, -1},
                      {f, 1, -1}, {f, 7, -1}};
  for (const Row& r : rows)
    EXPECT_EQ(os::access(r.path, r.mode), r.want) << r.path << " " << r.mode;
  MakeReadOnly(f);
  EXPECT_EQ(os::access(f, 2), -1);
  EXPECT_EQ(os::access(f, 4), 0);
  EXPECT_TRUE(os::fileExists(f));
  // A directory exists for access() but is not a file here.
  EXPECT_FALSE(os::fileExists(d));
  EXPECT_TRUE(os::isDirectory(d));
  EXPECT_FALSE(os::isDirectory(f));
  EXPECT_FALSE(os::createDirectory(d));
  EXPECT_EQ(os::lastError(), os::kErrorAlreadyExists);
}

// A save renames its temporary over the target; over a device or a pipe that would replace it.
TEST_F(FsTest, SpecialFilesAreNeitherFilesNorDirectories) {
  // A missing path is not special. On Windows a device name counts even with an extension or
  // behind a directory, while "null" is an ordinary name.
  const struct {
    std::string path;
    bool special;
  } rows[] = {{Make("plain"), false}, {Dir("folder"), false}, {dir_ / "none", false},
#ifdef _WIN32
              {"NUL", true}, {"nul.txt", true}, {dir_ / "com1", true}, {dir_ / "null", false},
#else
              {"/dev/null", true},
#endif
  };
  for (const auto& r : rows) EXPECT_EQ(os::isSpecialFile(r.path), r.special) << r.path;
}

TEST_F(FsTest, RenameReplacesTheTargetButNotAReadOnlyOne) {
  const std::string a = Make("ra", "A"), b = Make("rb", "B");
  ASSERT_EQ(os::renamePath(a, b), 0);
  EXPECT_EQ(Contents(b), "A");
  EXPECT_FALSE(os::fileExists(a));
  const std::string c = Make("rc", "C");
  MakeReadOnly(b);
  // POSIX rename would replace a read-only target, so renamePath has to check for it first. The
  // old contents prove that nothing moved.
  EXPECT_EQ(os::renamePath(c, b), -1);
  EXPECT_EQ(Contents(b), "A");
  EXPECT_EQ(os::renamePath(dir_ / "none", b), -1);
}

TEST_F(FsTest, InjectedFaultsFailEachChangingCall) {
  // Both must exist, so that the calls on them fail because of the fault and not for want of a
  // target.
  const std::string f = Make("x"), d = Dir("xd");
  struct Row {
    fault::Op op;
    std::function<bool()> call;
  };
  // The rows share f and d, so a call that did its work despite the fault would spoil the later
  // rows and the final checks.
  const std::vector<Row> rows = {
      {fault::Op::copy, [&] { return os::copyFile(f, dir_ / "y", true); }},
      {fault::Op::remove, [&] { return os::deleteFile(f); }},
      {fault::Op::remove, [&] { return os::removeDirectory(d); }},
      {fault::Op::remove, [&] { return os::unlinkFile(f) == 0; }},
      {fault::Op::attrib, [&] { return os::setFileAttributesNormal(f); }},
      {fault::Op::rename, [&] { return os::renamePath(f, dir_ / "z") == 0; }},
      {fault::Op::mkdir, [&] { return os::createDirectory(dir_ / "newdir"); }},
      {fault::Op::sync, [&] { return os::syncDirectory(d); }},
  };
  for (const Row& r : rows) {
    fault::reset();
    // Armed afresh for each row, since the fault fires once.
    fault::failAt(r.op, 1);
    EXPECT_FALSE(r.call());
    EXPECT_EQ(os::lastError(), os::kErrorGenFailure);
  }
  fault::reset();
  EXPECT_TRUE(os::fileExists(f)) << "a failed call changed nothing";
  EXPECT_TRUE(os::isDirectory(d));
  EXPECT_FALSE(os::fileExists(dir_ / "y"));
}

// --- Directory search.

// Each changing call says what it did, on what, and why it failed, in one line.
TEST_F(FsTest, FailuresCarryTheOperationThePathAndTheReason) {
  const std::string missing = dir_ / "missing";
  const std::string sub = Dir("sub");
  // The file keeps "sub" from being removed, and the existing "sub" makes creating it again fail,
  // so both rows have a real cause.
  Make("sub/f");
  struct Row {
    const char* what;
    std::function<bool(std::string*)> call;
    std::string prefix;
  };
  // unlinkFile reports under the same "delete" wording as deleteFile. Calls with two paths name
  // both.
  const std::vector<Row> rows = {
      {"delete", [&](std::string* e) { return os::deleteFile(missing, e); },
       "delete '" + missing + "': "},
      {"unlink", [&](std::string* e) { return os::unlinkFile(missing, e) == 0; },
       "delete '" + missing + "': "},
      {"rmdir", [&](std::string* e) { return os::removeDirectory(sub, e); },
       "remove directory '" + sub + "': "},
      {"mkdir", [&](std::string* e) { return os::createDirectory(sub, e); },
       "create directory '" + sub + "': "},
      {"attrib", [&](std::string* e) { return os::setFileAttributesNormal(missing, e); },
       "set attributes '" + missing + "': "},
      {"rename", [&](std::string* e) { return os::renamePath(missing, sub + "/g", e) == 0; },
       "rename '" + missing + "' to '" + sub + "/g': "},
      {"copy", [&](std::string* e) { return os::copyFile(missing, sub + "/g", true, e); },
       "copy '" + missing + "' to '" + sub + "/g': "},
  };
  for (Row const& row : rows) {
    std::string err;
    EXPECT_FALSE(row.call(&err)) << row.what;
    EXPECT_EQ(err.rfind(row.prefix, 0), 0u) << row.what << ": " << err;
    // Text beyond the prefix is the reason. Its wording is left open because it depends on the
    // platform.
    EXPECT_GT(err.size(), row.prefix.size()) << row.what << ": no reason";
    EXPECT_NE(os::lastError(), os::kErrorSuccess) << row.what << ": the code is still set";
  }
  fault::failAt(fault::Op::sync, 1);
  std::string err;
  EXPECT_FALSE(os::syncDirectory(sub, &err));
  EXPECT_EQ(err, "sync directory '" + sub + "': injected fault");
}

TEST_F(FsTest, FindReportsDotsFirstThenEveryEntryThenNoMoreFiles) {
  Make("one");
  Make("two");
  Dir("three");
  const std::string ro = Make("four");
  MakeReadOnly(ro);
  for (const std::string& pattern : {dir_ / "*", dir_.path() + "\\*"}) {
    SCOPED_TRACE(pattern);
    std::uint32_t end = 0;
    const std::vector<os::FindData> all = List(pattern, &end);
    EXPECT_EQ(end, os::kErrorNoMoreFiles);
    // Four created entries plus "." and "..". Together with the set of names below, this count
    // rules out duplicates.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all[0].name, ".");
    EXPECT_EQ(all[1].name, "..");
    EXPECT_TRUE(all[0].isDirectory && all[1].isDirectory);
    std::set<std::string> names;
    // Starts behind the two dot entries. The other names go into a set because their order is not
    // fixed.
    for (std::size_t i = 2; i < all.size(); ++i) {
      names.insert(all[i].name);
      EXPECT_EQ(all[i].isDirectory, all[i].name == "three") << all[i].name;
      EXPECT_EQ(all[i].isReadOnly, all[i].name == "four") << all[i].name;
      EXPECT_FALSE(all[i].isSymlink);
    }
    EXPECT_EQ(names, (std::set<std::string>{"one", "two", "three", "four"}));
  }
}

TEST_F(FsTest, FindMatchesWildcardsAndReportsMissingDirectories) {
  Make("a.gm");
  Make("b.gm");
  Make("c.txt");
  std::uint32_t end = 0;
  EXPECT_EQ(List(dir_ / "*.gm", &end).size(), 2u);
  EXPECT_EQ(List(dir_ / "?.txt", &end).size(), 1u);
  // The three files and both dot entries match, which makes five.
  EXPECT_EQ(List(dir_ / "*.*", &end).size(), 5u);
  EXPECT_TRUE(List(dir_ / "*.none", &end).empty());
  // The directory exists but nothing matched; a missing directory gives the path code below
  // instead, so callers can tell the two apart.
  EXPECT_EQ(end, os::kErrorFileNotFound);
  EXPECT_TRUE(List(dir_ / "missing/*", &end).empty());
  EXPECT_EQ(end, os::kErrorPathNotFound);
  // Without a pattern after the separator there is nothing to search for.
  EXPECT_TRUE(List(dir_.path() + "/", &end).empty());
  os::FindData d;
  EXPECT_FALSE(os::findNextFile(os::kInvalidFindHandle, d));
  EXPECT_FALSE(os::findClose(os::kInvalidFindHandle));
}

TEST_F(FsTest, FindSkipsEntriesRemovedDuringTheSearch) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows may still report an entry it had already fetched";
#endif
  Make("p");
  Make("q");
  os::FindData d;
  os::FindHandle h = os::findFirstFile(dir_ / "*", d);
  ASSERT_NE(h, os::kInvalidFindHandle);
  ASSERT_TRUE(os::findNextFile(h, d));  // ".."
  ASSERT_TRUE(os::findNextFile(h, d));
  // The order of p and q is open, so the test deletes whichever one has not been reported yet.
  const std::string other = d.name == "p" ? "q" : "p";
  ASSERT_TRUE(os::deleteFile(dir_ / other));
  EXPECT_FALSE(os::findNextFile(h, d));
  EXPECT_EQ(os::lastError(), os::kErrorNoMoreFiles);
  EXPECT_TRUE(os::findClose(h));
}

TEST_F(FsTest, FindFaultsFailTheStartOrTheStep) {
  Make("e");
  os::FindData d;
  fault::failAt(fault::Op::find, 1);
  EXPECT_EQ(os::findFirstFile(dir_ / "*", d), os::kInvalidFindHandle);
  fault::reset();
  // The start of the search uses up the first find operation, so the fault hits the step after it.
  fault::failAt(fault::Op::find, 2);
  os::FindHandle h = os::findFirstFile(dir_ / "*", d);
  ASSERT_NE(h, os::kInvalidFindHandle);
  EXPECT_FALSE(os::findNextFile(h, d));
  EXPECT_NE(os::lastError(), os::kErrorNoMoreFiles) << "a failure never looks like the end";
  // A failed step does not release the handle; it still has to be closed.
  EXPECT_TRUE(os::findClose(h));
}

// Links are reported as links and never followed: a tree walk built on these calls, removing what
// it finds the way a prototype directory is removed, must leave a link's target untouched.
class FsLinkTest : public FsTest {
 protected:
  void SetUp() override {
    FsTest::SetUp();
#ifdef _WIN32
    // A skip raised in SetUp keeps the test body from running.
    GTEST_SKIP() << "creating links needs privileges on Windows";
#endif
  }

  // Empties and removes `path` with the search calls; true when everything went.
  bool RemoveTree(const std::string& path) {
    os::FindData d;
    os::FindHandle h = os::findFirstFile(path + "\\*", d);
    if (h == os::kInvalidFindHandle) return false;
    bool ok = true;
    do {
      const std::string entry = path + "\\" + d.name;
      // A link to a directory has isDirectory false, so it takes the other branch and is deleted
      // like a file instead of being entered.
      if (d.isDirectory) {
        // In a do-while loop, continue still evaluates the condition and so moves on to the next
        // entry. Entering "." or ".." would walk the same directory or its parent.
        if (d.name == "." || d.name == "..") continue;
        ok = RemoveTree(entry);
      } else {
        // deleteFile refuses read-only files, so the attributes are cleared first. For a link this
        // must not reach the target's mode.
        ok = os::setFileAttributesNormal(entry) && os::deleteFile(entry);
      }
    } while (ok && os::findNextFile(h, d));
    // Read before findClose, so that the code still belongs to the search. It separates a
    // completed walk from one that broke off with an error.
    const bool ended = ok && os::lastError() == os::kErrorNoMoreFiles;
    os::findClose(h);
    // The directory can go only once it is empty, and its search handle has been closed by then.
    return ended && os::removeDirectory(path);
  }
};

TEST_F(FsLinkTest, TreeRemovalDeletesLinksNotTheirTargets) {
  // A separate scratch directory, so the link targets lie outside the tree being removed.
  TestScratchDir outside;
  const std::string keepDir = outside / "keep";
  fs::create_directory(keepDir);
  const std::string keepFile = outside / "keep.txt";
  { std::unique_ptr<os::File> f = os::File::open(keepFile, os::File::kWriteTruncate); }
  // Being read-only, the target would reveal any change of permissions made through the link.
  fs::permissions(keepFile, fs::perms::owner_write, fs::perm_options::remove);
  { std::unique_ptr<os::File> f = os::File::open(keepDir + "/inner", os::File::kWriteTruncate); }

  const std::string root = Dir("proto");
  Make("proto/.gm");
  const std::string ro = Make("proto/.gmft");
  MakeReadOnly(ro);
  Dir("proto/sub");
  Make("proto/sub/deep");
  fs::create_directory_symlink(keepDir, root + "/dirlink");
  fs::create_symlink(keepFile, root + "/filelink");

  std::uint32_t end = 0;
  for (const os::FindData& d : List(root + "/*", &end)) {
    if (d.name == "dirlink" || d.name == "filelink") {
      EXPECT_TRUE(d.isSymlink) << d.name;
      EXPECT_FALSE(d.isDirectory) << d.name;
      // The file link points to a read-only file, so this must describe the link and not its
      // target.
      EXPECT_FALSE(d.isReadOnly) << d.name;
    }
  }
  ASSERT_TRUE(RemoveTree(root));
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(keepDir + "/inner")) << "the walk went through a link";
  EXPECT_TRUE(fs::exists(keepFile));
  EXPECT_EQ(os::access(keepFile, 2), -1) << "the target's permissions were changed";
}

TEST_F(FsLinkTest, RemoveDirectoryOnALinkRemovesOnlyTheLink) {
  const std::string target = Dir("target");
  Make("target/f");
  fs::create_directory_symlink(target, dir_ / "link");
  // Succeeds although the target is not empty, because it is the link that goes.
  // os::Dir::removeDirectory refuses a link instead, as tested further down.
  EXPECT_TRUE(os::removeDirectory(dir_ / "link"));
  EXPECT_TRUE(os::fileExists(target + "/f"));
}

// os::Dir: everything relative to a directory held open, links never followed, one name at a
// time.
class DirTest : public FsTest {
 protected:
  std::string err_;
};

TEST_F(DirTest, ListsEntriesWithTheirKindsAndRefusesNamesThatAreNoSingleName) {
  const std::string root = Dir("root");
  Make("root/file");
  Dir("root/sub");
  // Where links cannot be made, the test goes on with two entries instead of four.
  const bool links = MakeTestLink(root + "/sub", root + "/dir-link") && MakeTestLink(root + "/file", root + "/file-link");
  std::unique_ptr<os::Dir> d = os::Dir::open(root + "/", &err_);
  ASSERT_TRUE(d) << err_;
  std::vector<os::Dir::Entry> entries;
  ASSERT_TRUE(d->list(entries, &err_)) << err_;
  std::set<std::string> seen;
  for (os::Dir::Entry const& e : entries) {
    seen.insert(e.name);
    // A name other than "file" and "sub" is expected to be one of the two links.
    const os::Dir::Kind expected = e.name == "file"  ? os::Dir::Kind::file
                                   : e.name == "sub" ? os::Dir::Kind::directory
                                                     : os::Dir::Kind::link;
    EXPECT_EQ(e.kind, expected) << e.name;
  }
  // Unlike the find calls, list() leaves out "." and "..", so just the created entries count.
  EXPECT_EQ(seen.size(), links ? 4u : 2u);
  EXPECT_EQ(seen.count("."), 0u);
  // The name itself is at fault here, not a missing entry: a separator, a dot name or an empty
  // string could lead out of the open directory or back to it.
  for (const char* bad : {"", ".", "..", "sub/file", "../root"}) {
    EXPECT_FALSE(d->openChild(bad, &err_)) << bad;
    EXPECT_EQ(os::lastError(), os::kErrorInvalidName) << bad;
    EXPECT_FALSE(d->removeFile(bad, &err_)) << bad;
    os::Dir::Kind kind;
    EXPECT_FALSE(d->kindOf(bad, &kind, &err_)) << bad;
  }
  os::Dir::Kind kind;
  // A missing entry is an answer, not a failure: the call succeeds and reports the kind as
  // missing, whereas a bad name above makes it fail.
  ASSERT_TRUE(d->kindOf("absent", &kind, &err_));
  EXPECT_EQ(kind, os::Dir::Kind::missing);
}

TEST_F(DirTest, NothingIsReachedThroughALink) {
  const std::string outside = Dir("outside");
  const std::string keep = Make("outside/keep");
  const std::string root = Dir("root");
  if (!MakeTestLink(outside, root + "/dir-link") || !MakeTestLink(keep, root + "/file-link") ||
      !MakeTestLink(outside, dir_ / "root-link")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  EXPECT_FALSE(os::Dir::open(dir_ / "root-link", &err_));
  EXPECT_EQ(os::lastError(), os::kErrorInvalidName);
  EXPECT_NE(err_.find("is a link"), std::string::npos) << err_;
  // A trailing separator normally makes the system resolve the link, so it must not be a way
  // around the refusal.
  EXPECT_FALSE(os::Dir::open(dir_ / "root-link/", &err_)) << "a trailing separator follows";
  std::string leaf;
  // Opens the directory that holds the last component and returns that name without the trailing
  // separator, so the link itself can be removed through its parent below.
  std::unique_ptr<os::Dir> parent = os::Dir::openParent(dir_ / "root-link/", &leaf, &err_);
  ASSERT_TRUE(parent) << err_;
  EXPECT_EQ(leaf, "root-link");

  std::unique_ptr<os::Dir> d = os::Dir::open(root, &err_);
  ASSERT_TRUE(d) << err_;
  EXPECT_FALSE(d->openChild("dir-link", &err_));
  EXPECT_EQ(os::lastError(), os::kErrorInvalidName);
  EXPECT_FALSE(d->removeDirectory("dir-link", &err_)) << "a link is no directory";
  // A link counts as a file for removal, even when it points to a directory.
  EXPECT_TRUE(d->removeFile("dir-link", &err_)) << err_;
  // Set before the link is removed, so that clearing the mode through the link would show below.
  MakeReadOnly(keep);
  EXPECT_TRUE(d->removeFile("file-link", &err_)) << err_;
  EXPECT_EQ(Contents(keep), "data");
  EXPECT_EQ(os::access(keep, 2), -1) << "the target's mode changed";
  EXPECT_TRUE(fs::is_directory(outside));
  EXPECT_TRUE(parent->removeFile(leaf, &err_)) << err_;
  EXPECT_TRUE(fs::exists(keep));
}

TEST_F(DirTest, RemovesReadOnlyFilesAndEmptyDirectoriesOnly) {
  const std::string root = Dir("root");
  // os::deleteFile needs the attributes cleared first; Dir::removeFile takes a read-only file
  // directly.
  MakeReadOnly(Make("root/ro"));
  Dir("root/full");
  Make("root/full/f");
  std::unique_ptr<os::Dir> d = os::Dir::open(root, &err_);
  ASSERT_TRUE(d) << err_;
  // The two removal calls do not stand in for each other: a directory is refused here, and the
  // file "ro" is refused by removeDirectory below.
  EXPECT_FALSE(d->removeFile("full", &err_)) << "a directory is no file";
  EXPECT_FALSE(d->removeDirectory("full", &err_));
  EXPECT_EQ(os::lastError(), os::kErrorDirNotEmpty);
  EXPECT_FALSE(d->removeDirectory("ro", &err_));
  EXPECT_EQ(os::lastError(), os::kErrorDirectory);
  EXPECT_TRUE(d->removeFile("ro", &err_)) << err_;
  {
    // The child lives only in this block, so "full" is no longer held open when its parent removes
    // it.
    std::unique_ptr<os::Dir> full = d->openChild("full", &err_);
    ASSERT_TRUE(full) << err_;
    EXPECT_EQ(full->path(), os::toNativePath(root + "/full"));
    EXPECT_TRUE(full->removeFile("f", &err_)) << err_;
  }
  EXPECT_TRUE(d->removeDirectory("full", &err_)) << err_;
  std::vector<os::Dir::Entry> entries;
  ASSERT_TRUE(d->list(entries, &err_));
  EXPECT_TRUE(entries.empty());
  // Arming before Make is harmless, since creating a file uses open, write and close but no
  // remove.
  fault::failAt(fault::Op::remove, 1);
  Make("root/x");
  EXPECT_FALSE(d->removeFile("x", &err_));
  // The message gives the full native path, though the caller passed just the name.
  EXPECT_EQ(err_, "delete '" + os::toNativePath(root + "/x") + "': injected fault");
}

}  // namespace
