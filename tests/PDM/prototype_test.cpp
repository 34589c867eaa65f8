// Prototype directories: where their files lie, copying the enhanced united representation,
// removing single files with the error report for a missing one, removing the whole tree, and
// removal that never reaches outside the prototype.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/os/Fault.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDocAccess.h"
#include "DbDocument.h"
#include "DbIdxBufList.h"
#include "DbInit.h"
#include "DbPhysicalPrototypeAccess.h"
#include "document/access_support.h"
#include "support/scratch_dir.h"

// Forwards to two path getters of the access. It stands outside the unnamed namespace, because a
// type declared inside one is distinct in every source file and no class elsewhere could name it
// as a friend.
struct DbPhysicalPrototypeAccessTestPeer {
  static RWClassicCString fileFullPath(DbPhysicalPrototypeAccess const& a,
                                       ApiDocument::FileType t) {
    RWClassicCString out;
    // EXPECT and not ASSERT, because gtest's fatal checks need a function returning void. After a
    // failure the caller still gets `out` as the getter left it.
    EXPECT_TRUE(a.getFileFullPath(t, out));
    return out;
  }
  static bool documentFileFullPath(DbPhysicalPrototypeAccess const& a, ApiDocumentRef const& doc,
                                   ApiDocument::FileType t, RWClassicCString& out) {
    return a.getDocumentFileFullPath(doc, t, out);
  }
};

namespace {

using acctest::exists;
using acctest::readAll;
using acctest::writeAll;
using Peer = DbPhysicalPrototypeAccessTestPeer;
namespace fs = std::filesystem;

// The prototype access of a path document (type 1) whose full path is `fullPath`.
DbPhysicalPrototypeAccess prototypeOf(std::string const& fullPath, bool folder) {
  // The constructor's path plays no part in the results; the tests work with what setFullPath
  // sets.
  TestPathDocument doc("unused/path", folder);
  doc.setFullPath(fullPath);
  RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::prototypeDirectoryFile);
  auto* prototype = dynamic_cast<DbPhysicalPrototypeAccess*>(access.get());
  EXPECT_NE(prototype, nullptr);
  // A copy goes back, so the caller keeps no pointer into `access` or `doc`, which end with this
  // function. A document that gives no such access fails the test above, and the default access
  // avoids a null dereference here.
  return prototype ? *prototype : DbPhysicalPrototypeAccess();
}

class PrototypeTest : public ::testing::Test {
 protected:
  void SetUp() override { dbInit(); }
  // An armed fault lives outside the fixture. Resetting it here keeps it from reaching the next
  // test when an ASSERT leaves a test early.
  void TearDown() override { os::fault::reset(); }

