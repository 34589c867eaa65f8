// The database manager and its counted references: sharing, ids, lookups, the root
// reference, and clear() with references that cross databases.

#include <modeldb/platform/api/ApiId.h>

#include <vector>

#include "DbDatabaseDocumentModeler.h"
#include "support/db_fixture.h"

namespace {

using DbManagerRefs = DbManagerTest;

TEST_F(DbManagerRefs, ReferencesToOneDocumentShareOneCountedDatabase) {
  const ApiDocumentRef doc = dbTestDoc("a");
  auto first = open(doc);
  auto second = open(dbTestDoc("a"));  // an equal document, another object

  EXPECT_TRUE(*first == *second);
  EXPECT_EQ(&first->database(), &second->database());
  EXPECT_EQ(databaseCount(), 1u);

  // get() adds a user: two references and this call make 3, and removeDb() brings it back to 2.
  // The record can still be read after that because first and second keep it alive.
  DbDatabaseRefCount& counted = mgr().get(doc);
  EXPECT_EQ(counted.refCount(), 3);
  mgr().removeDb(counted);
  EXPECT_EQ(counted.refCount(), 2);

  second.reset();
  EXPECT_TRUE(mgr().databaseIsExist(doc));
  EXPECT_EQ(first->database().doc(), doc);
}

TEST_F(DbManagerRefs, ReferencesToDifferentDocumentsDiffer) {
  auto a = open(dbTestDoc("a"));
  auto b = open(dbTestDoc("b"));
  EXPECT_FALSE(*a == *b);
  EXPECT_NE(a->database().databaseId(), b->database().databaseId());
  EXPECT_EQ(databaseCount(), 2u);
}

TEST_F(DbManagerRefs, RegisteredDatabaseCarriesItsIdAndIsFoundUnderIt) {
  auto ref = open(dbTestDoc("a"));
  DbDatabase& db = ref->database();
  EXPECT_TRUE(db.databaseId().isRegistered());
  EXPECT_EQ(mgr().getDatabase(db.databaseId()), &db);
  // The id is also handed out through an output argument, which must agree with the one returned
  // directly.
  ApiDatabaseId copy;
  db.getDatabaseId(copy);
  EXPECT_EQ(copy, db.databaseId());
}

// One kind of document and what reopening it should do. The make function is called twice per
// case, so the second opening uses an equal document and not the same object.
struct ReopenCase {
  const char* name;
  ApiDocumentRef (*make)(std::string const&);
  bool keepsId;
  DbNode::Type type;
};

class DbManagerReopen : public DbManagerTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(DbManagerReopen, ReopeningAfterTheLastReferenceKeepsOrRenewsTheId) {
  const ReopenCase& c = GetParam();
  const ApiDocumentRef doc = c.make("doc");
  auto ref = open(doc);
  EXPECT_EQ(ref->database().type(), c.type);
  const ApiDatabaseId first = ref->database().databaseId();
  ref.reset();
  EXPECT_FALSE(mgr().databaseIsExist(doc)) << "destroyed with its last reference";
  // The id is remembered for the document at most; looking it up while the database is closed
  // finds nothing.
  EXPECT_EQ(mgr().getDatabase(first), nullptr);

  ref = open(c.make("doc"));
  // Compares two truth values, so one line covers both kinds: the file document must get its old
  // id back, the internal one must get a different id.
  EXPECT_EQ(ref->database().databaseId() == first, c.keepsId);
  EXPECT_TRUE(mgr().databaseIsExist(doc));
}

// The last argument turns each case's name field into the test's suffix. GoogleTest needs these
// suffixes to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    DocumentKinds, DbManagerReopen,
    ::testing::Values(ReopenCase{"file", &dbTestDoc, true, DbNode::externalDatabase},
                      ReopenCase{"internal", &dbTestInternalDoc, false, DbNode::internalDatabase}),
    [](const ::testing::TestParamInfo<ReopenCase>& i) { return std::string(i.param.name); });

TEST_F(DbManagerRefs, RemoveDbAnswersFalseWhetherOrNotItDestroys) {
  const ApiDocumentRef doc = dbTestDoc("a");
  DbDatabaseRefCount& counted = mgr().get(doc);
  // The second get() returns the same record with a count of 2, so the first removal below leaves
  // one user and the second leaves none. The record must not be used after that.
  mgr().get(doc);
  EXPECT_FALSE(mgr().removeDb(counted));  // one user left
  EXPECT_TRUE(mgr().databaseIsExist(doc));
  EXPECT_FALSE(mgr().removeDb(counted));  // destroyed
  EXPECT_FALSE(mgr().databaseIsExist(doc));
}

