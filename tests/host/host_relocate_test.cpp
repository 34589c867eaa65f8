// A model moves and copies with its libraries: the sample saved in one folder, the folder
// moved, the moved one copied and the copy's library changed; reopening, mdb check and mdb info
// follow each model's own files, never the folder it was built in, and mdb dump shows the
// relative paths that make them. mdb remap points a model at libraries that moved without it,
// older files (absolute paths) included, through a save.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "DbInstanceMgr.h"
#include "host/HostDocuments.h"
#include "host_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class HostRelocateTest : public HostTest {
 protected:
  // The sample, saved in `folder` below the test's folder, every database closed again.
  void BuildIn(std::string const& folder) {
    fs::create_directories(dir_ + "/" + folder);
    docs_ = hostSampleDocuments(dir_ + "/" + folder);
    BuildSample();
    SaveAll();
    CloseAll();
  }
  void CloseAll() {
    refs_.clear();
    DbDatabaseMgr::the().clear();
  }
  void Move(std::string const& from, std::string const& to) {
    fs::create_directories(fs::path(dir_ + "/" + to).parent_path());
    fs::rename(dir_ + "/" + from, dir_ + "/" + to);
  }
  std::string Main(std::string const& path) const { return dir_ + "/" + path; }

  // The plant in `folder`, read with its libraries (the fixture keeps it).
  DbDatabase* OpenPlant(std::string const& folder) {
    HostIoResult r;
    refs_.push_back(hostOpen(hostModelDocument(dir_ + "/" + folder + "/plant"), HostLoadOptions(), r));
    EXPECT_NE(refs_.back(), nullptr) << r.text();
    return refs_.back() ? &refs_.back()->database() : nullptr;
  }

  // The library files `db`'s instances (and theirs) read, each under the test's folder.
  std::vector<std::string> LibraryFiles(DbDatabase const& db) const {
    std::vector<std::string> files;
    for (HostLibraryUse const& use : hostLibraryUses(db)) {
      EXPECT_TRUE(use.loaded) << use.file;
      files.push_back(use.file.substr(use.file.rfind(dir_) == 0 ? dir_.size() + 1 : 0));
    }
    return files;
  }

  Outcome Mdb(std::string const& args) {
    static int n = 0;
    const std::string out = dir_ + "/mdb-out" + std::to_string(n) + ".txt";
    const std::string err = dir_ + "/mdb-err" + std::to_string(n++) + ".txt";
    std::string command = "\"" + fs::path(MODELDB_MDB_PATH).make_preferred().string() + "\" " +
                          args + " > \"" + out + "\" 2> \"" + err + "\"";
#ifdef _WIN32
    // cmd.exe drops the first and the last quote of a line that holds more than two; its
    // result is the exit code itself.
    command = "\"" + command + "\"";
    const int status = std::system(command.c_str());
    const int code = status;
#else
    const int status = std::system(command.c_str());
    const int code = status == -1 ? -1 : (status >> 8) & 0xff;
#endif
    Outcome r;
    r.code = code;
    r.out = ReadBytes(out);
    r.err = ReadBytes(err);
    return r;
  }
};

TEST_F(HostRelocateTest, MovedAndCopiedModelsReadTheirOwnLibraries) {
  BuildIn("demo");
  const std::string saved = ReadBytes(Main("demo/plant.gm"));
  EXPECT_EQ(saved.find(dir_), std::string::npos) << "a library path is stored absolute";
  Move("demo", "moved");
  fs::copy(Main("moved"), Main("copy"), fs::copy_options::recursive);
  {
    // Only the copy's tooling library gains a frame.
    HostIoResult r;
    std::unique_ptr<DbDatabaseRef> tooling =
        hostOpen(hostLibraryDocument(Main("copy/tooling"), "tooling"), HostLoadOptions(), r);
    ASSERT_NE(tooling, nullptr) << r.text();
    hostAddFrame(tooling->database(), u"Only in the copy", {0, 0, 0});
    ASSERT_TRUE(hostSave(tooling->database(), HostSaveOptions(), r)) << r.text();
  }
  CloseAll();

  for (std::string const folder : {"moved", "copy"}) {
    SCOPED_TRACE(folder);
    DbDatabase* plant = OpenPlant(folder);
    ASSERT_NE(plant, nullptr);
    EXPECT_EQ(LibraryFiles(*plant), (std::vector<std::string>{folder + "/resources/.gm",
                                                              folder + "/tooling/.gm"}));
    std::uint64_t copyFrames = 0;
    for (ApiDocumentRef const& lib : hostLibraries(*plant)) {
      DbDatabaseRef ref(lib, DbDatabaseMgr::the(), nullptr);
      copyFrames += ref.database().displayNamesMap().doesNameExist(u"Only in the copy");
    }
    EXPECT_EQ(copyFrames, folder == std::string("copy") ? 1u : 0u);
    CloseAll();

    // check reads the libraries, info says where each one resolves to, and dump shows the
    // stored form: a path relative to the plant.
    const Outcome check = Mdb("check \"" + Main(folder + "/plant.gm") + "\"");
    EXPECT_EQ(check.code, 0) << check.err;
    const Outcome info = Mdb("info \"" + Main(folder + "/plant.gm") + "\"");
    EXPECT_EQ(info.code, 0) << info.err;
    const Outcome dump = Mdb("dump \"" + Main(folder + "/plant.gm") + "\"");
    EXPECT_EQ(dump.code, 0) << dump.err;
    EXPECT_NE(dump.out.find("library \"tooling/.gm\""), std::string::npos) << dump.out;
    EXPECT_EQ(dump.out.find("library \"/"), std::string::npos) << dump.out;
    for (Outcome const* o : {&check, &info}) {
      EXPECT_NE(o->out.find(Main(folder + "/tooling/.gm")), std::string::npos) << o->out;
      EXPECT_EQ(o->out.find(dir_ + "/demo/"), std::string::npos) << o->out;
      EXPECT_EQ(o->out.find(folder == std::string("copy") ? "/moved/" : "/copy/"),
                std::string::npos)
          << o->out;
    }
  }
}

