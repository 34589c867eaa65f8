// Every limit the reader enforces is the save's too: a model at a limit saves and reopens, one
// past it is refused by the save with the reader's own reason and the previous file stays as it
// was, and a file past it, written by a writer that knows no limit, is refused by the reader
// for the same reason. The memory bound is walked the same way, with the two shapes that made
// a reader allocate ten to eighteen times a file's size: copies of an instance record, and
// nodes of an unknown type counting the most empty objects a record may.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxBufferObject.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbForeign.h"
#include "DbIterator.h"
#include "DbNodeFactory.h"
#include "io/io_fixture.h"
#include "support/idx_lambda.h"

namespace {

// ------------------------------------------------------------------ a writer without limits

// Counts an object's aspects and writes them as the component stores them, with whatever types
// each aspect gives, checked by no one.
class RawAspects : public IdxObject {
 public:
  explicit RawAspects(DbObj const& obj) : obj_(obj) {}
  IdxOFile& writeIdx(IdxOFile& file) const override {
    struct Count : DbApplyToConstAspect {
      int n = 0;
      void perform(DbObjAspect const&) override { ++n; }
    } count;
    obj_.applyToAspects(count);
    file.vostream() << count.n;
    struct Write : DbApplyToConstAspect {
      IdxOFile* file;
      void perform(DbObjAspect const& a) override {
        file->vostream() << static_cast<int>(a.writeType()) << static_cast<int>(a.writeSecondaryType());
        *file << a;
      }
    } write;
    write.file = &file;
    obj_.applyToAspects(write);
    return file;
  }

 private:
  DbObj const& obj_;
};

// Writes `db` in the stored form of docs/file-format.md ("Databases") straight from the
// grammar, as another program that checks no limit might: the files a reader must refuse. In
// the current format, so that its files are the size a save would make of the same model.
class UncheckedWriter {
 public:
  static bool Write(DbDatabase const& db, std::string const& path) {
    IdxOFile file(path);
    DbIoFileHeader header;
    header.nodes = 1;
    file << header;
    UncheckedWriter w{file};
    w.Record(db, ApiKey(), true);
    w.Domain(db);
    return file.close();
  }

 private:
  explicit UncheckedWriter(IdxOFile& file) : file_(file) {}

  // The counts of `n`'s record.
  static void Counts(DbNode const& n, int& own, int& specific) {
    if (auto const* foreign = dynamic_cast<DbForeign const*>(&n)) {
      DbForeignNodeData const* data = foreign->getLevelNodeData(*n.domain());
      own = data->header().nodeIdxObjects();
      specific = data->header().specificDataIdxObjects();
      return;
    }
    own = 1;
    specific = dynamic_cast<DbObj const*>(&n) ? 1 : 0;
  }

  // The record; the database's (`withHeader`) starts with its node header, a child's counts
  // are in its head.
  void Record(DbNode const& n, ApiKey const& key, bool withHeader) {
    int own = 0, specific = 0;
    Counts(n, own, specific);
    if (withHeader) {
      DbNodeHeader header(n.writeType(), key);
      header.insertNodeIdxObjects(own);
      header.insertAttributeIdxObjects(0);
      header.insertSpecificDataIdxObjects(specific);
      file_ << header;
    }
    if (auto const* foreign = dynamic_cast<DbForeign const*>(&n)) {
      DbForeignNodeData const* data = foreign->getLevelNodeData(*n.domain());
      for (std::size_t i = 0; i < data->nodeData().length(); ++i) file_ << data->nodeData()[i];
      return;
    }
    file_ << n;
    if (auto const* obj = dynamic_cast<DbObj const*>(&n)) file_ << RawAspects(*obj);
  }

  void Domain(DbDomain const& d) {
    d.refreshContainsInstanceMgrs();
    file_ << d.header();
    file_ << static_cast<int>(d.numOfNodes());
    std::unique_ptr<DbIterator> it(const_cast<DbDomain&>(d).createIterator(nullptr));
    while (it->next()) {
      DbNode const& child = *it->curr();
      int own = 0, specific = 0;
      Counts(child, own, specific);
      file_ << TestIdxObject([&](RWvostream& os) {
        os << static_cast<int>(child.writeType()) << child.protoKey().value();
        if (own == 1) {
          if (specific != 0) os << specific;
        } else {
          os << own << 0 << specific;
        }
      });
      Record(child, child.key().subKey(d.key()), false);
      if (child.type() == DbNode::instanceManager) Domain(static_cast<DbDomain const&>(child));
    }
  }