TEST_F(DbManagerRefs, UnknownDocumentsAndIdsGiveNothing) {
  EXPECT_FALSE(mgr().databaseIsExist(dbTestDoc("never opened")));
  // A default id, a large id never given out and a negative one all have to be answered with null.
  // The final count shows that none of the lookups opened a database.
  EXPECT_EQ(mgr().getDatabase(ApiDatabaseId()), nullptr);
  EXPECT_EQ(mgr().getDatabase(ApiDatabaseId(0x7fffffff)), nullptr);
  EXPECT_EQ(mgr().getDatabase(ApiDatabaseId(-1)), nullptr);
  EXPECT_EQ(databaseCount(), 0u);
}

TEST_F(DbManagerRefs, GetAllDatabasesEmptiesTheVectorAndIncludesInternalDatabases) {
  auto file = open(dbTestDoc("file"));
  auto internal = open(dbTestInternalDoc("inner"));
  RWClassicTValOrderedVector<DbDatabase*> all;
  // Two null entries are put in beforehand. If the call appended instead of replacing, the vector
  // would hold 4 entries and not 2.
  all.append(nullptr);
  all.append(nullptr);
  EXPECT_TRUE(mgr().getAllDatabases(all));
  ASSERT_EQ(all.entries(), 2u);
  EXPECT_TRUE(all.contains(&file->database()));
  EXPECT_TRUE(all.contains(&internal->database()));
}

TEST_F(DbManagerRefs, ManyDatabasesStayFoundAcrossMapGrowth) {
  // Keeps all 200 databases open at once. If each reference were dropped in turn, the maps would
  // never hold more than one entry and would not have to grow.
  std::vector<std::unique_ptr<DbDatabaseRef>> refs;
  for (int i = 0; i < 200; ++i) refs.push_back(open(dbTestDoc("doc" + std::to_string(i))));
  EXPECT_EQ(databaseCount(), 200u);
  for (int i = 0; i < 200; ++i) {
    const ApiDocumentRef doc = dbTestDoc("doc" + std::to_string(i));
    ASSERT_TRUE(mgr().databaseIsExist(doc)) << i;
    DbDatabase& db = refs[static_cast<std::size_t>(i)]->database();
    EXPECT_EQ(mgr().getDatabase(db.databaseId()), &db);
  }
}

// ------------------------------------------------------------------ ids and clear()

TEST_F(DbManagerRefs, ClearWithoutDatabasesChangesNothingAndIdsGoOnInSequence) {
  ApiDatabaseId before;
  // The temporary reference lives until the end of this statement, so the id is copied out while
  // the database exists. After it the database is gone, and both clear() calls below find nothing
  // to destroy.
  open(dbTestDoc("first"))->database().getDatabaseId(before);
  mgr().clear();
  mgr().clear();
  auto next = open(dbTestDoc("second"));
  EXPECT_EQ(next->database().databaseId().value(), before.value() + 1);
}

// Internal databases go last, whatever their ids: here both come before the external ones and
// outlive their hosts' releases through references held outside.
TEST_F(DbManagerRefs, ClearDestroysInternalDatabasesAfterEveryOtherDatabase) {
  // The internal databases are opened first so that they get the lower ids, which the ASSERT_LT
  // below confirms for one pair. Destroying in id order would then put them first and fail the
  // test.
  auto innerA = open(dbTestInternalDoc("inner-a"));
  auto innerB = open(dbTestInternalDoc("inner-b"));
  auto outerA = open(dbTestDoc("outer-a"));
  auto outerB = open(dbTestDoc("outer-b"));
  // Gives inner-a a second user, its host, while inner-b is held only from outside. Both
  // situations must end in the same order.
  outerA->database().registerInternalDatabase(dbTestInternalDoc("inner-a"));
  for (auto* ref : {innerA.get(), innerB.get(), outerA.get(), outerB.get()})
    ASSERT_NE(addProbe(ref->database()), nullptr);
  ASSERT_LT(innerB->database().databaseId().value(), outerA->database().databaseId().value());
  std::vector<DbNode::Type> order;
  DbTestProbeNode::onDestroy = [&order](DbTestProbeNode& n) {
    // The probe asks its database for the type while it is being destroyed, so each entry tells
    // which kind of database was going down at that moment.
    order.push_back(n.database()->type());
  };
  mgr().clear();
  EXPECT_EQ(order, (std::vector<DbNode::Type>{DbNode::externalDatabase, DbNode::externalDatabase,
                                              DbNode::internalDatabase, DbNode::internalDatabase}));
  EXPECT_EQ(databaseCount(), 0u);
}

TEST_F(DbManagerRefs, ClearForgetsRememberedIdsButNeverReusesOne) {
  const ApiDocumentRef doc = dbTestDoc("a");
  ApiDatabaseId first;
  open(doc)->database().getDatabaseId(first);
  mgr().clear();
  auto again = open(doc);
  // A file document reopened after its last reference would get its old id back. After clear()
  // that memory is gone, so the document gets a new and higher one.
  EXPECT_GT(again->database().databaseId().value(), first.value());
}

