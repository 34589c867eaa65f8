// The sample model written and read back: through memory, and through its documents' files into
// a fresh manager; what the reloaded model can be asked; nodes and aspects of classes this
// program does not know; saving that fails.
#include <gtest/gtest.h>

#include <sstream>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/os/Fault.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/slist.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbForeign.h"
#include "DbInstanceMgr.h"
#include "DbNodeFactory.h"
#include "host/HostAspects.h"
#include "host/HostDocuments.h"
#include "host_fixture.h"

namespace {

// The file is closed before the buffer is read, so the returned bytes include whatever closing
// still writes. Both steps use EXPECT: a failure marks the test, but the bytes gathered so far are
// returned all the same.
std::string WriteToMemory(DbDatabase const& db) {
  IdxBuf buf(64);
  IdxOFile file(&buf, IdxFile::portableBinary, "memory");
  HostIoResult r;
  EXPECT_TRUE(hostWriteDatabase(db, file, HostSaveOptions(), r)) << r.text();
  EXPECT_TRUE(file.close()) << file.errorMessage();
  return buf.str();
}

// Nothing is asserted here, unlike in WriteToMemory: the caller checks the result and prints
// r.text() when the read fails.
bool ReadFromMemory(DbDatabase& db, std::string const& bytes, HostIoResult& r) {
  IdxBuf buf(64);
  buf.assign(bytes);
  IdxIFile file(&buf, "memory");
  return hostReadDatabase(db, file, HostLoadOptions(), r);
}

// Null stands for two cases, no node of that name and more than one, so a non-null result also
// proves that the name is unique in the database.
DbNode* ByName(DbDatabase& db, RWClassicWString const& name) {
  RWClassicTValSlist<DbNode*> nodes;
  if (!db.displayNamesMap().getDbNodesByName(name, nodes) || nodes.entries() != 1) return nullptr;
  return nodes.first();
}

class HostRoundTripTest : public HostTest {};

TEST_F(HostRoundTripTest, ReadsTheSampleBackNodeByNodeAndWritesTheSameBytesAgain) {
  BuildSample();
  const std::string first = WriteToMemory(Plant());
  DbDatabase& copy = Create(hostModelDocument(dir_ + "/copy"));
  HostIoResult r;
  ASSERT_TRUE(ReadFromMemory(copy, first, r)) << r.text();
  // 1 + 88 makes 89, the same total that the progress callback reports in the next test.
  EXPECT_EQ(r.nodes, 1u + 88u);

  std::string difference;
  EXPECT_TRUE(hostCompare(hostSummarize(Plant()), hostSummarize(copy), &difference)) << difference;
  EXPECT_EQ(copy.displayNamesMap().entries(), Plant().displayNamesMap().entries());
  // Writing the copy again catches what hostCompare may not look at: any written value that was
  // lost or reordered in reading would change the bytes.
  EXPECT_EQ(WriteToMemory(copy), first);
}

TEST_F(HostRoundTripTest, ReloadsEveryDatabaseFromItsFilesIntoAFreshManager) {
  BuildSample();
  // The summaries are taken while the databases are still open, since nothing of them can be asked
  // once the references are cleared and the manager is emptied.
  std::vector<std::vector<HostNodeSummary>> before;
  for (auto& ref : refs_) before.push_back(hostSummarize(ref->database()));
  SaveAll();
  refs_.clear();
  DbDatabaseMgr::the().clear();
  // With a database still open, the rest of the test could pass without a file being read, so it
  // stops here if one is left.
  ASSERT_EQ(OpenDatabases(), 0u);

  std::uint64_t lastDone = 0, lastTotal = 0;
  HostLoadOptions options;
  // Each call overwrites both numbers, so after hostOpen they hold the last report, which must be
  // 89 of 89. The lambda refers to locals of the test, which outlive the options that hold it.
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    lastDone = done;
    lastTotal = total;
  };
  HostIoResult r;
  refs_.push_back(hostOpen(docs_.plant, options, r));
  ASSERT_NE(refs_.back(), nullptr) << r.text();
  EXPECT_EQ(lastDone, 89u);
  EXPECT_EQ(lastTotal, 89u);
  EXPECT_GT(r.bytes, 0u);
  // The plant and, through its instances, both libraries.
  EXPECT_EQ(OpenDatabases(), 3u);

  std::string difference;
  DbDatabase& plant = refs_.back()->database();
  // The vector `before` follows the order of refs_ as BuildSample filled it: the plant has index
  // 2, the tooling library 0 and the other library 1. A change of that order must be repeated here
  // and in the loop below.
  EXPECT_TRUE(hostCompare(before[2], hostSummarize(plant), &difference)) << difference;
  std::vector<ApiDocumentRef> libraries = hostLibraries(plant);
  ASSERT_EQ(libraries.size(), 2u);
  for (ApiDocumentRef const& lib : libraries) {
    DbDatabaseRef ref(lib, DbDatabaseMgr::the(), nullptr);
    const std::size_t index = lib == docs_.tooling ? 0 : 1;
    EXPECT_TRUE(hostCompare(before[index], hostSummarize(ref.database()), &difference))
        << hostDocumentName(lib) << ": " << difference;
  }
}