  IdxOFile& file_;
};

// ------------------------------------------------------------------------------ the fixture

// An object holding the values 0 .. n-1.
struct Ints : IdxObject {
  explicit Ints(int count) : n(count) {}
  RWvostream& write(RWvostream& os) const override {
    for (int i = 0; i < n; ++i) os << i;
    return os;
  }
  int n;
};

class IoLimitsTest : public IoTest {
 public:
  using IoTest::AddInstance;

  // The model every shape is built in, emptied.
  DbDatabase& NewModel() {
    CloseAll();
    return Create(Model("model"));
  }
  std::string ModelFile() const { return MainFile(Model("model")); }
  ApiDocumentRef ModelDocument() const { return Model("model"); }

  // A library holding one part, saved; its database stays open (built, so a save follows it).
  ApiDocumentRef SavedLibrary(std::string const& name) {
    DbDatabase& lib = Create(Library(name));
    AddPart(lib, u"part", 1);
    Save(lib);
    return Library(name);
  }

  // `levels` instances of one library, each inside the one before.
  DbDatabase& NestedInstances(int levels) {
    DbDatabase& model = NewModel();
    const ApiDocumentRef lib = SavedLibrary("lib");
    DbDomain* d = &model;
    for (int i = 0; i < levels; ++i) d = AddInstance(*d, lib);
    return model;
  }

  // An instance of library 1, which places library 2, ..., which places library `length`, each
  // saved before the one that places it.
  DbDatabase& LibraryChain(int length) {
    DbDatabase& model = NewModel();
    ApiDocumentRef below = SavedLibrary("lib" + std::to_string(length));
    for (int i = length - 1; i >= 1; --i) {
      DbDatabase& lib = Create(Library("lib" + std::to_string(i)));
      AddInstance(lib, below);
      Save(lib);
      below = Library("lib" + std::to_string(i));
    }
    AddInstance(model, below);
    return model;
  }

  // One node of a type no class is registered for, keeping `objects` objects of which each
  // holds `ints` values: node objects up to `perKind`, specific-data objects after them.
  DbDatabase& ForeignObjects(int objects, int ints, int perKind) {
    DbDatabase& model = NewModel();
    const DbNode::Type type = static_cast<DbNode::Type>(9);
    DbNode* f = DbForeignCreator(type, model).execute(ApiKey(ApiProtoKey(1)));
    DbNodeHeader header(type, ApiKey(ApiProtoKey(1)));
    const int own = objects < perKind ? objects : perKind;
    header.insertNodeIdxObjects(own);
    header.insertAttributeIdxObjects(0);
    header.insertSpecificDataIdxObjects(objects - own);
    DbForeignNodeData* data = static_cast<DbForeign*>(f)->computeLevelNodeData(model);
    *data = DbForeignNodeData(header);
    if (ints > 0) {
      IdxBufferObject stored;
      stored.copySpecificData(Ints(ints));
      for (std::size_t i = 0; i < data->nodeData().length(); ++i) data->nodeData()[i] = stored;
    }
    return model;
  }

  // `count` instances of one library, side by side: copies of one instance record.
  DbDatabase& Instances(int count) {
    DbDatabase& model = NewModel();
    const ApiDocumentRef lib = SavedLibrary("lib");
    for (int i = 0; i < count; ++i) AddInstance(model, lib);
    return model;
  }

  // The chain of LibraryChain on disk, and a model read alone (its library not followed by
  // the save) that places its first library.
  void UnfollowedLibraryChain(int length) {
    LibraryChain(length);
    DbDatabase& model = NewModel();
    AddInstance(model, Library("lib1"));
    Save(model);
  }

 protected:
  DbIoResult TrySave(DbDatabase const& db) {
    DbIoResult r;
    dbSaveDatabase(db, DbSaveOptions(), r);
    return r;
  }

