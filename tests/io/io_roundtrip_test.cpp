// A host of its own saves and reopens its databases through the component, in every format it
// writes: values, aspects, identifiers, display names and libraries come back; the file is
// written again byte for byte; nodes and aspects of classes no one registered come back whole.
// A file of either format reads and is saved in the other with nothing lost.
#include <gtest/gtest.h>

#include <filesystem>

#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbForeign.h"
#include "DbIdxBufList.h"
#include "DbNodeFactory.h"
#include "io/io_fixture.h"

namespace {

class IoRoundTripTest : public IoTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    saveFormat_ = GetParam();
  }

  // A library of two parts, and a model: an assembly with its finish, a part, and an instance
  // of the library holding a part of its own with a relative string identifier.
  void Build() {
    DbDatabase& library = Create(Library("fixtures"));
    AddPart(library, u"clamp", 1.5);
    AddPart(library, u"pin", 0.25);
    librarySize_ = Save(library).bytes;

    DbDatabase& model = Create(Model("cell"));
    IoAssembly* a = AddAssembly(model, 12, "anodised");
    assembly_ = a->key();
    assemblyId_ = a->globalUniqueId();
    AddPart(model, u"frame", 40);
    DbInstanceMgr* im = AddInstance(model, Library("fixtures"));
    instance_ = im->key();
    IoPart* local = AddPart(*im, u"local clamp", 2);
    ASSERT_TRUE(local->assignRelStringId("clamp-1"));
  }

  ApiKey assembly_, instance_;
  ApiGlobalUniqueId assemblyId_;
  std::uint64_t librarySize_ = 0;
};

TEST_P(IoRoundTripTest, ReopensValuesAspectsIdentifiersNamesAndLibraries) {
  Build();
  DbIoResult saved = Save(refs_.back()->database());
  EXPECT_EQ(saved.nodes, 5u);
  EXPECT_EQ(saved.bytes, ReadBytes(MainFile(Model("cell"))).size());
  EXPECT_EQ(librarySize_, ReadBytes(MainFile(Library("fixtures"))).size());

  DbIoResult r;
  std::uint64_t lastDone = 0, lastTotal = 0;
  CloseAll();
  DbLoadOptions options;
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    lastDone = done;
    lastTotal = total;
  };
  refs_.push_back(dbOpenDatabase(Model("cell"), options, r));
  ASSERT_NE(refs_.back(), nullptr) << r.text();
  DbDatabase& db = refs_.back()->database();
  EXPECT_EQ(r.nodes, 5u);
  EXPECT_EQ(r.bytes, saved.bytes);
  EXPECT_EQ(lastDone, 5u);
  EXPECT_EQ(lastTotal, 5u);
  EXPECT_TRUE(db.isLoaded());

  auto* a = dynamic_cast<IoAssembly*>(db.domainKeyToNode(assembly_));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->bay, 12);
  auto const* finish = dynamic_cast<IoFinish const*>(a->aspect(kIoFinishSlot));
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(finish->code, "anodised");
  DbNode* byId = nullptr;
  ASSERT_TRUE(db.globalUniqueIdMap().getDbNodeById(assemblyId_, byId));
  EXPECT_EQ(byId, a);

  auto* im = dynamic_cast<DbInstanceMgr*>(db.domainKeyToNode(instance_));
  ASSERT_NE(im, nullptr);
  DbNode* local = nullptr;
  ASSERT_TRUE(im->relStringIdMap().getDbNodeById("clamp-1", local));
  EXPECT_TRUE(im->globalUniqueIdMap().doesIdExist(local->globalUniqueId()));
  EXPECT_EQ(static_cast<IoPart*>(local)->weight, 2);
  for (auto const* name : {u"frame", u"local clamp"})
    EXPECT_TRUE(db.displayNamesMap().doesNameExist(name)) << RWClassicWString(name).toUtf8();

  // The library came in through the instance, once, with its own names.
  ASSERT_TRUE(im->hasSourceDatabase());
  DbDatabase& library = im->sourceDatabaseRef().database();
  EXPECT_TRUE(library.isLoaded());
  EXPECT_EQ(library.numOfNodes(), 2u);
  EXPECT_TRUE(library.displayNamesMap().doesNameExist(u"pin"));
}