  // A link at `link` to `target`; false (and the test skipped by the caller) where the system
  // makes none.
  static bool link(std::string const& target, std::string const& link) {
    // With an error code the call does not throw, so a system without links gives false and not an
    // exception.
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    return !ec;
  }
  static void makeReadOnly(std::string const& path) {
    // Takes away only the three write bits. Without perm_options::remove the mode would be
    // replaced by exactly these bits, and the file could no longer be read.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }

  // gtest builds a new fixture for each test, so no test sees files another one left.
  TestScratchDir dir_;
};

TEST_F(PrototypeTest, FilesLieInsideAFolderOrBesideAPath) {
  // With `folder` true a "/" follows the full path before the file's suffix: "C:/p" gives "C:/p/"
  // and then "C:/p/.gm".
  DbPhysicalPrototypeAccess folder = prototypeOf("C:/p", true);
  RWClassicCString path;
  EXPECT_TRUE(folder.getPrototypeFullPath(path));
  EXPECT_EQ(path, "C:/p/");
  EXPECT_EQ(Peer::fileFullPath(folder, ApiDocument::gmFile), "C:/p/.gm");
  EXPECT_EQ(Peer::fileFullPath(folder, ApiDocument::gmftFile), "C:/p/.gmft");
  EXPECT_EQ(Peer::fileFullPath(folder, ApiDocument::gmsimperfFile), "C:/p/.gmsimperf");

  // With `folder` false the suffix joins the path directly: "C:/p" and ".gm" give "C:/p.gm".
  // `path` still holds "C:/p/" from above, so the next check also shows that it is overwritten.
  DbPhysicalPrototypeAccess beside = prototypeOf("C:/p", false);
  beside.getPrototypeFullPath(path);
  EXPECT_EQ(path, "C:/p");
  EXPECT_EQ(Peer::fileFullPath(beside, ApiDocument::gmFile), "C:/p.gm");

  // Another document's files are always taken as lying in its folder.
  TestPathDocument target("x", false);
  // The target is made with `folder` false, yet the expected path is "D:/t/.gmsimperf" and not
  // "D:/t.gmsimperf".
  target.setFullPath("D:/t");
  ApiDocumentRef ref(new TestPathDocument(target));
  EXPECT_TRUE(Peer::documentFileFullPath(folder, ref, ApiDocument::gmsimperfFile, path));
  EXPECT_EQ(path, "D:/t/.gmsimperf");

  // Assigning over a default access must carry the folder setting as well as the path; the
  // trailing slash shows that it did.
  DbPhysicalPrototypeAccess copy;
  copy = folder;
  copy.getPrototypeFullPath(path);
  EXPECT_EQ(path, "C:/p/");
}

TEST_F(PrototypeTest, CopyEnhancedUnitedRepCopiesIntoTheTargetsFolder) {
  ASSERT_TRUE(os::createDirectory(dir_ / "proto"));
  ASSERT_TRUE(os::createDirectory(dir_ / "target"));
  ASSERT_TRUE(writeAll(dir_ / "proto/.gmsimperf", "simulation performance"));
  // A file is already in place, so the copy has to replace it and not just create one.
  ASSERT_TRUE(writeAll(dir_ / "target/.gmsimperf", "older"));
  DbPhysicalPrototypeAccess prototype = prototypeOf(dir_ / "proto", true);
  TestPathDocument* target = new TestPathDocument("x", false);
  // The target's path is given with backslashes while the result is read back through the plain
  // path, so both spellings must lead to the same folder.
  target->setFullPath(acctest::backslashed(dir_ / "target"));
  const ApiDocumentRef targetRef(target);
  EXPECT_TRUE(prototype.copyEnhancedUnitedRep(targetRef));
  EXPECT_EQ(readAll(dir_ / "target/.gmsimperf"), "simulation performance");

  // This folder is never created. The failed copy must leave the target with the content of the
  // first copy, neither emptied nor removed.
  DbPhysicalPrototypeAccess empty = prototypeOf(dir_ / "empty", true);
  EXPECT_FALSE(empty.copyEnhancedUnitedRep(targetRef)) << "nothing to copy";
  EXPECT_EQ(readAll(dir_ / "target/.gmsimperf"), "simulation performance");
}

TEST_F(PrototypeTest, CopyEnhancedUnitedRepNeedsATargetWithAStringAccess) {
  ASSERT_TRUE(os::createDirectory(dir_ / "proto"));
  ASSERT_TRUE(writeAll(dir_ / "proto/.gmsimperf", "simulation performance"));
  DbPhysicalPrototypeAccess prototype = prototypeOf(dir_ / "proto", true);
  DbIdxBufList list;
  // The source file exists, so each of these three failures can come only from the target: a
  // document in memory, a null document and an empty reference.
  EXPECT_FALSE(prototype.copyEnhancedUnitedRep(ApiDocumentRef(new DbInMemoryDocument(&list))));
  EXPECT_FALSE(prototype.copyEnhancedUnitedRep(ApiDocumentRef(new DbNullDocument())));
  EXPECT_FALSE(prototype.copyEnhancedUnitedRep(ApiDocumentRef()));
  EXPECT_EQ(list.entries(), 0u);
  EXPECT_FALSE(exists(dir_ / ".gmsimperf"));
}

TEST_F(PrototypeTest, RemovingAFileMakesItWritableFirst) {
  ASSERT_TRUE(os::createDirectory(dir_ / "proto"));
  ASSERT_TRUE(writeAll(dir_ / "proto/.gm", "model"));
  // Windows refuses to delete a read-only file, while on POSIX the folder's permissions decide;
  // that is why the removal has to deal with the mode first.
  makeReadOnly(dir_ / "proto/.gm");
  // `folder` is false, but a name given to removeFileFromPrototype is still looked up below the
  // path: ".gm" means "proto/.gm" here, not "proto.gm" as in the path getters.
  DbPhysicalPrototypeAccess prototype = prototypeOf(dir_ / "proto", false);
  ApiErrCapture errors;
  EXPECT_TRUE(prototype.removeFileFromPrototype(".gm"));
  EXPECT_FALSE(exists(dir_ / "proto/.gm"));
  EXPECT_EQ(errors.count(), 0u);
}

TEST_F(PrototypeTest, RemovingAMissingFileReportsItAndSucceeds) {
  DbPhysicalPrototypeAccess prototype = prototypeOf(dir_ / "proto", false);
  ApiErrCapture errors;
  // A file that is already gone counts as removed: the result is true and the absence shows only
  // in the report.
  EXPECT_TRUE(prototype.removeFileFromPrototype(".gmft"));
  std::vector<ApiErrReport> reports = errors.reports();
  ASSERT_EQ(reports.size(), 1u);
  ApiErrReport const& r = reports[0];
  EXPECT_EQ(r.code, "DATABASE_FILE_DOES_NOT_EXIST");
  EXPECT_EQ(r.function, "DbPhysicalPrototypeAccess::removeFileFromPrototype");
  // The source position is part of the expected report, so a change to the line it carries fails
  // this test.
  EXPECT_EQ(r.line, 371);
  const std::string file = r.file;
  EXPECT_TRUE(file == "src/PDM/DbPhysicalPrototypeAccess.cpp" ||
              file == "src\\PDM\\DbPhysicalPrototypeAccess.cpp")
      << file;
  EXPECT_EQ(r.severity, 3);
  EXPECT_EQ(r.message, (dir_ / "proto") + "/.gmft");
  const std::vector<ApiErrReport::Item> order = {
      ApiErrReport::Item::code, ApiErrReport::Item::position, ApiErrReport::Item::severity,
      ApiErrReport::Item::message};
  // Compares the sequence in which the report's parts were given, not just their values.
  EXPECT_EQ(r.items, order);
}

TEST_F(PrototypeTest, RemovingThePrototypeRemovesTheWholeTree) {
  const std::string proto = dir_ / "proto";
  ASSERT_TRUE(os::createDirectory(proto));
  ASSERT_TRUE(writeAll(proto + "/.gm", "model"));
  ASSERT_TRUE(writeAll(proto + "/.gmft", "read-only"));
  makeReadOnly(proto + "/.gmft");
  ASSERT_TRUE(os::createDirectory(proto + "/sub"));
  ASSERT_TRUE(writeAll(proto + "/sub/a", "a"));
  ASSERT_TRUE(os::createDirectory(proto + "/sub/deeper"));
  ASSERT_TRUE(writeAll(proto + "/sub/deeper/b", "b"));
  // Read-only files lie both at the top and two levels down, so the mode must be dealt with at
  // every depth of the walk.
  makeReadOnly(proto + "/sub/deeper/b");
  DbPhysicalPrototypeAccess prototype = prototypeOf(proto, true);
  EXPECT_TRUE(prototype.removePhysicalPrototype());
  EXPECT_FALSE(exists(proto));
}

TEST_F(PrototypeTest, RemovingAPrototypeThatIsNotThereFails) {
  DbPhysicalPrototypeAccess prototype = prototypeOf(dir_ / "absent", true);
  // Unlike a missing single file, a missing prototype is a failure.
  EXPECT_FALSE(prototype.removePhysicalPrototype());
}

// What was removed before a failure stays removed; the directory itself stays.
TEST_F(PrototypeTest, AFailedRemovalStopsTheWalkAndKeepsTheDirectory) {
  const std::string proto = dir_ / "proto";
  ASSERT_TRUE(os::createDirectory(proto));
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(writeAll(proto + "/" + name, name));
  DbPhysicalPrototypeAccess prototype = prototypeOf(proto, false);
  // The second removal fails: of three files one goes, then the walk stops, so 3 - 1 = 2 are left.
  // Directory order is unspecified, so the files are counted and not named.
  os::fault::failAt(os::fault::Op::remove, 2);
  EXPECT_FALSE(prototype.removePhysicalPrototype());
  os::fault::reset();
  EXPECT_TRUE(exists(proto));
  int left = 0;
  for (auto it = fs::directory_iterator(proto); it != fs::directory_iterator(); ++it) ++left;
  EXPECT_EQ(left, 2);
  // Two files are left, and the search breaks off at its second step. That must not pass for the
  // end of the directory, or an incomplete walk would look like a finished one.
  os::fault::failAt(os::fault::Op::find, 2);
  EXPECT_FALSE(prototype.removePhysicalPrototype()) << "a search that broke off";
  os::fault::reset();
  // With no fault armed the same access finishes the job, so a failed removal can be tried again.
  EXPECT_TRUE(prototype.removePhysicalPrototype());
  EXPECT_FALSE(exists(proto));
}

// File names come from documents and files: none may lead the removal out of the prototype.
TEST_F(PrototypeTest, FileNamesThatLeaveThePrototypeAreRefused) {
  const std::string proto = dir_ / "proto";
  ASSERT_TRUE(os::createDirectory(proto));
  ASSERT_TRUE(os::createDirectory(proto + "/sub"));
  ASSERT_TRUE(writeAll(dir_ / "victim", "outside"));
  DbPhysicalPrototypeAccess prototype = prototypeOf(proto, false);
  // Climbing names with either separator, absolute paths, a share, drive names, the empty name and
  // a wildcard. "sub" exists, so "sub/../../victim" would really resolve: into sub, back to proto,
  // up to the scratch folder, then the victim. The Windows spellings must be refused on every
  // system.
  const std::string names[] = {
      "../victim",
      "sub/../../victim",
      "sub\\..\\..\\victim",
      "..",
      dir_ / "victim",
      acctest::backslashed(dir_ / "victim"),
      "\\\\server\\share\\victim",
      "C:\\victim",
      "c:victim",
      "",
      "*",
  };
  ApiErrCapture errors;
  for (std::string const& name : names) {
    errors.clear();
    EXPECT_FALSE(prototype.removeFileFromPrototype(name)) << name;
    std::vector<ApiErrReport> reports = errors.reports();
    ASSERT_EQ(reports.size(), 1u) << name;
    EXPECT_EQ(reports[0].code, "DATABASE_FILE_NAME_REFUSED") << name;
    EXPECT_EQ(reports[0].severity, 3);
  }
  EXPECT_EQ(readAll(dir_ / "victim"), "outside");
  // Names that stay inside are fine, also with directories.
  ASSERT_TRUE(writeAll(proto + "/sub/.gm", "inside"));
  // A "." between two parts is accepted and drops out, leaving "sub/.gm".
  EXPECT_TRUE(prototype.removeFileFromPrototype("sub/./.gm"));
  EXPECT_FALSE(exists(proto + "/sub/.gm"));
}

TEST_F(PrototypeTest, RemovalNeverFollowsALinkOutOfThePrototype) {
  const std::string proto = dir_ / "proto";
  const std::string outside = dir_ / "outside";
  ASSERT_TRUE(os::createDirectory(proto));
  ASSERT_TRUE(os::createDirectory(outside));
  ASSERT_TRUE(writeAll(outside + "/keep", "keep"));
  ASSERT_TRUE(writeAll(dir_ / "file", "keep too"));
  ASSERT_TRUE(writeAll(proto + "/.gm", "model"));
  if (!link(outside, proto + "/dirlink") || !link(dir_ / "file", proto + "/filelink")) {
    GTEST_SKIP() << "no symbolic links here";
  }
  DbPhysicalPrototypeAccess prototype = prototypeOf(proto, true);

  ApiErrCapture errors;
  // The name has no ".." in it; it is refused because a folder on the way to the file is a link.
  EXPECT_FALSE(prototype.removeFileFromPrototype("dirlink/keep")) << "through a link";
  EXPECT_EQ(errors.count(), 1u);
  EXPECT_TRUE(exists(outside + "/keep"));

  // The folder can go only once it is empty, so both links were removed as entries, while the
  // checks below show that their targets were left alone.
  EXPECT_TRUE(prototype.removePhysicalPrototype());
  EXPECT_FALSE(exists(proto));
  EXPECT_EQ(readAll(outside + "/keep"), "keep");
  EXPECT_EQ(readAll(dir_ / "file"), "keep too");
}

TEST_F(PrototypeTest, APrototypePathThatIsALinkLosesOnlyTheLink) {
  const std::string real = dir_ / "real";
  ASSERT_TRUE(os::createDirectory(real));
  ASSERT_TRUE(writeAll(real + "/.gm", "model"));
  if (!link(real, dir_ / "proto")) GTEST_SKIP() << "no symbolic links here";
  // `folder` true puts a slash after the path, and on POSIX a link's name with a trailing slash
  // resolves to the folder behind it. The link itself must be removed all the same.
  DbPhysicalPrototypeAccess prototype = prototypeOf(dir_ / "proto", true);
  EXPECT_TRUE(prototype.removePhysicalPrototype());
  EXPECT_FALSE(fs::is_symlink(dir_ / "proto"));
  EXPECT_EQ(readAll(real + "/.gm"), "model");
}

// Such paths are refused before the file system is touched at all.
TEST_F(PrototypeTest, AnEmptyOrRootPrototypePathRemovesNothing) {
  // Besides plain roots, drives and shares, the list holds paths that only come down to one, such
  // as "/tmp/..", and relative ones that name the current folder or one above it, such as
  // "a/../..".
  const char* paths[] = {"", "/", "//", "\\", "C:", "C:/", "c:\\", "\\\\server\\share",
                         "\\\\server\\share\\", "/..", "/tmp/..", ".", "./", "..", "a/../..",
                         "C:/x/.."};
  ApiErrCapture errors;
  for (const char* path : paths) {
    for (bool folder : {false, true}) {
      if (folder && *path == '\0') continue;  // "" would become "/"
      errors.clear();
      DbPhysicalPrototypeAccess prototype = prototypeOf(path, folder);
      // Clears the counts after the access is made, so countAll below covers the removal alone.
      os::fault::reset();
      EXPECT_FALSE(prototype.removePhysicalPrototype()) << path;
      EXPECT_EQ(os::fault::countAll(), 0u) << path;
      ASSERT_EQ(errors.count(), 1u) << path;
      EXPECT_EQ(errors.reports()[0].code, "DATABASE_PROTOTYPE_PATH_REFUSED");
    }
  }
  // A default access has no path. The file name is an ordinary relative one, so the refusal has to
  // come from the prototype's side.
  DbPhysicalPrototypeAccess none;
  errors.clear();
  EXPECT_FALSE(none.removeFileFromPrototype("etc/passwd")) << "\"/\" + name is no prototype";
  EXPECT_EQ(errors.count(), 1u);
}

}  // namespace