// ------------------------------------------------------------------ ApiId resolution

TEST_F(DbManagerRefs, ApiIdsResolveToDatabasesAndNodes) {
  auto ref = open(dbTestDoc("a"));
  DbDatabase& db = ref->database();
  DbInstanceMgr* child = addInstanceMgr(db);
  ASSERT_NE(child, nullptr);

  // An empty key stands for the database itself, a non-empty one for a node inside it. The next
  // ids cover a child, a key no node has, and a database id nobody has.
  const ApiId ofDb(new ApiIdDb(nullptr, db.databaseId(), ApiKey()));
  const ApiId ofChild(new ApiIdDb(nullptr, db.databaseId(), child->key()));
  const ApiId ofNothing(new ApiIdDb(nullptr, db.databaseId(), ApiKey(99)));
  const ApiId ofUnknownDb(new ApiIdDb(nullptr, ApiDatabaseId(0x7ffffff0), ApiKey()));

  EXPECT_EQ(dbNodeNonConstFromApiId(mgr(), ofDb), &db);
  EXPECT_EQ(dbNodeNonConstFromApiId(ofDb), &db);
  EXPECT_EQ(dbNodeNonConstFromApiId(ofChild), child);
  EXPECT_EQ(dbNodeNonConstFromApiId(ofNothing), nullptr);
  EXPECT_EQ(dbNodeNonConstFromApiId(ofUnknownDb), nullptr);
  EXPECT_EQ(dbNodeNonConstFromApiId(ApiId()), nullptr);

  // The round trip: an id made by the node itself has to lead back to the same node.
  ApiId own;
  child->getApiId(own);
  EXPECT_EQ(dbNodeNonConstFromApiId(own), child);
}

TEST_F(DbManagerRefs, ApiIdOfADestroyedDatabaseResolvesToNothing) {
  auto ref = open(dbTestDoc("a"));
  const ApiId id(new ApiIdDb(nullptr, ref->database().databaseId(), ApiKey()));
  // The id holds only numbers and a key, so it does not keep the database alive and must resolve
  // to null from here on.
  ref.reset();
  EXPECT_EQ(dbNodeNonConstFromApiId(id), nullptr);
}

// ------------------------------------------------------------------ root reference

TEST_F(DbManagerRefs, RootReferenceIsOwnedByTheManager) {
  const ApiDocumentRef doc = dbTestDoc("root");
  EXPECT_EQ(mgr().rootDatabaseRef(), nullptr);
  // Ownership passes to the manager with setRootDatabaseRef(). The plain pointer is kept only for
  // comparison and is dead after resetRootDatabaseRef().
  DbDatabaseRef* root = new DbDatabaseRef(doc, mgr(), nullptr);
  mgr().setRootDatabaseRef(root);
  EXPECT_EQ(mgr().rootDatabaseRef(), root);
  EXPECT_EQ(&mgr().rootDatabase(), &root->database());

  DbDatabaseDocumentModeler* modeler = mgr().documentModeler();
  mgr().resetRootDatabaseRef();
  EXPECT_EQ(mgr().rootDatabaseRef(), nullptr);
  EXPECT_FALSE(mgr().databaseIsExist(doc));
  EXPECT_EQ(mgr().documentModeler(), modeler) << "resetting keeps the modeler";
  mgr().resetRootDatabaseRef();  // nothing set: nothing happens
}

TEST_F(DbManagerRefs, SettingTheSameRootAgainKeepsItAndStartsAFreshModeler) {
  const ApiDocumentRef doc = dbTestDoc("root");
  DbDatabaseRef* root = new DbDatabaseRef(doc, mgr(), nullptr);
  mgr().setRootDatabaseRef(root);
  DbDatabaseDocumentModeler* first = mgr().documentModeler();

  // The manager already owns this pointer. Deleting the old reference before looking at the new
  // one would leave the manager with a destroyed object, and the checks below would read it.
  mgr().setRootDatabaseRef(root);  // neither released nor lost
  EXPECT_NE(mgr().documentModeler(), first);
  EXPECT_EQ(mgr().rootDatabaseRef(), root);
  EXPECT_TRUE(mgr().databaseIsExist(doc));
  EXPECT_EQ(root->database().doc(), doc);
}

