// Removing a prototype never touches anything outside it: a sandbox holds a read-only canary
// file and a read-only folder beside the model, the prototype is filled with hostile names and
// links at every level, and after each removal the canaries, their contents and their modes are
// exactly as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDocAccess.h"
#include "DbInit.h"
#include "DbPhysicalPrototypeAccess.h"
#include "document/access_support.h"
#include "support/scratch_dir.h"
#include "support/test_links.h"

namespace {

namespace fs = std::filesystem;
using acctest::readAll;
using acctest::writeAll;

// root/canary (read-only file), root/outside/keep (read-only folder with a read-only file) and
// root/model/proto, the prototype folder.
class PrototypeEscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbInit();
    root_ = dir_.path();
    proto_ = root_ + "/model/proto";
    fs::create_directories(proto_);
    fs::create_directories(root_ + "/outside");
    ASSERT_TRUE(writeAll(root_ + "/canary", "canary"));
    ASSERT_TRUE(writeAll(root_ + "/outside/keep", "keep"));
    for (const char* p : {"/canary", "/outside/keep", "/outside"}) {
      fs::permissions(root_ + p, fs::perms::owner_write | fs::perms::group_write |
                                     fs::perms::others_write,
                      fs::perm_options::remove);
    }
    before_ = Canaries();
  }

  // What must not change: the canaries' contents and modes, and the model folder's mode.
  std::string Canaries() const {
    std::string s;
    for (const char* p : {"/canary", "/outside", "/outside/keep", "/model"}) {
      std::error_code ec;
      const auto st = fs::symlink_status(root_ + p, ec);
      s += std::string(p) + " " + std::to_string(static_cast<int>(st.type())) + " " +
           std::to_string(static_cast<unsigned>(st.permissions())) + "\n";
    }
    return s + readAll(root_ + "/canary") + "|" + readAll(root_ + "/outside/keep");
  }

  // The prototype access of the folder document at `path`.
  static DbPhysicalPrototypeAccess Prototype(std::string const& path) {
    TestPathDocument doc(path, true);
    RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::prototypeDirectoryFile);
    auto* p = dynamic_cast<DbPhysicalPrototypeAccess*>(access.get());
    return p ? *p : DbPhysicalPrototypeAccess();
  }

  TestScratchDir dir_;
  std::string root_;
  std::string proto_;
  std::string before_;
};

// Every kind of entry a hostile prototype can hold, at the top and two levels down: names that
// read as climbing out when re-split, links to the canaries (file and folder, absolute and
// relative), a link to the folder above, and a second name of the canary file itself.
TEST_F(PrototypeEscapeTest, RemovingTheTreeRemovesOnlyWhatIsInside) {
  fs::create_directories(proto_ + "/sub/deeper");
  for (std::string const& d : {proto_, proto_ + "/sub/deeper"}) {
    ASSERT_TRUE(writeAll(d + "/.gm", "model"));
    // Where no links can be made (wine), the rest still runs.
    [[maybe_unused]] const bool links =
        MakeTestLink(root_ + "/canary", d + "/file-link") && MakeTestLink(root_ + "/outside", d + "/folder-link") &&
        MakeTestLink("../../..", d + "/relative-up") && MakeTestLink(root_, d + "/root-link");
    std::error_code ec;
    fs::create_hard_link(root_ + "/canary", d + "/second-name", ec);
#ifndef _WIN32
    // Backslashes are ordinary characters here: such a name must not be split into a path
    // (made past the file seam, which would read them as separators).
    std::ofstream(d + "/..\\..\\canary") << "inside";
    fs::create_directory(d + "/..\\..\\outside");
    std::ofstream(d + "/..\\..\\outside/keep") << "inside";
    ASSERT_TRUE(fs::exists(d + "/..\\..\\outside/keep"));
#endif
  }
  fs::permissions(proto_ + "/sub/deeper/.gm", fs::perms::owner_write, fs::perm_options::remove);

  ApiErrCapture errors;
  EXPECT_TRUE(Prototype(proto_).removePhysicalPrototype());
  EXPECT_FALSE(fs::exists(fs::symlink_status(proto_)));
  EXPECT_EQ(Canaries(), before_);
  EXPECT_EQ(errors.count(), 0u);
}

struct NameCase {
  const char* name;
  bool result;
  const char* code;  // the one report expected, or null for none
};