  // Whether the save of `db` would go through (written into memory, no file touched).
  static bool Writes(DbDatabase const& db) {
    IdxBuf buf(64);
    IdxOFile file(&buf, "probe");
    DbIoResult r;
    return dbWriteDatabase(db, file, DbSaveOptions(), r);
  }
};

// A model of size n, built in the fixture's model database.
using Shape = std::function<DbDatabase&(IoLimitsTest&, int n)>;
// Leaves a model file of size n that no save would have written.
using Forge = std::function<void(IoLimitsTest&, int n)>;

struct LimitRow {
  const char* name;
  Shape shape;
  Forge forge;         // null: the shape written by the unchecked writer
  int bound;           // the largest size a reader accepts; 0: the largest the save accepts
  int refusedBy;       // a size that must be past the bound (the shape of a known attack)
  const char* reason;  // what reader and save say past the bound
};

void PrintTo(LimitRow const& r, std::ostream* os) { *os << r.name; }

class IoLimitWalkTest : public IoLimitsTest, public ::testing::WithParamInterface<LimitRow> {
 protected:
  // The largest size the save accepts, from 1 upwards by doubling, then halving.
  int SaveBound(Shape const& shape) {
    int ok = 0, bad = 1;
    while (Writes(shape(*this, bad))) {
      ok = bad;
      bad *= 2;
      if (bad > (1 << 22)) return -1;
    }
    while (bad - ok > 1) {
      const int mid = ok + (bad - ok) / 2;
      (Writes(shape(*this, mid)) ? ok : bad) = mid;
    }
    return ok;
  }
};

TEST_P(IoLimitWalkTest, SavesAndReopensAtTheBoundAndRefusesPastItForTheSameReason) {
  LimitRow const& row = GetParam();
  const int bound = row.bound ? row.bound : SaveBound(row.shape);
  ASSERT_GT(bound, 1) << "the shape is never refused";
  EXPECT_LT(bound, row.refusedBy);

  // N-1 and N: saved and reopened whole.
  for (int n : {bound - 1, bound}) {
    DbIoResult saved = TrySave(row.shape(*this, n));
    ASSERT_TRUE(saved.ok) << "size " << n << ": " << saved.text();
    DbIoResult read;
    ASSERT_NE(Reopen(Model("model"), read), nullptr) << "size " << n << ": " << read.text();
    EXPECT_EQ(read.nodes, saved.nodes);
  }

  // N+1: the save refuses, saying why, and the file of size N stays.
  const std::string previous = ReadBytes(ModelFile());
  DbIoResult refused = TrySave(row.shape(*this, bound + 1));
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.message.find(row.reason), std::string::npos) << refused.text();
  EXPECT_EQ(ReadBytes(ModelFile()), previous);