TEST_P(IoRoundTripTest, WritesTheSameBytesAgainAfterAReopen) {
  Build();
  Save(refs_.back()->database());
  const std::string first = ReadBytes(MainFile(Model("cell")));
  DbIoResult r;
  DbDatabase* db = Reopen(Model("cell"), r);
  ASSERT_NE(db, nullptr) << r.text();
  Save(*db);
  EXPECT_EQ(ReadBytes(MainFile(Model("cell"))), first);
}

TEST_P(IoRoundTripTest, KeepsNodesAndAspectsOfUnregisteredClassesWhole) {
  Build();
  Save(refs_.back()->database());
  const std::string original = ReadBytes(MainFile(Model("cell")));
  CloseAll();
  DbNodeFactory::the().removeAllocator(kIoAssemblyType);
  DbObjAspectFactory::the().removeAllocator(kIoFinishClass);

  DbIoResult r;
  DbDatabase* db = Reopen(Model("cell"), r);
  ASSERT_NE(db, nullptr) << r.text();
  DbNode* a = db->domainKeyToNode(assembly_);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->type(), DbNode::foreignNode);
  EXPECT_EQ(a->writeType(), kIoAssemblyType);
  Save(*db);
  EXPECT_EQ(ReadBytes(MainFile(Model("cell"))), original);

  ioRegisterClasses();
  db = Reopen(Model("cell"), r);
  ASSERT_NE(db, nullptr) << r.text();
  auto* back = dynamic_cast<IoAssembly*>(db->domainKeyToNode(assembly_));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->bay, 12);
  ASSERT_NE(dynamic_cast<IoFinish const*>(back->aspect(kIoFinishSlot)), nullptr);
}

TEST_P(IoRoundTripTest, SaveReportsTheBytesItWroteAlsoWithoutAFile) {
  // A memory document has no file to measure afterwards: the size is what the save wrote.
  DbIdxBufList buffers;
  ApiDocumentRef doc(new DbInMemoryDocument(&buffers));
  DbDatabase& db = Create(doc);
  AddPart(db, u"part", 1);
  DbIoResult r = Save(db);
  IdxBuf const* main = buffers.findBuffer(DbDocument::typeToString(ApiDocument::gmFile));
  ASSERT_NE(main, nullptr);
  EXPECT_GT(r.bytes, 0u);
  EXPECT_EQ(r.bytes, main->str().size());
}

TEST_P(IoRoundTripTest, LibraryLoadedBeforeIsNotReadAgainEvenWhenEmpty) {
  DbDatabase& library = Create(Library("empty"));
  Save(library);
  DbDatabase& model = Create(Model("user"));
  AddInstance(model, Library("empty"));
  AddInstance(model, Library("empty"));
  Save(model);
  CloseAll();

  DbIoResult r;
  refs_.push_back(dbOpenDatabase(Library("empty"), DbLoadOptions(), r));
  ASSERT_NE(refs_.back(), nullptr) << r.text();
  EXPECT_TRUE(refs_.back()->database().isLoaded());
  EXPECT_FALSE(dbIsUnread(refs_.back()->database()));
  // Its file is gone now: reading it again would fail the model.
  std::filesystem::remove(MainFile(Library("empty")));
  refs_.push_back(dbOpenDatabase(Model("user"), DbLoadOptions(), r));
  ASSERT_NE(refs_.back(), nullptr) << r.text();

  refs_.front()->database().reset();
  EXPECT_FALSE(refs_.front()->database().isLoaded());
}