// One file name each; the prototype holds links and a second name of the canary.
TEST_F(PrototypeEscapeTest, HostileFileNamesNeverReachOutside) {
  fs::create_directories(proto_ + "/sub");
  const bool links = MakeTestLink(root_ + "/outside", proto_ + "/folder-link") &&
                     MakeTestLink(root_ + "/canary", proto_ + "/file-link") &&
                     MakeTestLink(root_ + "/outside", proto_ + "/sub/folder-link");
  std::error_code ec;
  fs::create_hard_link(root_ + "/canary", proto_ + "/second-name", ec);
  const bool hardLink = !ec;
  const NameCase cases[] = {
      {"..\\..\\canary", false, "DATABASE_FILE_NAME_REFUSED"},
      {"../../outside/keep", false, "DATABASE_FILE_NAME_REFUSED"},
      {"..", false, "DATABASE_FILE_NAME_REFUSED"},
      {".", false, "DATABASE_FILE_NAME_REFUSED"},
      {"sub/.", false, "DATABASE_FILE_NAME_REFUSED"},
      {"sub/", false, "DATABASE_FILE_NAME_REFUSED"},
      {"folder-link/keep", false, "DATABASE_FILE_NAME_REFUSED"},
      {"sub/folder-link/keep", false, "DATABASE_FILE_NAME_REFUSED"},
      {"sub", false, nullptr},                 // a folder is no file to remove
      {"file-link", true, nullptr},            // the link itself goes
      {"folder-link", true, nullptr},
      {"second-name", true, nullptr},          // one name of the canary: the canary stays
      {"file-link", true, "DATABASE_FILE_DOES_NOT_EXIST"},
  };
  ApiErrCapture errors;
  for (NameCase const& c : cases) {
    const std::string name = c.name;
    if (!hardLink && name == "second-name") continue;
    if (!links && name.find("link") != std::string::npos) continue;
    SCOPED_TRACE(c.name);
    errors.clear();
    EXPECT_EQ(Prototype(proto_).removeFileFromPrototype(c.name), c.result);
    std::vector<ApiErrReport> reports = errors.reports();
    ASSERT_EQ(reports.size(), c.code ? 1u : 0u);
    if (c.code) {
      EXPECT_EQ(reports[0].code, c.code);
    }
    EXPECT_EQ(Canaries(), before_);
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(proto_ + "/file-link")));
  EXPECT_FALSE(fs::exists(proto_ + "/second-name"));
}

// "." and a read-only prototype folder: nothing becomes writable.
TEST_F(PrototypeEscapeTest, AReadOnlyPrototypeFolderKeepsItsMode) {
  ASSERT_TRUE(writeAll(proto_ + "/.gm", "model"));
  fs::permissions(proto_, fs::perms::owner_write | fs::perms::group_write |
                              fs::perms::others_write,
                  fs::perm_options::remove);
  const auto mode = fs::status(proto_).permissions();
  ApiErrCapture quiet;
  for (const char* name : {".", "./", "sub/.."}) {
    EXPECT_FALSE(Prototype(proto_).removeFileFromPrototype(name)) << name;
    EXPECT_EQ(fs::status(proto_).permissions(), mode) << name;
  }
  EXPECT_EQ(readAll(proto_ + "/.gm"), "model");
}

// The prototype folder is a link to the outside folder, or becomes one between two calls of
// the same access: no call goes through it, and removing the prototype removes only the link.
TEST_F(PrototypeEscapeTest, APrototypeFolderSwappedForALinkIsNeverFollowed) {
  ASSERT_TRUE(writeAll(proto_ + "/a", "a"));
  ASSERT_TRUE(writeAll(proto_ + "/keep", "keep"));
  DbPhysicalPrototypeAccess prototype = Prototype(proto_);
  ApiErrCapture errors;
  EXPECT_TRUE(prototype.removeFileFromPrototype("a"));
  fs::rename(proto_, root_ + "/model/moved");
  if (!MakeTestLink(root_ + "/outside", proto_)) {
    GTEST_SKIP() << "no symbolic links here";
  }

  errors.clear();
  EXPECT_FALSE(prototype.removeFileFromPrototype("keep"));
  ASSERT_EQ(errors.count(), 1u);
  EXPECT_EQ(errors.reports()[0].code, "DATABASE_PROTOTYPE_PATH_REFUSED");
  EXPECT_EQ(Canaries(), before_);

  EXPECT_TRUE(prototype.removePhysicalPrototype());
  EXPECT_FALSE(fs::exists(fs::symlink_status(proto_)));
  EXPECT_EQ(Canaries(), before_);
  EXPECT_EQ(readAll(root_ + "/model/moved/keep"), "keep");
}

}  // namespace
