// What the component refuses and how it says so: saving where no folder is, a node whose
// display-name action the library cannot run, an action manager that hands out nothing; and the
// component's steps served from a host's own action manager.
#include <gtest/gtest.h>

#include <filesystem>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbErrors.h"
#include "DbNodeFactory.h"
#include "io/io_fixture.h"

namespace {

class IoFailureTest : public IoTest {};

// One row per kind of document; library decides whether path is opened as a library folder or as a
// model.
struct MissingFolder {
  const char* name;
  bool library;
  const char* path;      // below the test's folder
  const char* expected;  // in the message
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(MissingFolder const& m, std::ostream* os) { *os << m.name; }

class IoMissingFolderTest : public IoTest, public ::testing::WithParamInterface<MissingFolder> {};

TEST_P(IoMissingFolderTest, SaveFailsNamingTheFolderAndWritesNothing) {
  MissingFolder const& m = GetParam();
  const ApiDocumentRef doc = m.library ? Library(m.path) : Model(m.path);
  DbDatabase& db = Create(doc);
  AddPart(db, u"part", 1);
  DbIoResult r;
  EXPECT_FALSE(dbSaveDatabase(db, DbSaveOptions(), r));
  EXPECT_NE(r.message.find(m.expected), std::string::npos) << r.text();
  // The message must hold the full path, built from the test's own folder, and not just the part
  // given in the row.
  EXPECT_NE(r.message.find(dir_ + "/gone"), std::string::npos) << r.text();
  // Checking the top folder is enough, since nothing can exist below it while it is missing.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/gone"));
}

// The two reasons differ because a library's own folder may be missing at its first save, as the
// next test shows, while the folder above it may not.
INSTANTIATE_TEST_SUITE_P(
    Cases, IoMissingFolderTest,
    ::testing::Values(MissingFolder{"ModelInAMissingFolder", false, "gone/model", "does not exist"},
                      MissingFolder{"LibraryBelowAMissingFolder", true, "gone/library",
                                    "above it does not exist"}),
    [](::testing::TestParamInfo<MissingFolder> const& i) { return i.param.name; });

TEST_F(IoFailureTest, LibraryFolderIsMadeByItsFirstSave) {
  DbDatabase& db = Create(Library("new-library"));
  AddPart(db, u"part", 1);
  Save(db);
  EXPECT_TRUE(std::filesystem::is_regular_file(MainFile(Library("new-library"))));
}

// A part whose adder is a plain action, which the library cannot run.
class OpaqueAction : public DbAction {
 public:
  // Deriving from DbAction and not from DbRunnableAction is the point here: there is no run() to
  // call, unlike the action IoPart normally hands out.
  void applyObserverAct(ApiBaseObserverAct*) override {}
};
// Type, read and write are inherited, so a record saved by an ordinary IoPart loads into this
// class and only the adder differs.
class OpaquePart : public IoPart {
 public:
  RTAutoPtr<DbAction> createDbDisplayNameMapAdder() override {
    return RTAutoPtr<DbAction>(new OpaqueAction);
  }
};

TEST_F(IoFailureTest, NodeWhoseDisplayNameCannotBeEnteredFailsTheLoad) {
  DbDatabase& db = Create(Model("opaque"));
  AddPart(db, u"part", 1);
  Save(db);
  CloseAll();
  // The swap comes after the save and CloseAll, so the file is written by the ordinary class and
  // only the load meets the opaque adder.
  DbNodeFactory::the().removeAllocator(kIoPartType);
  RTObjAllocator<DbNode, OpaquePart> opaque(kIoPartType);
  ApiErrCapture quiet;  // the file reports where its read stopped
  DbIoResult r;
  EXPECT_EQ(Reopen(Model("opaque"), r), nullptr);
  EXPECT_NE(r.message.find("display-name adder of node (1)"), std::string::npos) << r.text();
  // Reopen closed everything before it tried the file, so a database counted here would be a
  // leftover of the failed load.
  EXPECT_EQ(OpenDatabases(), 0u);
  // The factory is shared by the whole process. With type 4 freed, the next SetUp can register
  // IoPart again; the checks above are non-fatal, so a failed one does not skip this.
  DbNodeFactory::the().removeAllocator(kIoPartType);
}

// A host's own action manager that knows nothing of the component, and one that serves the
// component's steps from its own operations.
class SilentManager : public DbActionManager {
 public:
  static RTAutoPtr<DbAction> None() { return RTAutoPtr<DbAction>(); }
  RTAutoPtr<DbAction> createNodeReader(DbNode&, DbAction&) override { return None(); }
  RTAutoPtr<DbAction> createNodeWriter(DbNode const&, DbAction&) override { return None(); }
  RTAutoPtr<DbAction> createObjReader(DbObj&, DbAction&) override { return None(); }
  RTAutoPtr<DbAction> createObjWriter(DbObj const&, DbAction&) override { return None(); }
  RTAutoPtr<DbAction> createDatabaseWriter(DbDatabase const&, DbAction&) override { return None(); }
  RTAutoPtr<DbAction> createInstanceMgrReader(DbInstanceMgr&, DbAction&) override { return None(); }
  RTAutoPtr<DbAction> createForeignReader(DbForeign&, DbAction&) override { return None(); }
  RTAutoPtr<DbAction> createForeignWriter(DbForeign const&, DbAction&) override { return None(); }
};

// The dbIoCreate functions are overloaded on the static type of their first argument, so each
// override must pass its own parameter on. The two foreign steps stay empty, which is enough
// because the test's model holds no foreign node.
class CooperatingManager : public SilentManager {
 public:
  RTAutoPtr<DbAction> createNodeReader(DbNode& n, DbAction& a) override {
    return dbIoCreateReader(n, a);
  }
  RTAutoPtr<DbAction> createNodeWriter(DbNode const& n, DbAction& a) override {
    return dbIoCreateWriter(n, a);
  }
  RTAutoPtr<DbAction> createObjReader(DbObj& o, DbAction& a) override {
    return dbIoCreateReader(o, a);
  }
  RTAutoPtr<DbAction> createObjWriter(DbObj const& o, DbAction& a) override {
    return dbIoCreateWriter(o, a);
  }
  RTAutoPtr<DbAction> createDatabaseWriter(DbDatabase const& d, DbAction& a) override {
    return dbIoCreateWriter(d, a);
  }
  RTAutoPtr<DbAction> createInstanceMgrReader(DbInstanceMgr& im, DbAction& a) override {
    return dbIoCreateReader(im, a);
  }
};

TEST_F(IoFailureTest, HostManagersServeTheComponentOrItSaysWhyNothingWasWritten) {
  DbDatabase& db = Create(Model("managed"));
  // The assembly with its finish exercises the object steps and the part the plain node steps.
  AddAssembly(db, 3, "raw");
  AddPart(db, u"part", 1);
  DbIoResult r;
  {
    // No call receives the manager, so its lifetime is what matters: the block ends the silent one
    // before the cooperating one is built.
    SilentManager silent;
    EXPECT_FALSE(dbSaveDatabase(db, DbSaveOptions(), r));
    EXPECT_NE(r.message.find("hands out no writer"), std::string::npos) << r.text();
    EXPECT_FALSE(std::filesystem::exists(MainFile(Model("managed"))));
  }
  CooperatingManager cooperating;
  ASSERT_TRUE(dbSaveDatabase(db, DbSaveOptions(), r)) << r.text();
  // The cooperating manager is still alive, so reading goes through it too. Reopen closes all
  // databases, so db must not be used from here on.
  DbDatabase* back = Reopen(Model("managed"), r);
  ASSERT_NE(back, nullptr) << r.text();
  // One assembly and one part; the finish is an aspect and does not count as a node.
  EXPECT_EQ(back->numOfNodes(), 2u);
  // The name is back only if the load ran the part's adder, since the map entry is made by that
  // action and not by read().
  EXPECT_TRUE(back->displayNamesMap().doesNameExist(u"part"));
}

TEST_F(IoFailureTest, ErrorReportsGoToTheHostsSinkAndNameNoBuildFolder) {
  std::vector<DbErrorReport> reports;
  // The sink refers to the local vector, so it must not stay installed once this test returns.
  DbErrorSink previous =
      dbSetErrorSink([&reports](DbErrorReport const& report) { reports.push_back(report); });
  IdxBuf junk(64);
  junk.assign(std::string("not an indexed file at all"));
  IdxIFile file(&junk, "junk");
  EXPECT_FALSE(file.good());
  // Restored before the ASSERT below, which can leave the test early and destroy the vector.
  dbSetErrorSink(previous);

  ASSERT_EQ(reports.size(), 1u);
  std::string const& where = reports[0].file;
  // Searching backwards from position 0 is a starts-with test: a path with a build folder in front
  // gives npos instead of 0.
  EXPECT_EQ(where.rfind("platform/idx/src/", 0), 0u) << where;
  EXPECT_NE(reports[0].message.find("junk"), std::string::npos) << reports[0].message;
}

}  // namespace