TEST_F(DbManagerRefs, ReplacingTheRootReleasesThePreviousOne) {
  const ApiDocumentRef oldDoc = dbTestDoc("old");
  const ApiDocumentRef newDoc = dbTestDoc("new");
  mgr().setRootDatabaseRef(new DbDatabaseRef(oldDoc, mgr(), nullptr));
  mgr().setRootDatabaseRef(new DbDatabaseRef(newDoc, mgr(), nullptr));
  EXPECT_FALSE(mgr().databaseIsExist(oldDoc));
  EXPECT_TRUE(mgr().databaseIsExist(newDoc));
  EXPECT_EQ(mgr().rootDatabase().doc(), newDoc);
  // Null is accepted as a new root: the previous reference is released and nothing takes its
  // place, so no database is left.
  mgr().setRootDatabaseRef(nullptr);
  EXPECT_FALSE(mgr().databaseIsExist(newDoc));
  EXPECT_EQ(databaseCount(), 0u);
}

// ------------------------------------------------------------------ clear() and crossings

// Builds databases that hold references into each other: a holder whose instance manager uses
// a source and which keeps an internal database, a source whose own instance manager points
// back at the holder, and an internal database of the source.
class DbManagerClear : public DbManagerTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The flag decides which database is opened first and so gets the lower id; the links between
  // them are the same either way. A failing ASSERT in here ends only build(), not the test that
  // called it.
  void build(bool sourceFirst) {
    if (sourceFirst) source_ = open(dbTestDoc("source"));
    holder_ = open(dbTestDoc("holder"));
    if (!sourceFirst) source_ = open(dbTestDoc("source"));
    DbInstanceMgr* forward = addInstanceMgr(holder_->database());
    DbInstanceMgr* back = addInstanceMgr(source_->database());
    ASSERT_TRUE(forward && back);
    forward->setSourceDatabase(dbTestDoc("source"));
    back->setSourceDatabase(dbTestDoc("holder"));
    // Registering an internal database also opens it. That explains the count of 4 below: holder,
    // source and one internal database for each.
    holder_->database().registerInternalDatabase(dbTestInternalDoc("holder-inner"));
    source_->database().registerInternalDatabase(dbTestInternalDoc("source-inner"));
    ASSERT_EQ(databaseCount(), 4u);
  }

  // These two references are held outside every database. They are still set when clear() runs, so
  // the tests can release them afterwards.
  std::unique_ptr<DbDatabaseRef> source_;
  std::unique_ptr<DbDatabaseRef> holder_;
};

TEST_P(DbManagerClear, ClearDestroysCrossReferencedDatabasesWithoutTouchingDestroyedOnes) {
  build(GetParam());
  mgr().clear();
  EXPECT_EQ(databaseCount(), 0u);
  EXPECT_FALSE(mgr().databaseIsExist(dbTestDoc("holder")));
  // The references held outside are stale now, but releasing them is harmless (ASan).
  holder_.reset();
  source_.reset();
  EXPECT_EQ(databaseCount(), 0u);
}

TEST_P(DbManagerClear, ReleasingOutsideReferencesAfterClearInEitherOrderIsHarmless) {
  build(GetParam());
  // A bare use with no DbDatabaseRef around it. It is given back only after clear(), so the
  // counting record has to outlast the database it counted.
  DbDatabaseRefCount& unbalanced = mgr().get(dbTestDoc("holder"));
  mgr().setRootDatabaseRef(new DbDatabaseRef(dbTestDoc("source"), mgr(), nullptr));
  mgr().clear();
  // The stale uses are given back in mixed order: an outside reference, the root, the bare use,
  // then the other outside reference. Source and holder each had two of these, so neither record's
  // last one comes first.
  source_.reset();
  mgr().resetRootDatabaseRef();
  mgr().removeDb(unbalanced);  // a get() balanced only after the clear
  holder_.reset();
  // The manager works on as before.
  auto fresh = open(dbTestDoc("holder"));
  EXPECT_EQ(databaseCount(), 1u);
  // The earlier holder contained an instance manager. Zero nodes shows that this is a newly built
  // database and not a remnant of the cleared one.
  EXPECT_EQ(fresh->database().numOfNodes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(CreationOrder, DbManagerClear, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           // Turns the flag into a readable suffix, so a failure names the
                           // creation order instead of a number.
                           return std::string(i.param ? "SourceFirst" : "HolderFirst");
                         });

TEST_F(DbManagerRefs, CycleOfSourcesWithoutOutsideReferencesIsDestroyedByClear) {
  // Each database is the other's source: once the host lets go, only clear() ends them.
  {
    auto a = open(dbTestDoc("a"));
    auto b = open(dbTestDoc("b"));
    // Each database now has two users, the local reference and the other database's instance
    // manager. Leaving the block takes away one from each, so both stay at one and neither is
    // destroyed.
    addInstanceMgr(a->database())->setSourceDatabase(dbTestDoc("b"));
    addInstanceMgr(b->database())->setSourceDatabase(dbTestDoc("a"));
  }
  EXPECT_EQ(databaseCount(), 2u);
  mgr().clear();
  EXPECT_EQ(databaseCount(), 0u);
}

}  // namespace