TEST_F(HostRoundTripTest, ReloadedPlantFindsNodesByIdentifierNameAndPrototype) {
  BuildSample();
  // Three lines have a "Station 10" each: the later ones were named apart.
  DbNode* station = ByName(Plant(), u"Station 10-2");
  ASSERT_NE(station, nullptr);
  EXPECT_NE(ByName(Plant(), u"Station 10"), nullptr);
  // Three equal names become one plain name and suffixes up to -2, so -3 must not exist. ByName
  // would also return null for a duplicate.
  EXPECT_EQ(ByName(Plant(), u"Station 10-3"), nullptr);
  // Only the identifier and the key are kept as values. The station pointer leads into a database
  // that is dropped below and must not be used after that.
  const ApiGlobalUniqueId stationId = station->globalUniqueId();
  const ApiKey stationKey = station->key();
  ASSERT_FALSE(stationId.isNull());
  SaveAll();
  refs_.clear();
  DbDatabaseMgr::the().clear();

  HostIoResult r;
  refs_.push_back(hostOpen(docs_.plant, HostLoadOptions(), r));
  ASSERT_NE(refs_.back(), nullptr) << r.text();
  DbDatabase& plant = refs_.back()->database();

  DbNode* found = nullptr;
  ASSERT_TRUE(plant.globalUniqueIdMap().getDbNodeById(stationId, found));
  EXPECT_EQ(found->key(), stationKey);
  // Twelve cells, named apart; every cell finds its own tool centre point by relative id and
  // shows its library's cycle time as its prototype aspect.
  auto* cell = dynamic_cast<DbInstanceMgr*>(ByName(plant, u"Robot cell-11"));
  ASSERT_NE(cell, nullptr);
  // Twelve cells give the plain name and the suffixes -1 to -11, so -11 is the last one and -12
  // must be absent.
  EXPECT_EQ(ByName(plant, u"Robot cell-12"), nullptr);
  DbNode* tcp = nullptr;
  ASSERT_TRUE(cell->relStringIdMap().getDbNodeById("tcp", tcp));
  EXPECT_EQ(tcp->domain(), cell);
  auto const* timing = dynamic_cast<HostTimingAspect const*>(cell->protoAspect(kHostTimingSlot));
  ASSERT_NE(timing, nullptr);
  EXPECT_EQ(timing->cycleTimeMs, 52000);
}

TEST_F(HostRoundTripTest, WatchedStationReportsItsMoveThroughTheEditAction) {
  BuildSample();
  EXPECT_EQ(act_.attached(), 12);
  auto* station = dynamic_cast<HostItem*>(ByName(Plant(), u"Station 20"));
  ASSERT_NE(station, nullptr);
  std::ostringstream out;
  HostEditAction edit(&out);
  // BuildSample set the watch before this edit action existed. The report still lands in `out`
  // because hostMoveItem is handed the action that holds the stream.
  hostMoveItem(*station, {1, 2, 3}, edit);
  EXPECT_EQ(edit.reports(), 1);
  EXPECT_EQ(out.str(), "  observed: Station 20 moved to (1, 2, 3)\n");
  EXPECT_EQ(station->position(), (HostPosition{1, 2, 3}));
}

// ------------------------------------------------------------------ unknown classes

// A node class of a later program (type 6) and an aspect class of one (secondary type 30).
class FutureNode : public HostFrame {
 public:
  // The same number keys the allocator that the test registers, which is how
  // db.create(kHostReservedType) comes to return this class.
  DbNode::Type type() const override { return kHostReservedType; }
};

class FutureAspect : public DbObjAspect {
 public:
  static constexpr DbObjAspect::Type kSlot = static_cast<DbObjAspect::Type>(5);
  static constexpr DbObjAspect::SecondaryType kClass = static_cast<DbObjAspect::SecondaryType>(30);
  Type type() const override { return kSlot; }
  SecondaryType secondaryType() const override { return kClass; }
  // Two items of different types are written, an int and a double, so a program that does not know
  // the class has to carry both through unchanged.
  RWvostream& write(RWvostream& os) const override { return os << payload << 2.5; }
  RWvistream& read(RWvistream& is) override { return is >> payload; }
  int payload = 0;
};

