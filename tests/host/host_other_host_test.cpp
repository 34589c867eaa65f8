// A file written by another host, one with node and aspect classes of its own, through the
// library's persistence component: the reference host (which knows none of those classes) reads
// it and its library, keeps the unknown nodes and aspects whole (as foreign nodes and foreign
// aspects), `mdb check` accepts it, and a save writes it back byte for byte; the other host then
// reads its values back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/rw/wstring.h>

#include "DbForeign.h"
#include "DbInstanceMgr.h"
#include "DbIoActions.h"
#include "DbNodeFactory.h"
#include "host/HostDocuments.h"
#include "host_fixture.h"

namespace {

// ------------------------------------------------------------------ the other host's classes

// Types the reference host leaves free.
constexpr DbNode::Type kSensorType = static_cast<DbNode::Type>(6);
constexpr DbNode::Type kCellType = static_cast<DbNode::Type>(8);
constexpr DbObjAspect::Type kCalibrationSlot = static_cast<DbObjAspect::Type>(5);
constexpr DbObjAspect::SecondaryType kCalibrationClass = static_cast<DbObjAspect::SecondaryType>(31);

// Enters a sensor in its database's display-name map under its tag, or takes it out.
class TagAction : public DbRunnableAction {
 public:
  TagAction(DbNode& node, RWClassicWString const& tag, bool enter)
      : node_(node), tag_(tag), enter_(enter) {}
  bool run() override {
    DbDatabase* db = node_.database();
    if (!db) return false;
    if (enter_) db->displayNamesMap().insertNode(tag_, &node_);
    else db->displayNamesMap().removeNode(tag_, &node_);
    return true;
  }

 private:
  DbNode& node_;
  RWClassicWString tag_;
  bool enter_;
};

// A plain node: a tag (its display name) and a reading.
class Sensor : public DbNode {
 public:
  ~Sensor() override { TagAction(*this, tag, false).run(); }
  Type type() const override { return kSensorType; }
  bool isDbObj() const override { return false; }
  RTAutoPtr<DbAction> createDbDisplayNameMapAdder() override {
    return RTAutoPtr<DbAction>(new TagAction(*this, tag, true));
  }
  RTAutoPtr<DbAction> createDbDisplayNameMapRemover() override {
    return RTAutoPtr<DbAction>(new TagAction(*this, tag, false));
  }
  RWvostream& write(RWvostream& os) const override {
    tag.saveOn(os);
    return os << reading;
  }
  RWvistream& read(RWvistream& is) override {
    tag.restoreFrom(is);
    return is >> reading;
  }

  RWClassicWString tag;
  double reading = 0;
};

// An object: a bay number.
class Cell : public DbObj {
 public:
  Type type() const override { return kCellType; }
  bool isDbObj() const override { return true; }
  RWvostream& write(RWvostream& os) const override { return os << bay; }
  RWvistream& read(RWvistream& is) override { return is >> bay; }
  int bay = 0;
};

class Calibration : public DbObjAspect {
 public:
  Type type() const override { return kCalibrationSlot; }
  SecondaryType secondaryType() const override { return kCalibrationClass; }
  RWvostream& write(RWvostream& os) const override { return os << offset << gain; }
  RWvistream& read(RWvistream& is) override { return is >> offset >> gain; }
  double offset = 0;
  double gain = 1;
};

// The other host's start-up and action manager, for as long as it lives.
class OtherHost {
 public:
  OtherHost()
      : sensors_(kSensorType), cells_(kCellType), calibrations_(kCalibrationClass) {}
  ~OtherHost() {
    DbNodeFactory::the().removeAllocator(kSensorType);
    DbNodeFactory::the().removeAllocator(kCellType);
    DbObjAspectFactory::the().removeAllocator(kCalibrationClass);
  }

 private:
  RTObjAllocator<DbNode, Sensor> sensors_;
  RTObjAllocator<DbNode, Cell> cells_;
  RTObjAllocator<DbObjAspect, Calibration> calibrations_;
  DbIoActionManager actions_;  // installs itself
};

class HostOtherHostTest : public HostTest {
 protected:
  // The other host's library (two sensors) and model (a cell with a calibration, a sensor and
  // an instance of the library), saved through the component.
  void WriteOtherModel() {
    OtherHost other;
    std::unique_ptr<DbDatabaseRef> library = dbCreateDatabase(Library());
    for (double r : {1.5, 2.5}) AddSensor(library->database(), u"probe", r);
    DbIoResult result;
    ASSERT_TRUE(dbSaveDatabase(library->database(), DbSaveOptions(), result)) << result.text();

    std::unique_ptr<DbDatabaseRef> model = dbCreateDatabase(Model());
    DbDatabase& db = model->database();
    auto* cell = static_cast<Cell*>(db.create(kCellType));
    cell->bay = 12;
    auto* calibration =
        static_cast<Calibration*>(cell->createAspect(kCalibrationSlot, kCalibrationClass));
    calibration->offset = -0.25;
    calibration->gain = 1.125;
    ASSERT_TRUE(cell->assignGlobalUniqueId(ApiGlobalUniqueId::generate()));
    // On the database, a class the reference host knows, the aspect alone is unknown to it.
    static_cast<Calibration*>(db.createAspect(kCalibrationSlot, kCalibrationClass))->gain = 2;
    AddSensor(db, u"inlet", 20.5);
    auto* im = static_cast<DbInstanceMgr*>(db.create(DbNode::instanceManager));
    im->setSourceDatabase(Library());
    AddSensor(*im, u"local probe", 3.5);
    ASSERT_TRUE(dbSaveDatabase(db, DbSaveOptions(), result)) << result.text();
    EXPECT_EQ(result.nodes, 5u);
    EXPECT_EQ(result.bytes, ReadBytes(hostMainFilePath(Model())).size());
    cellKey_ = cell->key();
  }