TEST_F(HostRelocateTest, RemapFollowsLibrariesThatMovedWithoutTheModel) {
  BuildIn("old");
  Move("old/resources", "new/resources");
  Move("old/tooling", "new/tooling");
  const Outcome broken = Mdb("check \"" + Main("old/plant.gm") + "\"");
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find("no such file"), std::string::npos) << broken.err;

  const Outcome remap = Mdb("remap \"" + Main("old/plant.gm") + "\" \"" + Main("old") + "\" \"" +
                            Main("new") + "\"");
  ASSERT_EQ(remap.code, 0) << remap.err;
  EXPECT_NE(remap.out.find("24 instances remapped"), std::string::npos) << remap.out;
  EXPECT_NE(ReadBytes(Main("old/plant.gm")).find("../new/resources/.gm"), std::string::npos);
  const Outcome check = Mdb("check \"" + Main("old/plant.gm") + "\"");
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_NE(check.out.find("library " + Main("new/tooling/.gm") + ": 13 instances"),
            std::string::npos)
      << check.out;
}

TEST_F(HostRelocateTest, RemapOfOneLibraryByItsMainFile) {
  BuildIn("old");
  Move("old/tooling", "new/tooling");
  // The plant and the resource library both place tooling.
  for (std::string const file : {"old/plant.gm", "old/resources/.gm"}) {
    const Outcome remap = Mdb("remap \"" + Main(file) + "\" \"" + Main("old/tooling/.gm") +
                              "\" \"" + Main("new/tooling") + "\"");
    ASSERT_EQ(remap.code, 0) << file << ": " << remap.err;
  }
  DbDatabase* plant = OpenPlant("old");
  ASSERT_NE(plant, nullptr);
  EXPECT_EQ(LibraryFiles(*plant),
            (std::vector<std::string>{"old/resources/.gm", "new/tooling/.gm"}));
}

TEST_F(HostRelocateTest, RemapThatMatchesNothingLeavesTheFile) {
  BuildIn("old");
  const std::string before = ReadBytes(Main("old/plant.gm"));
  const Outcome remap = Mdb("remap \"" + Main("old/plant.gm") + "\" \"" + Main("elsewhere") +
                            "\" \"" + Main("new") + "\"");
  EXPECT_EQ(remap.code, 1);
  EXPECT_NE(remap.err.find("no instance names a library at or below"), std::string::npos)
      << remap.err;
  EXPECT_EQ(ReadBytes(Main("old/plant.gm")), before);
}

TEST_F(HostRelocateTest, OlderFileWithAbsolutePathsIsRemappedAndStoresThemRelative) {
  BuildIn("sample");
  // The reference host's file from before relative paths names /tmp/mdb-golden/<library>.
  const std::string older = ReadBytes(std::string(MODELDB_HOST_TEST_DATA) + "/plant.gm");
  WriteBytes(Main("sample/older.gm"), older);
  const Outcome before = Mdb("stats \"" + Main("sample/older.gm") + "\"");
  EXPECT_NE(before.out.find("/tmp/mdb-golden/tooling/.gm: 12 instances, by its absolute path"),
            std::string::npos)
      << before.out;
  const Outcome remap = Mdb("remap \"" + Main("sample/older.gm") + "\" /tmp/mdb-golden \"" +
                            Main("sample") + "\"");
  ASSERT_EQ(remap.code, 0) << remap.err;
  const std::string after = ReadBytes(Main("sample/older.gm"));
  EXPECT_EQ(after.find("mdb-golden"), std::string::npos);
  EXPECT_NE(after.find("tooling/.gm"), std::string::npos);
  const Outcome check = Mdb("check \"" + Main("sample/older.gm") + "\"");
  EXPECT_EQ(check.code, 0) << check.err;
  EXPECT_EQ(check.out.find("absolute"), std::string::npos) << check.out;
}

}  // namespace