TEST_F(HostRoundTripTest, KeepsNodesAndAspectsOfUnknownClassesAndWritesThemBackUnchanged) {
  std::string written;
  ApiKey sensorKey, itemKey;
  {
    // Both classes are known to the program only while these allocators are registered; the create
    // calls below depend on them.
    RTObjAllocator<DbNode, FutureNode> nodes(kHostReservedType);
    RTObjAllocator<DbObjAspect, FutureAspect> aspects(FutureAspect::kClass);
    DbDatabase& db = Create(hostModelDocument(dir_ + "/future"));
    auto* sensor = dynamic_cast<FutureNode*>(db.create(kHostReservedType));
    ASSERT_NE(sensor, nullptr);
    sensor->setName(u"Sensor");
    sensor->setNumber(7);
    sensorKey = sensor->key();
    HostItem* item = hostAddItem(db, HostItem::station, u"Station", {1, 2, 3});
    hostSetTiming(*item, 100, 200);
    static_cast<FutureAspect*>(item->createAspect(FutureAspect::kSlot, FutureAspect::kClass))
        ->payload = 42;
    itemKey = item->key();
    written = WriteToMemory(db);
    // The database is let go while the allocators of its classes still stand, and before the same
    // document is created again below. The reference db must not be used after this line.
    refs_.clear();
  }
  // Without the two removals the read below could build the real classes again, and the test would
  // prove nothing about unknown ones.
  DbNodeFactory::the().removeAllocator(kHostReservedType);
  DbObjAspectFactory::the().removeAllocator(FutureAspect::kClass);

  DbDatabase& db = Create(hostModelDocument(dir_ + "/future"));
  HostIoResult r;
  ASSERT_TRUE(ReadFromMemory(db, written, r)) << r.text();
  DbNode* sensor = db.domainKeyToNode(sensorKey);
  ASSERT_NE(sensor, nullptr);
  EXPECT_EQ(sensor->type(), DbNode::foreignNode);
  // type() tells the running program that the node is foreign, while writeType() keeps the number
  // found in the file. Writing needs the second one to give the same bytes back.
  EXPECT_EQ(sensor->writeType(), kHostReservedType);
  auto* item = dynamic_cast<HostItem*>(db.domainKeyToNode(itemKey));
  ASSERT_NE(item, nullptr);
  DbObjAspect const* kept = item->aspect(FutureAspect::kSlot);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->secondaryType(), DbObjAspect::foreignSecondaryType);
  EXPECT_EQ(kept->writeSecondaryType(), FutureAspect::kClass);
  // The timing aspect sits on the same item as the unknown one. That it returns as its own class
  // shows that the unknown data did not disturb its neighbour.
  ASSERT_NE(dynamic_cast<HostTimingAspect const*>(item->aspect(kHostTimingSlot)), nullptr);
  EXPECT_EQ(WriteToMemory(db), written);
}

// ------------------------------------------------------------------ saving that fails

struct SaveFault {
  const char* name;
  os::fault::Op op;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the struct.
void PrintTo(SaveFault const& f, std::ostream* os) { *os << f.name; }

class HostSaveFaultTest : public HostTest, public ::testing::WithParamInterface<SaveFault> {};

TEST_P(HostSaveFaultTest, KeepsThePreviousFileAndLeavesNoBackup) {
  BuildSample();
  SaveAll();
  const std::string main = hostMainFilePath(docs_.plant);
  const std::string good = ReadBytes(main);
  // The added frame makes the database differ from the file on disk, so a failed save that
  // replaced the file anyway would show in the byte comparison.
  hostAddFrame(Plant(), u"Added later", {0, 0, 0});

  ApiErrCapture quiet;
  os::fault::failAt(GetParam().op, 1, true);
  HostIoResult r;
  const bool saved = hostSave(Plant(), HostSaveOptions(), r);
  // The result is held in a variable so that the fault is reset before any check runs: reading the
  // file and the second save must not meet it.
  os::fault::reset();
  EXPECT_FALSE(saved);
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(ReadBytes(main), good);
  EXPECT_FALSE(std::filesystem::exists(main + ".tmp"));

  // The next save goes through and the file reads back with the added frame.
  ASSERT_TRUE(hostSave(Plant(), HostSaveOptions(), r)) << r.text();
  refs_.clear();
  DbDatabaseMgr::the().clear();
  refs_.push_back(hostOpen(docs_.plant, HostLoadOptions(), r));
  ASSERT_NE(refs_.back(), nullptr) << r.text();
  EXPECT_TRUE(refs_.back()->database().displayNamesMap().doesNameExist(u"Added later"));
}

// The last argument turns each case's name into the test's suffix, such as Write, so names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Faults, HostSaveFaultTest,
                         ::testing::Values(SaveFault{"Write", os::fault::Op::write},
                                           SaveFault{"Sync", os::fault::Op::sync},
                                           SaveFault{"Rename", os::fault::Op::rename}),
                         [](::testing::TestParamInfo<SaveFault> const& i) { return i.param.name; });

}  // namespace