  // N+1 written all the same: the reader refuses it for the same reason, leaving nothing open.
  if (row.forge) {
    row.forge(*this, bound + 1);
  } else {
    ASSERT_TRUE(UncheckedWriter::Write(row.shape(*this, bound + 1), ModelFile()));
  }
  ApiErrCapture quiet;
  DbIoResult read;
  EXPECT_EQ(Reopen(Model("model"), read), nullptr);
  EXPECT_NE(read.message.find(row.reason), std::string::npos) << read.text();
  CloseAll();
  EXPECT_EQ(OpenDatabases(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, IoLimitWalkTest,
    ::testing::Values(
        LimitRow{"InstanceNesting",
                 [](IoLimitsTest& t, int n) -> DbDatabase& { return t.NestedInstances(n); },
                 nullptr, static_cast<int>(DbIoLimits::maxDomainDepth), 1000,
                 "instances nested deeper than 60 levels"},
        // The libraries of a model that is read alone, which a save cannot follow, are found
        // on disk by the reader.
        LimitRow{"LibraryChain",
                 [](IoLimitsTest& t, int n) -> DbDatabase& { return t.LibraryChain(n); },
                 [](IoLimitsTest& t, int n) { t.UnfollowedLibraryChain(n); },
                 static_cast<int>(DbIoLimits::maxLibraryDepth), 1000,
                 "libraries nested deeper than 16 levels"},
        // Objects of two values: enough bytes per object that the memory bound stays out of
        // the way of the count.
        LimitRow{"ObjectsOfOneRecord",
                 [](IoLimitsTest& t, int n) -> DbDatabase& {
                   return t.ForeignObjects(n, 2, 1 << 30);
                 },
                 nullptr, DbIoLimits::maxRecordObjects, DbIoLimits::maxRecordObjects + 1,
                 "counts 65537, 0 and 0 objects"},
        // 131,072 empty objects is what one node may count: past the bound, whatever the
        // number of such nodes.
        LimitRow{"MemoryOfEmptyForeignObjects",
                 [](IoLimitsTest& t, int n) -> DbDatabase& {
                   return t.ForeignObjects(n, 0, DbIoLimits::maxRecordObjects);
                 },
                 nullptr, 0, 2 * DbIoLimits::maxRecordObjects,
                 "takes more memory than its size allows"},
        LimitRow{"MemoryOfInstanceRecords",
                 [](IoLimitsTest& t, int n) -> DbDatabase& { return t.Instances(n); }, nullptr,
                 0, 2000, "takes more memory than its size allows"}),
    [](::testing::TestParamInfo<LimitRow> const& i) { return i.param.name; });

// ----------------------------------------------------------- what a reader refuses besides

// Host classes that store themselves under types a reader refuses.
constexpr DbNode::Type kOddPartType = static_cast<DbNode::Type>(6);
class PartStoredAsForeign : public IoPart {
 public:
  Type type() const override { return kOddPartType; }
  Type writeType() const override { return DbNode::foreignNode; }
};
constexpr auto kSlotlessClass = static_cast<DbObjAspect::SecondaryType>(41);
class FinishInAnotherSlot : public IoFinish {
 public:
  SecondaryType secondaryType() const override { return kSlotlessClass; }
  Type writeType() const override { return static_cast<Type>(5); }
};
constexpr auto kClasslessClass = static_cast<DbObjAspect::SecondaryType>(42);
class FinishOfNoClass : public IoFinish {
 public:
  SecondaryType secondaryType() const override { return kClasslessClass; }
  SecondaryType writeSecondaryType() const override { return static_cast<SecondaryType>(-3); }
};

struct RefusalRow {
  const char* name;
  std::function<DbDatabase&(IoLimitsTest&)> build;
  const char* reason;
};

void PrintTo(RefusalRow const& r, std::ostream* os) { *os << r.name; }

class IoRefusalTest : public IoLimitsTest, public ::testing::WithParamInterface<RefusalRow> {
 protected:
  static void SetUpTestSuite() {
    ioRegisterClasses();
    static RTObjAllocator<DbNode, PartStoredAsForeign> parts(kOddPartType);
    static RTObjAllocator<DbObjAspect, FinishInAnotherSlot> slotless(kSlotlessClass);
    static RTObjAllocator<DbObjAspect, FinishOfNoClass> classless(kClasslessClass);
  }
};

TEST_P(IoRefusalTest, SaveRefusesWhatAReaderRefusesAndKeepsTheOldFile) {
  RefusalRow const& row = GetParam();
  DbDatabase& good = NewModel();
  AddPart(good, u"part", 1);
  Save(good);
  const std::string previous = ReadBytes(ModelFile());

  DbDatabase& model = row.build(*this);
  DbIoResult refused = TrySave(model);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.message.find(row.reason), std::string::npos) << refused.text();
  EXPECT_EQ(ReadBytes(ModelFile()), previous);

  ASSERT_TRUE(UncheckedWriter::Write(model, ModelFile()));
  ApiErrCapture quiet;
  DbIoResult read;
  EXPECT_EQ(Reopen(Model("model"), read), nullptr);
  EXPECT_NE(read.message.find(row.reason), std::string::npos) << read.text();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, IoRefusalTest,
    ::testing::Values(
        RefusalRow{"NodeStoredAsForeign",
                   [](IoLimitsTest& t) -> DbDatabase& {
                     DbDatabase& m = t.NewModel();
                     m.create(kOddPartType);
                     return m;
                   },
                   "node (1) is stored with type 3, which no stored node has"},
        RefusalRow{"AspectInAnotherSlot",
                   [](IoLimitsTest& t) -> DbDatabase& {
                     DbDatabase& m = t.NewModel();
                     static_cast<DbObj*>(m.create(kIoAssemblyType))
                         ->createAspect(kIoFinishSlot, kSlotlessClass);
                     return m;
                   },
                   "an aspect of class 41 in slot 5 instead of slot 2"},
        RefusalRow{"AspectOfANegativeClass",
                   [](IoLimitsTest& t) -> DbDatabase& {
                     DbDatabase& m = t.NewModel();
                     static_cast<DbObj*>(m.create(kIoAssemblyType))
                         ->createAspect(kIoFinishSlot, kClasslessClass);
                     return m;
                   },
                   "an aspect stored under secondary type -3"},
        RefusalRow{"InstanceWithoutLibrary",
                   [](IoLimitsTest& t) -> DbDatabase& {
                     DbDatabase& m = t.NewModel();
                     m.create(DbNode::instanceManager);
                     return m;
                   },
                   "instance (1) names no library that can be opened"},
        RefusalRow{"LibraryOfAnUnregisteredDocumentType",
                   [](IoLimitsTest& t) -> DbDatabase& {
                     DbDatabase& m = t.NewModel();
                     // A library document of a type no class is registered for.
                     t.AddInstance(m, ApiDocumentRef(new TestPathDocument(
                                          "/nowhere", true, static_cast<ApiDocument::DocType>(77))));
                     return m;
                   },
                   "instance (1) names no library that can be opened"},
        RefusalRow{"LibraryThatContainsItself",
                   [](IoLimitsTest& t) -> DbDatabase& {
                     DbDatabase& m = t.NewModel();
                     t.AddInstance(m, t.ModelDocument());
                     return m;
                   },
                   "a library cannot contain itself"}),
    [](::testing::TestParamInfo<RefusalRow> const& i) { return i.param.name; });

}  // namespace
