// A host of its own: two node classes, an aspect and an observer; a model built in a database
// (the domain its nodes live in), saved, reopened in a fresh manager, found by key and by id.
#include <cstdio>
#include <memory>
#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/vstream.h>
#include "modeldb.h"

constexpr auto kStationType = static_cast<DbNode::Type>(4);  // node types 4-6 are the host's
constexpr auto kRobotType = static_cast<DbNode::Type>(5);
constexpr auto kNoteSlot = static_cast<DbObjAspect::Type>(3);
constexpr auto kNoteClass = static_cast<DbObjAspect::SecondaryType>(100);

struct Station : DbObj {  // each class stores what it adds through its write and read
  Type type() const override { return kStationType; }
  bool isDbObj() const override { return true; }
  RWvostream& write(RWvostream& os) const override { return os << number; }
  RWvistream& read(RWvistream& is) override { return is >> number; }
  int number = 0;
};

struct Robot : DbObj {
  Type type() const override { return kRobotType; }
  bool isDbObj() const override { return true; }
  RWvostream& write(RWvostream& os) const override { return os << payloadKg; }
  RWvistream& read(RWvistream& is) override { return is >> payloadKg; }
  double payloadKg = 0;
};

struct Note : DbObjAspect {  // an aspect: a note on any object
  Type type() const override { return kNoteSlot; }
  SecondaryType secondaryType() const override { return kNoteClass; }
  RWvostream& write(RWvostream& os) const override { return text.saveOn(os), os; }
  RWvistream& read(RWvistream& is) override { return text.restoreFrom(is), is; }
  RWClassicCString text;
};

struct Moved : DbTypedObjObserver<Moved> {  // an observer, run through the caller's action
  Moved() : DbTypedObjObserver(ApiObjObserverId("moved")) {}
  bool act(DbObj&, ApiObjObserverData const& data, DbAction&) override {
    return std::printf("observed: %s\n", data.text().c_str()) > 0;
  }
};

struct Edit : DbAction { void applyObserverAct(ApiBaseObserverAct*) override {} };  // a change

int main() {
  dbInit();
  RTObjAllocator<DbNode, Station> stations(kStationType);  // the classes, in the factories
  RTObjAllocator<DbNode, Robot> robots(kRobotType);
  RTObjAllocator<DbObjAspect, Note> notes(kNoteClass);
  DbIoActionManager actions;  // saves and reads every node through its own write and read
  DbIdxBufList files;         // the document's files, kept in memory
  ApiDocumentRef doc(new DbInMemoryDocument(&files));
  const ApiGlobalUniqueId stationId = ApiGlobalUniqueId::generate();
  ApiKey robotKey;
  {
    std::unique_ptr<DbDatabaseRef> model = dbCreateDatabase(doc);
    DbDatabase& db = model->database();
    auto* station = static_cast<Station*>(db.create(kStationType));
    station->number = 10;
    station->assignGlobalUniqueId(stationId);
    auto* robot = static_cast<Robot*>(db.create(kRobotType));
    robot->payloadKg = 165;
    static_cast<Note*>(robot->createAspect(kNoteSlot, kNoteClass))->text = "serviced";
    robotKey = robot->key();
    Moved moved;
    robot->registerObserver(moved);
    Edit edit;
    robot->runObservers(ApiObjObserverData(1, "robot moved to station 10"), edit);
    DbIoResult saved;
    if (!dbSaveDatabase(db, DbSaveOptions(), saved)) return std::puts(saved.text().c_str()), 1;
  }
  {
    DbDatabaseMgr::FreshPtr mgr = DbDatabaseMgr::createFresh();  // as a second process would
    DbIoResult read;
    std::unique_ptr<DbDatabaseRef> model = dbOpenDatabase(doc, DbLoadOptions(), read, *mgr);
    if (!model) return std::puts(read.text().c_str()), 1;
    DbNode* byId = nullptr;
    model->database().globalUniqueIdMap().getDbNodeById(stationId, byId);
    auto* station = dynamic_cast<Station*>(byId);
    auto* robot = dynamic_cast<Robot*>(model->database().domainKeyToNode(robotKey));
    auto* note = robot ? dynamic_cast<Note*>(robot->aspect(kNoteSlot)) : nullptr;
    if (!station || !note) return std::puts("not found"), 1;
    std::printf("reopened %d nodes: station %d, robot of %g kg (%s)\n",
                static_cast<int>(read.nodes), station->number, robot->payloadKg, note->text.data());
  }
  dbUninit();
}
