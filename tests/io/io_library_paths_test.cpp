// How a file stores the path of a library it names, and how a reader takes it back: relative
// to the file where the two lie in one tree, as given otherwise; what is stored always reads
// back as the library's path again.
#include <gtest/gtest.h>

#include <string>

#include "DbIo.h"

namespace {

struct PathCase {
  const char* name;
  const char* library;
  const char* referring;  // the file that names the library
  const char* stored;
  const char* readBack;   // null: the library's path as it was given
};

void PrintTo(PathCase const& c, std::ostream* os) { *os << c.name; }

class IoLibraryPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(IoLibraryPathTest, IsStoredAsTheRowSaysAndReadsBackAsTheLibrary) {
  PathCase const& c = GetParam();
  const std::string stored = dbStoredLibraryPath(c.library, c.referring);
  EXPECT_EQ(stored, c.stored);
  EXPECT_EQ(dbIsRelativeLibraryPath(stored), stored != c.library);
  EXPECT_EQ(dbResolveLibraryPath(stored, c.referring), c.readBack ? c.readBack : c.library);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IoLibraryPathTest,
    ::testing::Values(
        PathCase{"BelowTheFilesFolder", "/p/m/resources/.gm", "/p/m/plant.gm", "resources/.gm",
                 nullptr},
        PathCase{"DeepBelow", "/p/m/libs/robots/.gm", "/p/m/plant.gm", "libs/robots/.gm",
                 nullptr},
        PathCase{"BelowAFolderOfDepthOne", "/tmp/x/lib/.gm", "/tmp/plant.gm", "x/lib/.gm",
                 nullptr},
        PathCase{"BesideUnderAProjectFolder", "/p/m/tooling/.gm", "/p/m/resources/.gm",
                 "../tooling/.gm", nullptr},
        PathCase{"TwoLevelsUp", "/home/u/libs/x/.gm", "/home/u/p/q/plant.gm", "../../libs/x/.gm",
                 nullptr},
        PathCase{"OnlyATopFolderShared", "/tmp/b/lib/.gm", "/tmp/a/plant.gm", "/tmp/b/lib/.gm",
                 nullptr},
        PathCase{"NothingShared", "/srv/libs/x/.gm", "/home/u/p/plant.gm", "/srv/libs/x/.gm",
                 nullptr},
        PathCase{"TheFilesOwnFolder", "/p/m/.gm", "/p/m/plant.gm", "./.gm", nullptr},
        PathCase{"AModelAtTheRoot", "/x/lib/.gm", "/plant.gm", "/x/lib/.gm", nullptr},
        PathCase{"UnplainLibraryPath", "/p/m/./a/../resources/.gm", "/p/m/plant.gm",
                 "resources/.gm", "/p/m/resources/.gm"},
        PathCase{"WindowsDrive", "C:\\p\\m\\lib\\.gm", "C:\\p\\m\\plant.gm", "lib/.gm", nullptr},
        PathCase{"WindowsDriveLetterCase", "c:/p/m/lib/.gm", "C:/p/m/plant.gm", "lib/.gm",
                 "C:/p/m/lib/.gm"},
        PathCase{"AnotherDrive", "D:\\lib\\.gm", "C:\\p\\m\\plant.gm", "D:\\lib\\.gm", nullptr},
        PathCase{"MixedSeparatorsKeepTheFilesText", "C:\\w\\x/m/lib/.gm", "C:\\w\\x/m/plant.gm",
                 "lib/.gm", nullptr},
        PathCase{"SameShare", "//srv/share/p/lib/.gm", "//srv/share/p/plant.gm", "lib/.gm",
                 nullptr},
        PathCase{"AnotherShare", "//srv/other/p/lib/.gm", "//srv/share/p/plant.gm",
                 "//srv/other/p/lib/.gm", nullptr},
        PathCase{"BothRelative", "out/resources/.gm", "out/plant.gm", "resources/.gm", nullptr},
        PathCase{"BothRelativeBeside", "a/b2/lib/.gm", "a/b/plant.gm", "../b2/lib/.gm", nullptr},
        PathCase{"BothRelativeFromAFolderAbove", "../m/lib/.gm", "../m/plant.gm", "lib/.gm",
                 nullptr},
        PathCase{"AbsoluteLibraryOfARelativeFile", "/p/lib/.gm", "out/plant.gm", "/p/lib/.gm",
                 nullptr},
        PathCase{"NoReferringFile", "/p/lib/.gm", "", "/p/lib/.gm", nullptr}),
    [](::testing::TestParamInfo<PathCase> const& i) { return i.param.name; });

// A stored path climbing above the root stops there, as the file system does.
TEST(IoLibraryPathResolveTest, ClimbsNoHigherThanTheRoot) {
  EXPECT_EQ(dbResolveLibraryPath("../../../../lib", "/a/plant.gm"), "/lib");
  EXPECT_EQ(dbResolveLibraryPath("../lib", "plant.gm"), "../lib");
  EXPECT_EQ(dbResolveLibraryPath(".", "/a/plant.gm"), "/a");
}

}  // namespace
