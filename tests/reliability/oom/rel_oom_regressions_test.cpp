// Regression tests for the faults the allocation-failure sweep found, one per bug.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/os/Lock.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/hash.h>
#include <modeldb/platform/rw/ordvec.h>

#include "DbDatabase.h"
#include "DbDatabaseDocumentModeler.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "DbObjAspect.h"
#include "rel_alloc_hook.h"
#include "reliability/harness/rel_leftovers.h"
#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_tally.h"
#include "reliability/model/rel_test_model.h"

namespace {

DbDatabaseMgr& mgr() { return DbDatabaseMgr::the(); }

ApiDocumentRef pathDoc(std::string const& name) {
  return ApiDocumentRef(new RelPathDocument("/rel-regression/" + name, false));
}

// A document of the kind the modeler records on a revert (type 12).
class RelLocalDocument : public RelPathDocument {
 public:
  using RelPathDocument::RelPathDocument;
  DocType type() const override { return ApiDocument::localDocType; }
};

// An aspect that counts its live instances, so that a leak shows without a leak checker.
class RelCountedAspect : public DbObjAspect {
 public:
  static constexpr SecondaryType kSecondary = static_cast<SecondaryType>(41);
  RelCountedAspect() { ++live; }
  ~RelCountedAspect() override { --live; }
  Type type() const override { return static_cast<Type>(20); }
  SecondaryType secondaryType() const override { return kSecondary; }
  static int live;
};
int RelCountedAspect::live = 0;

// A value that counts its live copies.
struct RelCountedValue {
  RelCountedValue() { ++live; }
  RelCountedValue(RelCountedValue const&) { ++live; }
  RelCountedValue& operator=(RelCountedValue const&) = default;
  ~RelCountedValue() { --live; }
  static int live;
};
int RelCountedValue::live = 0;

class OomRegression : public ::testing::Test {
 protected:
  void SetUp() override { relRegisterTestModelClasses(); }
  void TearDown() override {
    relalloc::disarm();
    mgr().resetRootDatabaseRef();
    mgr().clear();
  }

  static std::size_t openDatabases() {
    RWClassicTValOrderedVector<DbDatabase*> all;
    mgr().getAllDatabases(all);
    return all.entries();
  }