  static void AddSensor(DbDomain& d, RWClassicWString const& tag, double reading) {
    auto* s = static_cast<Sensor*>(d.create(kSensorType));
    s->tag = tag;
    s->reading = reading;
    dbRunAction(s->createDbDisplayNameMapAdder());
  }

  ApiDocumentRef Model() const { return hostModelDocument(dir_ + "/other"); }
  ApiDocumentRef Library() const { return hostLibraryDocument(dir_ + "/other-library"); }

  ApiKey cellKey_;
};

// `mdb check FILE`, its output kept beside the file; the exit code.
int RunMdbCheck(std::string const& file) {
  std::string command = "\"" MODELDB_MDB_PATH "\" check \"" + file + "\" > \"" + file + ".check\" 2>&1";
#ifdef _WIN32
  // cmd.exe drops the first and the last quote of a line that holds more than two.
  const int status = std::system(("\"" + command + "\"").c_str());
  return status;
#else
  const int status = std::system(command.c_str());
  return (status >> 8) & 0xff;
#endif
}

TEST_F(HostOtherHostTest, ReferenceHostKeepsItsNodesWholeAndWritesTheFileBackByteForByte) {
  WriteOtherModel();
  const std::string modelFile = hostMainFilePath(Model());
  const std::string libraryFile = hostMainFilePath(Library());
  const std::string modelBytes = ReadBytes(modelFile);
  const std::string libraryBytes = ReadBytes(libraryFile);
  DbDatabaseMgr::the().clear();
  HostActionManager reference;  // the other host's manager is gone with it

  HostIoResult r;
  refs_.push_back(hostOpen(Model(), HostLoadOptions(), r));
  ASSERT_NE(refs_.back(), nullptr) << r.text();
  EXPECT_EQ(r.nodes, 5u);
  DbDatabase& db = refs_.back()->database();
  DbNode* cell = db.domainKeyToNode(cellKey_);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->type(), DbNode::foreignNode);
  EXPECT_EQ(cell->writeType(), kCellType);
  DbObjAspect const* kept = db.aspect(kCalibrationSlot);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->secondaryType(), DbObjAspect::foreignSecondaryType);
  EXPECT_EQ(kept->writeSecondaryType(), kCalibrationClass);
  HostStats stats = hostStats(db);
  EXPECT_EQ(stats.byType["foreign 8"], 1u);
  EXPECT_EQ(stats.byType["foreign 6"], 2u);  // one in the model, one below the instance
  RWClassicTValOrderedVector<DbDatabase*> all;
  DbDatabaseMgr::the().getAllDatabases(all);
  ASSERT_EQ(all.entries(), 2u);
  DbDatabase& library = all[0] == &db ? *all[1] : *all[0];
  EXPECT_EQ(hostStats(library).byType["foreign 6"], 2u);
  EXPECT_EQ(RunMdbCheck(modelFile), 0);

  // The library was read through the instance, so both databases go back as they came.
  ASSERT_TRUE(hostSave(db, HostSaveOptions(), r)) << r.text();
  EXPECT_EQ(ReadBytes(modelFile), modelBytes);
  ASSERT_TRUE(hostSave(library, HostSaveOptions(), r)) << r.text();
  EXPECT_EQ(ReadBytes(libraryFile), libraryBytes);
}

TEST_F(HostOtherHostTest, OtherHostReadsItsValuesBackAfterTheReferenceHostSavedThem) {
  WriteOtherModel();
  {
    DbDatabaseMgr::the().clear();
    HostActionManager reference;
    HostIoResult r;
    std::unique_ptr<DbDatabaseRef> ref = hostOpen(Model(), HostLoadOptions(), r);
    ASSERT_NE(ref, nullptr) << r.text();
    ASSERT_TRUE(hostSave(ref->database(), HostSaveOptions(), r)) << r.text();
  }
  DbDatabaseMgr::the().clear();

  OtherHost other;
  DbIoResult r;
  std::unique_ptr<DbDatabaseRef> ref = dbOpenDatabase(Model(), DbLoadOptions(), r);
  ASSERT_NE(ref, nullptr) << r.text();
  DbDatabase& db = ref->database();
  auto* cell = dynamic_cast<Cell*>(db.domainKeyToNode(cellKey_));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->bay, 12);
  DbNode* byId = nullptr;
  EXPECT_TRUE(db.globalUniqueIdMap().getDbNodeById(cell->globalUniqueId(), byId));
  EXPECT_EQ(byId, cell);
  auto const* calibration = dynamic_cast<Calibration const*>(cell->aspect(kCalibrationSlot));
  ASSERT_NE(calibration, nullptr);
  EXPECT_EQ(calibration->offset, -0.25);
  EXPECT_EQ(calibration->gain, 1.125);
  auto const* onDatabase = dynamic_cast<Calibration const*>(db.aspect(kCalibrationSlot));
  ASSERT_NE(onDatabase, nullptr);
  EXPECT_EQ(onDatabase->gain, 2);
  // Display names come from the sensors' own adder actions, in the model and below the instance.
  EXPECT_TRUE(db.displayNamesMap().doesNameExist(u"inlet"));
  EXPECT_TRUE(db.displayNamesMap().doesNameExist(u"local probe"));
  refs_.clear();
  ref.reset();
  DbDatabaseMgr::the().clear();
}

}  // namespace
