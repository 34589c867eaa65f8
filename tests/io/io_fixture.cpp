/*
 * Gives the test host's classes their behaviour and runs each test in its own folder with its own
 * databases. SetUp registers the classes and makes the folder, the Add helpers fill a database,
 * and Save and Reopen take it through a file and back. The references in refs_ keep the databases
 * in use until CloseAll drops them, which both Reopen and TearDown do. A part's display name is
 * handled by one action, shared by adder, remover and destructor, with the part's named flag
 * recording whether it is in the map.
 */
#include "io/io_fixture.h"

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/vstream.h>

#include "DbInit.h"
#include "DbNodeFactory.h"

namespace {

// Enters a part in its database's display-name map, or takes it out.
class IoNameAction : public DbRunnableAction {
 public:
  IoNameAction(IoPart& part, bool enter) : part_(part), enter_(enter) {}
  bool run() override {
    // A part outside any domain has no map to enter, and run() reports that as false.
    DbDatabase* db = part_.domain() ? part_.database() : nullptr;
    if (!db) return false;
    // The flag makes repeats harmless: entering twice inserts once. Removal looks the part up by
    // its current name, so name must not change while named is true.
    if (enter_ && !part_.named) db->displayNamesMap().insertNode(part_.name, &part_);
    if (!enter_ && part_.named) db->displayNamesMap().removeNode(part_.name, &part_);
    part_.named = enter_;
    return true;
  }

 private:
  IoPart& part_;
  bool enter_;
};

}  // namespace

// Takes the entry out so that the map keeps no pointer to a destroyed part; the result is ignored
// because a part without a domain has no entry.
IoPart::~IoPart() { IoNameAction(*this, false).run(); }

RTAutoPtr<DbAction> IoPart::createDbDisplayNameMapAdder() {
  return RTAutoPtr<DbAction>(new IoNameAction(*this, true));
}

RTAutoPtr<DbAction> IoPart::createDbDisplayNameMapRemover() {
  return RTAutoPtr<DbAction>(new IoNameAction(*this, false));
}

RWvostream& IoPart::write(RWvostream& os) const {
  name.saveOn(os);
  return os << weight;
}

// Must take the fields in the order write() puts them: name, then weight.
RWvistream& IoPart::read(RWvistream& is) {
  name.restoreFrom(is);
  return is >> weight;
}

RWvostream& IoAssembly::write(RWvostream& os) const { return os << bay; }
RWvistream& IoAssembly::read(RWvistream& is) { return is >> bay; }

RWvostream& IoFinish::write(RWvostream& os) const {
  code.saveOn(os);
  return os;
}
RWvistream& IoFinish::read(RWvistream& is) {
  code.restoreFrom(is);
  return is;
}

// The allocator objects end with this function, while the tests rely on the registrations they
// made in the factories.
void ioRegisterClasses() {
  dbInit();
  RTObjAllocator<DbNode, IoPart> parts(kIoPartType);
  RTObjAllocator<DbNode, IoAssembly> assemblies(kIoAssemblyType);
  RTObjAllocator<DbObjAspect, IoFinish> finishes(kIoFinishClass);
  dbRegisterTestDocuments();
  RTObjAllocator<ApiDocument, TestPathDocumentOf<ApiDocument::directoryDocType>> folders(
      ApiDocument::directoryDocType);
}

void IoTest::SetUp() {
  ioRegisterClasses();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  // Parameterised tests have slashes in both names, which would otherwise nest folders:
  // "Cases/IoMissingFolderTest" becomes "Cases_IoMissingFolderTest".
  for (char& c : name)
    if (c == '/') c = '_';
  scratch_.reset(new TestScratchDir("io_" + name));
  dir_ = scratch_->path();
}

// Databases are closed before the folder holding their files is given up.
void IoTest::TearDown() {
  CloseAll();
  scratch_.reset();
}

void IoTest::CloseAll() {
  refs_.clear();
  DbDatabaseMgr::the().clear();
}

ApiDocumentRef IoTest::Model(std::string const& name) const {
  return ApiDocumentRef(new TestPathDocument(dir_ + "/" + name));
}

ApiDocumentRef IoTest::Library(std::string const& name) const {
  return ApiDocumentRef(
      new TestPathDocument(dir_ + "/" + name, true, ApiDocument::directoryDocType));
}

// The returned reference is valid until CloseAll; growth of refs_ moves only the pointers.
DbDatabase& IoTest::Create(ApiDocumentRef const& doc) {
  refs_.push_back(dbCreateDatabase(doc));
  return refs_.back()->database();
}

IoPart* IoTest::AddPart(DbDomain& d, RWClassicWString const& name, double weight) {
  auto* p = dynamic_cast<IoPart*>(d.create(kIoPartType));
  if (!p) return nullptr;
  p->name = name;
  p->weight = weight;
  p->assignGlobalUniqueId(ApiGlobalUniqueId::generate());
  // Runs last because the action enters the part under the name set above.
  dbRunAction(p->createDbDisplayNameMapAdder());
  return p;
}

IoAssembly* IoTest::AddAssembly(DbDomain& d, int bay, char const* finish) {
  auto* a = dynamic_cast<IoAssembly*>(d.create(kIoAssemblyType));
  if (!a) return nullptr;
  a->bay = bay;
  a->assignGlobalUniqueId(ApiGlobalUniqueId::generate());
  // A null finish leaves the assembly without an aspect.
  if (finish) static_cast<IoFinish*>(a->createAspect(kIoFinishSlot, kIoFinishClass))->code = finish;
  return a;
}

DbInstanceMgr* IoTest::AddInstance(DbDomain& d, ApiDocumentRef const& library) {
  auto* im = dynamic_cast<DbInstanceMgr*>(d.create(DbNode::instanceManager));
  if (im) im->setSourceDatabase(library);
  return im;
}

DbIoResult IoTest::Save(DbDatabase const& db) {
  DbIoResult r;
  DbSaveOptions options;
  options.format = saveFormat_;
  EXPECT_TRUE(dbSaveDatabase(db, options, r)) << r.text();
  return r;
}

DbDatabase* IoTest::Reopen(ApiDocumentRef const& doc, DbIoResult& r) {
  // Closing first makes the open read the file instead of finding the database still in memory.
  CloseAll();
  std::unique_ptr<DbDatabaseRef> ref = dbOpenDatabase(doc, DbLoadOptions(), r);
  if (!ref) return nullptr;
  refs_.push_back(std::move(ref));
  return &refs_.back()->database();
}

std::string IoTest::ReadBytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t IoTest::OpenDatabases() {
  RWClassicTValOrderedVector<DbDatabase*> all;
  DbDatabaseMgr::the().getAllDatabases(all);
  return all.entries();
}