  // A database with an instance manager whose source is `source`, and an internal database.
  std::unique_ptr<DbDatabaseRef> openPlant(ApiDocumentRef const& source, DbInstanceMgr** im) {
    std::unique_ptr<DbDatabaseRef> ref(new DbDatabaseRef(pathDoc("plant"), mgr(), nullptr));
    auto* node = dynamic_cast<DbInstanceMgr*>(ref->database().create(DbNode::instanceManager));
    EXPECT_NE(node, nullptr);
    if (node) node->setSourceDatabase(source);
    if (im) *im = node;
    return ref;
  }
};

// Destroying a database built a vector to take its internal-database references out: an
// allocation in a destructor, so that running out of memory there ended the process.
TEST_F(OomRegression, DestroyingADatabaseAllocatesNothing) {
  for (bool withInstance : {false, true}) {
    SCOPED_TRACE(withInstance ? "with an instance manager" : "empty");
    std::unique_ptr<DbDatabaseRef> plant =
        withInstance ? openPlant(pathDoc("library"), nullptr)
                     : std::unique_ptr<DbDatabaseRef>(new DbDatabaseRef(pathDoc("plant"), mgr(), nullptr));
    relalloc::startCounting();
    plant.reset();
    relalloc::disarm();
    EXPECT_EQ(relalloc::counted(), 0u);
    EXPECT_EQ(openDatabases(), 0u);
  }
}

// A source reference whose registration with its database ran out of memory had taken a user
// of that database, which nobody gave back: the source database stayed open for good.
TEST_F(OomRegression, ASourceReferenceThatCannotRegisterLeavesItsDatabaseClosed) {
  const bool cleanHeap = !relLeaksNow();
  DbInstanceMgr* im = nullptr;
  std::unique_ptr<DbDatabaseRef> plant = openPlant(ApiDocumentRef(), &im);
  ASSERT_NE(im, nullptr);
  const ApiDocumentRef library = pathDoc("library");
  relalloc::startCounting();
  im->setSourceDatabase(library);
  relalloc::disarm();
  const std::uint64_t total = relalloc::counted();
  ASSERT_GT(total, 0u);
  for (std::uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    im->setSourceDatabase(ApiDocumentRef());
    ASSERT_FALSE(mgr().databaseIsExist(library));
    bool threw = false;
    relalloc::failAt(n);
    try {
      im->setSourceDatabase(library);
    } catch (std::bad_alloc const&) {
      threw = true;
    }
    relalloc::disarm();
    // Either the instance manager holds its new source, or the source is not open at all.
    EXPECT_EQ(mgr().databaseIsExist(library), !threw);
  }
  im->setSourceDatabase(ApiDocumentRef());
  plant.reset();
  EXPECT_EQ(openDatabases(), 0u);
  if (cleanHeap) {
    EXPECT_FALSE(relLeaksNow());
  }
}

// The counted database made for a new document was leaked when registering it in the
// manager's maps ran out of memory.
TEST_F(OomRegression, ADatabaseThatCannotBeRegisteredIsDestroyedAgain) {
  const bool cleanHeap = !relLeaksNow();
  relalloc::startCounting();
  { DbDatabaseRef probe(pathDoc("counted"), mgr(), nullptr); }
  relalloc::disarm();
  const std::uint64_t total = relalloc::counted();
  for (std::uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const ApiDocumentRef doc = pathDoc("new-" + std::to_string(n));
    relalloc::failAt(n);
    try {
      DbDatabaseRef ref(doc, mgr(), nullptr);
    } catch (std::bad_alloc const&) {
    }
    relalloc::disarm();
    EXPECT_EQ(openDatabases(), 0u);
    EXPECT_FALSE(mgr().databaseIsExist(doc));
  }
  if (cleanHeap) {
    EXPECT_FALSE(relLeaksNow());
  }
}

// An object whose aspect container could not make room for a new aspect (out of memory) lost
// the aspect it had just created.
TEST_F(OomRegression, AnAspectTheObjectCannotTakeIsNotLeaked) {
  RTObjAllocator<DbObjAspect, RelCountedAspect> aspects(RelCountedAspect::kSecondary);
  DbDatabaseRef ref(pathDoc("aspects"), mgr(), nullptr);
  auto* obj = dynamic_cast<DbObj*>(ref.database().create(RelTestObjNode::kType));
  ASSERT_NE(obj, nullptr);
  const auto slot = static_cast<DbObjAspect::Type>(20);
  relalloc::startCounting();
  ASSERT_NE(obj->createAspect(slot, RelCountedAspect::kSecondary), nullptr);
  relalloc::disarm();
  const std::uint64_t total = relalloc::counted();
  ASSERT_GT(total, 1u);
  ASSERT_TRUE(ref.database().destroyNode(obj));
  ASSERT_EQ(RelCountedAspect::live, 0);
  for (std::uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    obj = dynamic_cast<DbObj*>(ref.database().create(RelTestObjNode::kType));
    ASSERT_NE(obj, nullptr);
    DbObjAspect* made = nullptr;
    relalloc::failAt(n);
    try {
      made = obj->createAspect(slot, RelCountedAspect::kSecondary);
    } catch (std::bad_alloc const&) {
    }
    relalloc::disarm();
    EXPECT_EQ(obj->aspect(slot), made);
    EXPECT_EQ(RelCountedAspect::live, made ? 1 : 0);
    // The object takes an aspect afterwards as if nothing had happened.
    EXPECT_NE(obj->createAspect(slot, RelCountedAspect::kSecondary), nullptr);
    ASSERT_TRUE(ref.database().destroyNode(obj));
    EXPECT_EQ(RelCountedAspect::live, 0);
  }
}

// Running out of memory in the modeler's save update left it half updated (the reverted
// documents moved, the unchanged local instances not yet original).
TEST_F(OomRegression, TheModelersSaveUpdateHappensWholeOrNotAtAll) {
  DbDatabaseRef* root = new DbDatabaseRef(pathDoc("root"), mgr(), nullptr);
  mgr().setRootDatabaseRef(root);
  DbDatabase& db = root->database();
  RWClassicTValOrderedVector<ApiKey> keys;
  for (int i = 0; i < 4; ++i) {
    auto* im = dynamic_cast<DbInstanceMgr*>(db.create(DbNode::instanceManager));
    ASSERT_NE(im, nullptr);
    im->setSourceDatabase(pathDoc("library-" + std::to_string(i)));
    keys.append(im->key());
  }
  auto state = [&]() {
    DbDatabaseDocumentModeler& m = *mgr().documentModeler();
    RWClassicTValOrderedVector<ApiKey> k;
    RWClassicTValOrderedVector<ApiDocumentRef> d;
    std::string out;
    m.getOriginalLocalInstances(k);
    out += "original " + std::to_string(k.entries());
    m.getAllLocalInstances(k);
    out += " local " + std::to_string(k.entries());
    m.getLocalDocumentsToDelete(d);
    out += " to-delete " + std::to_string(d.entries());
    for (ApiKey const& key : keys) {
      bool gone = false;
      m.isDocumentToBeDeleted(key, gone);
      out += gone ? " d" : " k";
    }
    return out;
  };
  // Fresh bookkeeping for every case: changed, unchanged local, deleted and reverted instances.
  auto prepare = [&]() {
    mgr().setRootDatabaseRef(root);
    DbDatabaseDocumentModeler& m = *mgr().documentModeler();
    m.setOriginalLocalInstances(RWClassicTValOrderedVector<ApiKey>(), true);
    m.addToOriginalLocalInstances(keys[2]);
    m.setModelingInstance(keys[0]);
    RWClassicTValOrderedVector<ApiKey> unchanged;
    unchanged.append(keys[1]);
    unchanged.append(keys[3]);
    m.addLocalInstancesWithNoChange(unchanged);
    m.addToDeletedDocuments(keys[2]);
    m.addToRevertedDocuments(keys[3], ApiDocumentRef(new RelLocalDocument("/rel-regression/reverted", false)));
  };
  prepare();
  const std::string before = state();
  relalloc::startCounting();
  mgr().documentModeler()->updateOnSave();
  relalloc::disarm();
  const std::string after = state();
  ASSERT_NE(before, after);
  const std::uint64_t total = relalloc::counted();
  ASSERT_GT(total, 0u);
  for (std::uint64_t n = 1; n <= total; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    prepare();
    ASSERT_EQ(state(), before);
    bool threw = false;
    relalloc::failAt(n);
    try {
      mgr().documentModeler()->updateOnSave();
    } catch (std::bad_alloc const&) {
      threw = true;
    }
    relalloc::disarm();
    EXPECT_EQ(state(), threw ? before : after);
  }
}

// Platform (rw): a hash table built the new entry's node before growing its buckets, and lost
// the node when growing ran out of memory. Reached by the library through every map that grows
// on insertion (a database's instance map, for one); the sweep saw it as a leak under ASan.
TEST_F(OomRegression, AHashTableThatCannotGrowDropsTheEntryItWasAdding) {
  using Counted = RelCountedValue;
  using Map = RWClassicTValHashDictionary<int, Counted, unsigned (*)(int const&)>;
  {
    Map map([](int const& k) { return static_cast<unsigned>(k); }, 1);
    const Counted value;
    for (int k = 0; k < 40; ++k) {
      for (std::uint64_t n = 1;; ++n) {
        SCOPED_TRACE("key " + std::to_string(k) + ", allocation " + std::to_string(n));
        const std::size_t before = map.entries();
        bool threw = false;
        relalloc::failAt(n);
        try {
          map.insertKeyAndValue(k, value);
        } catch (std::bad_alloc const&) {
          threw = true;
        }
        relalloc::disarm();
        ASSERT_EQ(Counted::live, static_cast<int>(map.entries()) + 1);
        if (!threw) break;
        ASSERT_EQ(map.entries(), before);
      }
    }
  }
  EXPECT_EQ(Counted::live, 0);
}

// Regression: os::File::open allocated its File after opening the descriptor, and
// findFirstFile its search state after opening the directory: running out of memory there
// leaked the descriptor.
TEST(OomRegressionFiles, OpensAndSearchesThatRunOutOfMemoryKeepNoDescriptor) {
  RelScratchDir dir("oom-open");
  relWriteFile(dir.file("f"), "bytes");
  const unsigned before = relOpenDescriptors();
  for (std::uint64_t n = 1;; ++n) {
    relalloc::failAt(n);
    bool opened = false;
    try {
      opened = os::File::open(dir.file("f"), os::File::kRead) != nullptr;
    } catch (std::bad_alloc const&) {
    }
    const bool fired = relalloc::fired();
    relalloc::disarm();
    EXPECT_EQ(relOpenDescriptors(), before) << "File::open, allocation " << n;
    if (!fired) {
      EXPECT_TRUE(opened);
      break;
    }
  }
  for (std::uint64_t n = 1;; ++n) {
    relalloc::failAt(n);
    os::FindData entry;
    os::FindHandle h = os::kInvalidFindHandle;
    try {
      h = os::findFirstFile(dir.file("*"), entry);
    } catch (std::bad_alloc const&) {
    }
    const bool fired = relalloc::fired();
    relalloc::disarm();
    if (h != os::kInvalidFindHandle) os::findClose(h);
    EXPECT_EQ(relOpenDescriptors(), before) << "findFirstFile, allocation " << n;
    if (!fired) break;
  }
}

// Regression: a file lock that ran out of memory after taking the lock (writing the holder,
// making its object) lost the descriptor that held it, and with it the lock for good: every
// later save of the file in this process waited for it and failed.
TEST(OomRegressionFiles, ALockThatRunsOutOfMemoryKeepsNoDescriptorAndLeavesTheLockFree) {
  RelScratchDir dir("oom-lock");
  const std::string file = dir.file("model.gm");
  const unsigned before = relOpenDescriptors();
  for (std::uint64_t n = 1;; ++n) {
    relalloc::failAt(n);
    std::unique_ptr<os::FileLock> lock;
    try {
      lock = os::FileLock::acquire(file, 0);
    } catch (std::bad_alloc const&) {
    }
    const bool fired = relalloc::fired();
    relalloc::disarm();
    lock.reset();
    EXPECT_EQ(relOpenDescriptors(), before) << "FileLock::acquire, allocation " << n;
    std::string err;
    EXPECT_TRUE(os::FileLock::acquire(file, 0, &err)) << "allocation " << n << ": " << err;
    if (!fired) break;
  }
}

}  // namespace