TEST_P(IoRoundTripTest, FreshManagerHoldsASecondCopyOfTheSameModel) {
  Build();
  Save(refs_.back()->database());
  DbIoResult r;
  DbDatabase* first = Reopen(Model("cell"), r);
  ASSERT_NE(first, nullptr) << r.text();
  const std::size_t inThe = OpenDatabases();
  {
    DbDatabaseMgr::FreshPtr mgr = DbDatabaseMgr::createFresh();
    std::unique_ptr<DbDatabaseRef> second = dbOpenDatabase(Model("cell"), DbLoadOptions(), r, *mgr);
    ASSERT_NE(second, nullptr) << r.text();
    DbDatabase& db = second->database();
    EXPECT_NE(&db, first);
    EXPECT_EQ(&db.databaseMgr(), mgr.get());
    EXPECT_NE(db.databaseId().value(), first->databaseId().value());
    auto* im = dynamic_cast<DbInstanceMgr*>(db.domainKeyToNode(instance_));
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(&im->sourceDatabaseRef().database().databaseMgr(), mgr.get());
    EXPECT_EQ(OpenDatabases(), inThe);
    // The fresh manager is destroyed with the reference still held: it must stay safe to drop.
    mgr.reset();
  }
  EXPECT_EQ(OpenDatabases(), inThe);
}

// Saved in one format, reopened, saved in the other and reopened: the same model, and the
// same bytes as a save in that format made directly.
TEST_P(IoRoundTripTest, ReadsTheOtherFormatAndSavesInItsOwn) {
  Build();
  const int other = GetParam() == DbIoFileHeader::format1 ? DbIoFileHeader::format2
                                                          : DbIoFileHeader::format1;
  saveFormat_ = other;
  Save(refs_.back()->database());
  const std::string direct = ReadBytes(MainFile(Model("cell")));
  saveFormat_ = GetParam();
  Save(refs_.back()->database());
  const std::string own = ReadBytes(MainFile(Model("cell")));

  DbIoResult r;
  DbDatabase* db = Reopen(Model("cell"), r);
  ASSERT_NE(db, nullptr) << r.text();
  EXPECT_EQ(r.nodes, 5u);
  saveFormat_ = other;
  Save(*db);
  EXPECT_EQ(ReadBytes(MainFile(Model("cell"))), direct);
  db = Reopen(Model("cell"), r);
  ASSERT_NE(db, nullptr) << r.text();
  saveFormat_ = GetParam();
  Save(*db);
  EXPECT_EQ(ReadBytes(MainFile(Model("cell"))), own);
  // The lean records of format 2 take less room.
  const std::string& lean = GetParam() == DbIoFileHeader::format2 ? own : direct;
  const std::string& full = GetParam() == DbIoFileHeader::format2 ? direct : own;
  EXPECT_LT(lean.size(), full.size());
}

// Nodes whose records hold little are as many in memory whatever the format: a lean file of them
// is allowed the memory the same model takes in format 1, so it saves and reads back.
TEST_P(IoRoundTripTest, ManySmallNodesSaveAndReopenWithinTheMemoryBound) {
  DbDatabase& model = Create(Model("small"));
  constexpr int kParts = 30000;
  // Without a name or an identifier: 34 bytes each in format 2, 81 in format 1.
  for (int i = 0; i < kParts; ++i) ASSERT_NE(model.create(kIoPartType), nullptr);
  DbIoResult saved = Save(model);
  ASSERT_TRUE(saved.ok) << saved.text();
  DbIoResult r;
  DbDatabase* db = Reopen(Model("small"), r);
  ASSERT_NE(db, nullptr) << r.text();
  EXPECT_EQ(db->numOfNodes(), static_cast<unsigned>(kParts));
}

INSTANTIATE_TEST_SUITE_P(Formats, IoRoundTripTest,
                         ::testing::Values(DbIoFileHeader::format1, DbIoFileHeader::format2),
                         [](::testing::TestParamInfo<int> const& i) {
                           return "Format" + std::to_string(i.param);
                         });

}  // namespace
