// Instance managers: their source reference, the source's instance registry, prefixed keys,
// what they take from the source, copying and destruction.

#include "DbNodeFactory.h"
#include "support/db_actions.h"
#include "support/db_fixture.h"

namespace {

// A test aspect the source databases carry.
class DbTestAspect : public DbObjAspect {
 public:
  // SetUp registers the allocator under this value, createAspect() is called with it, and
  // secondaryType() reports it. The three have to agree, so they all use this one constant.
  static constexpr DbObjAspect::SecondaryType kSecondary =
      static_cast<DbObjAspect::SecondaryType>(60);
  // Slot 3 is the one the aspect test fills and reads back. Slot 4 serves there as the slot that
  // stays empty.
  Type type() const override { return static_cast<Type>(3); }
  SecondaryType secondaryType() const override { return kSecondary; }
};

// Every test starts with an open host database that holds exactly one instance manager, im_. Tests
// add further managers, probes and sources as they need them.
class DbInstanceMgrTest : public DbManagerTest {
 protected:
  void SetUp() override {
    DbManagerTest::SetUp();
    RTObjAllocator<DbObjAspect, DbTestAspect> aspects(DbTestAspect::kSecondary);
    host_ = open(dbTestDoc("host"));
    im_ = addInstanceMgr(host());
    ASSERT_NE(im_, nullptr);
  }
  void TearDown() override {
    // The host reference goes before the base teardown runs. Resetting an empty pointer does
    // nothing, so a test may already have released host_ itself.
    host_.reset();
    DbManagerTest::TearDown();
  }
  DbDatabase& host() { return host_->database(); }
  // Reads the source's own registry instead of asking the instance manager, so a test sees both
  // sides of the link. The source must still be alive, which is why some tests hold an extra
  // reference to it.
  static bool listsInstance(DbDatabase& source, DbInstanceMgr* im) {
    RWClassicTValOrderedVector<DbInstanceMgr*> all;
    source.getAllInstances(all);
    return all.contains(im);
  }

  std::unique_ptr<DbDatabaseRef> host_;
  // Not owned: the node belongs to the host database. Tests that destroy it set this to null
  // afterwards so that no stale pointer stays in the fixture.
  DbInstanceMgr* im_ = nullptr;
};

TEST_F(DbInstanceMgrTest, InstanceManagerLivesInTheDatabaseOfItsDomain) {
  EXPECT_EQ(im_->type(), DbNode::instanceManager);
  EXPECT_EQ(im_->domain(), &host());
  EXPECT_EQ(im_->database(), &host());
  EXPECT_EQ(im_->key(), ApiKey(1));
  EXPECT_FALSE(im_->hasSourceDatabase());
  EXPECT_TRUE(im_->sourceDatabaseDoc().isNull());
  EXPECT_EQ(im_->internalDatabases().entries(), 0u);
  // Without a source there is nothing to take aspects from, so even the slot that DbTestAspect
  // names gives null.
  EXPECT_EQ(im_->protoAspect(static_cast<DbObjAspect::Type>(3)), nullptr);

  DbInstanceMgr* nested = addInstanceMgr(*im_);
  EXPECT_EQ(nested->database(), &host()) << "the database, not the enclosing instance manager";
  EXPECT_EQ(nested->domain(), im_);
}

TEST_F(DbInstanceMgrTest, KeysBelowAnInstanceManagerStartWithItsKey) {
  DbNode* child = addProbe(*im_);
  DbInstanceMgr* nested = addInstanceMgr(*im_);
  DbNode* deep = addProbe(*nested);
  DbNode* wanted = im_->createWithProtoKey(DbTestProbeNode::kType, 7);
  ASSERT_TRUE(child && nested && deep && wanted);

  ApiKey childKey(1);
  childKey.append(1);
  EXPECT_EQ(child->key(), childKey);
  ApiKey nestedKey(1);
  nestedKey.append(2);
  EXPECT_EQ(nested->key(), nestedKey);
  ApiKey deepKey(nestedKey);
  deepKey.append(1);
  EXPECT_EQ(deep->key(), deepKey);
  ApiKey wantedKey(1);
  wantedKey.append(7);
  EXPECT_EQ(wanted->key(), wantedKey);

  // The two lookups take different keys. The database wants the whole path, here 1.2.1, while the
  // instance manager wants only the part below itself, so 1 finds the node whose full key is 1.1.
  EXPECT_EQ(host().databaseKeyToNode(deepKey), deep);
  EXPECT_EQ(im_->domainKeyToNode(ApiKey(1)), child);
}

TEST_F(DbInstanceMgrTest, SettingASourceRegistersWithItAndChangingItDeregisters) {
  const ApiDocumentRef first = dbTestDoc("first");
  const ApiDocumentRef second = dbTestDoc("second");
  im_->setSourceDatabase(first);
  ASSERT_TRUE(im_->hasSourceDatabase());
  DbDatabase& firstDb = im_->sourceDatabaseRef().database();
  EXPECT_EQ(firstDb.doc(), first);
  EXPECT_EQ(im_->sourceDatabaseDoc(), first);
  EXPECT_TRUE(listsInstance(firstDb, im_));

  // This second user keeps the first database alive once im_ moves on. Without it the database
  // would be destroyed with the change, and its instance list could not be read to show that im_
  // has left it.
  auto keepFirst = open(first);
  im_->setSourceDatabase(second);
  EXPECT_FALSE(listsInstance(keepFirst->database(), im_));
  EXPECT_TRUE(listsInstance(im_->sourceDatabaseRef().database(), im_));
  keepFirst.reset();
  EXPECT_FALSE(mgr().databaseIsExist(first)) << "released with its last user";

  // Destroying the instance manager gives up the last use of the second source, so only the host
  // database remains in the count below.
  host().destroyNode(im_);
  im_ = nullptr;
  EXPECT_FALSE(mgr().databaseIsExist(second));
  EXPECT_EQ(databaseCount(), 1u);
}

TEST_F(DbInstanceMgrTest, InstanceManagersOfOneSourceShareItsCountedDatabase) {
  DbInstanceMgr* other = addInstanceMgr(host());
  im_->setSourceDatabase(dbTestDoc("source"));
  other->setSourceDatabase(dbTestDoc("source"));
  EXPECT_TRUE(im_->sourceDatabaseRef() == other->sourceDatabaseRef());
  // get() counts as a user itself: two instance managers and this call make 3. The removeDb()
  // below gives that use back, so the rest of the test sees only the instance managers' uses.
  DbDatabaseRefCount& counted = mgr().get(dbTestDoc("source"));
  EXPECT_EQ(counted.refCount(), 3);
  mgr().removeDb(counted);

  host().destroyNode(other);
  EXPECT_TRUE(mgr().databaseIsExist(dbTestDoc("source")));
  EXPECT_TRUE(listsInstance(im_->sourceDatabaseRef().database(), im_));
}

TEST_F(DbInstanceMgrTest, SettingTheSameSourceAgainKeepsItsContentWhenItWasTheOnlyUser) {
  const ApiDocumentRef doc = dbTestDoc("source");
  im_->setSourceDatabase(doc);
  DbDatabase* before = &im_->sourceDatabaseRef().database();
  // The probe marks the content. An equal address alone would not rule out a database that was
  // destroyed and built again in the same place, but a reopened one would have no nodes.
  addProbe(*before);
  im_->setSourceDatabase(doc);
  EXPECT_EQ(&im_->sourceDatabaseRef().database(), before) << "the same database, not reopened";
  EXPECT_EQ(im_->sourceDatabaseRef().database().numOfNodes(), 1u) << "what was built in it stays";
  EXPECT_TRUE(listsInstance(im_->sourceDatabaseRef().database(), im_));
  // Had the repeated call added a use without giving one back, the count would be 3 here.
  DbDatabaseRefCount& counted = mgr().get(doc);
  EXPECT_EQ(counted.refCount(), 2) << "this instance manager's user and the one just taken";
  mgr().removeDb(counted);
}

TEST_F(DbInstanceMgrTest, SettingTheSourceFromItsOwnDocumentReferenceIsSafe) {
  im_->setSourceDatabase(dbTestDoc("source"));
  // The argument lives in the database that the call releases first.
  im_->setSourceDatabase(im_->sourceDatabaseDoc());
  EXPECT_EQ(im_->sourceDatabaseDoc(), dbTestDoc("source"));
}

TEST_F(DbInstanceMgrTest, InstanceTakesAspectsAndInternalDatabasesFromItsSource) {
  const ApiDocumentRef doc = dbTestDoc("source");
  auto source = open(doc);
  const auto slot = static_cast<DbObjAspect::Type>(3);
  DbObjAspect* aspect = source->database().createAspect(slot, DbTestAspect::kSecondary);
  ASSERT_NE(aspect, nullptr);
  source->database().registerInternalDatabase(dbTestInternalDoc("inner"));

  im_->setSourceDatabase(doc);
  EXPECT_EQ(im_->protoAspect(slot), aspect);
  // The const overload is checked separately and must lead to the same aspect object.
  EXPECT_EQ(static_cast<DbInstanceMgr const*>(im_)->protoAspect(slot), aspect);
  EXPECT_EQ(im_->protoAspect(static_cast<DbObjAspect::Type>(4)), nullptr);
  EXPECT_EQ(im_->aspect(slot), nullptr) << "the instance itself carries none";
  // Comparing addresses shows that the instance hands out the source's own collection and not a
  // copy of it.
  EXPECT_EQ(&im_->internalDatabases(), &source->database().internalDatabases());
}

TEST_F(DbInstanceMgrTest, DestroyingAnInstanceWithoutSourceOnlyDestroysItsChildren) {
  addProbe(*im_);
  addInstanceMgr(*im_);
  int destroyed = 0;
  // Only probes run this hook. The nested instance manager is destroyed too but is not counted, so
  // the expected number is 1.
  DbTestProbeNode::onDestroy = [&](DbTestProbeNode&) { ++destroyed; };
  EXPECT_TRUE(host().destroyNode(im_));
  im_ = nullptr;
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(databaseCount(), 1u);
}

TEST_F(DbInstanceMgrTest, DestructionReleasesTheSourceBeforeTheChildren) {
  const ApiDocumentRef doc = dbTestDoc("source");
  im_->setSourceDatabase(doc);
  addProbe(*im_);
  // One entry is recorded per destroyed probe. The expected single false shows both that the hook
  // ran once and that the source, whose only user was im_, was already gone by then.
  std::vector<bool> sourceAlive;
  DbTestProbeNode::onDestroy = [&](DbTestProbeNode&) {
    sourceAlive.push_back(mgr().databaseIsExist(doc));
  };
  host().destroyNode(im_);
  im_ = nullptr;
  EXPECT_EQ(sourceAlive, std::vector<bool>{false});
}

TEST_F(DbInstanceMgrTest, ChildrenStillSeeTheirInstanceManagerWhileItDestroysThem) {
  addProbe(*im_);
  DbInstanceMgr* const im = im_;
  int checked = 0;
  DbTestProbeNode::onDestroy = [&](DbTestProbeNode& n) {
    // A failing ASSERT leaves only this lambda, not the test. The counter is raised after the
    // checks, so the final comparison with 1 also fails if the hook stopped early or never ran.
    ASSERT_EQ(n.domain(), im);
    EXPECT_EQ(n.domain()->type(), DbNode::instanceManager);
    EXPECT_EQ(n.database(), &host());
    ++checked;
  };
  host().destroyNode(im_);
  im_ = nullptr;
  EXPECT_EQ(checked, 1);
}

TEST_F(DbInstanceMgrTest, ResetDestroysChildrenAndKeepsTheSource) {
  im_->setSourceDatabase(dbTestDoc("source"));
  addProbe(*im_);
  addProbe(*im_);
  im_->reset();
  EXPECT_EQ(im_->numOfNodes(), 0u);
  ASSERT_TRUE(im_->hasSourceDatabase());
  // The two probes before the reset took 1.1 and 1.2. The next one gets 1.1 again, not 1.3.
  ApiKey first(1);
  first.append(1);
  EXPECT_EQ(addProbe(*im_)->key(), first) << "keys start over";
}

TEST_F(DbInstanceMgrTest, CopyTakesTheHeaderAndTheSourceButNotTheChildren) {
  DbInstanceMgr* target = addInstanceMgr(host());
  im_->setSourceDatabase(dbTestDoc("source"));
  addProbe(*im_);
  addProbe(*im_);
  addProbe(*target);

  ASSERT_TRUE(target->copy(*im_));
  EXPECT_EQ(target->numOfNodes(), 0u);
  ASSERT_TRUE(target->hasSourceDatabase());
  EXPECT_TRUE(target->sourceDatabaseRef() == im_->sourceDatabaseRef());
  EXPECT_TRUE(listsInstance(target->sourceDatabaseRef().database(), target));
  // im_ has handed out 1 and 2, so the copied generator continues with 3. The target's own
  // generator had given only 1 and would have continued with 2.
  ApiKey next = target->key();
  next.append(3);
  EXPECT_EQ(addProbe(*target)->key(), next) << "the key generator came along";
}

TEST_F(DbInstanceMgrTest, CopyOfAnInstanceWithoutSourceDropsTheTargetsSource) {
  DbInstanceMgr* target = addInstanceMgr(host());
  target->setSourceDatabase(dbTestDoc("source"));
  ASSERT_TRUE(target->copy(*im_));
  EXPECT_FALSE(target->hasSourceDatabase());
  // The target was the only user of that source, so dropping it during the copy also destroys the
  // database.
  EXPECT_FALSE(mgr().databaseIsExist(dbTestDoc("source")));
}

TEST_F(DbInstanceMgrTest, CopyFromADatabaseMakesItTheSource) {
  auto other = open(dbTestDoc("other"));
  ASSERT_TRUE(im_->copy(other->database()));
  EXPECT_TRUE(im_->sourceDatabaseRef() == *other);
  EXPECT_FALSE(im_->copy(*addProbe(host()))) << "not a domain";
}

TEST_F(DbInstanceMgrTest, ReaderComesFromTheInstanceSlotAndWriterFromTheObjectSlot) {
  // Records the last request only, so the reader's values have to be checked before createWriter()
  // overwrites them.
  DbRecordingActionManager actions;
  DbTestAction surrounding;
  RTAutoPtr<DbAction> reader = im_->createReader(surrounding);
  EXPECT_NE(reader.get(), nullptr);
  EXPECT_EQ(actions.lastSlot, 6);
  EXPECT_EQ(actions.lastNode, im_);
  EXPECT_EQ(actions.lastAction, &surrounding);
  RTAutoPtr<DbAction> writer = im_->createWriter(surrounding);
  EXPECT_EQ(actions.lastSlot, 4);
}

TEST_F(DbInstanceMgrTest, InstanceManagerOutsideAnyDatabaseOpensItsSourceThroughTheManager) {
  // A node made directly by the factory belongs to no domain, so the unique_ptr owns it. Resetting
  // that pointer runs the destructor, which has to release the source.
  std::unique_ptr<DbNode> loose(DbNodeFactory::the().create(DbNode::instanceManager));
  ASSERT_NE(loose, nullptr);
  auto* im = static_cast<DbInstanceMgr*>(loose.get());
  EXPECT_EQ(im->database(), nullptr);
  im->setSourceDatabase(dbTestDoc("source"));
  EXPECT_TRUE(mgr().databaseIsExist(dbTestDoc("source")));
  loose.reset();
  EXPECT_FALSE(mgr().databaseIsExist(dbTestDoc("source")));
}

TEST_F(DbInstanceMgrTest, ClearedManagerLeavesTheInstanceWithoutSource) {
  im_->setSourceDatabase(dbTestDoc("source"));
  std::unique_ptr<DbNode> loose(DbNodeFactory::the().create(DbNode::instanceManager));
  auto* outside = static_cast<DbInstanceMgr*>(loose.get());
  outside->setSourceDatabase(dbTestDoc("source"));
  // This destroys the host and im_ with it, so im_ must not be used from here on. The manager held
  // by loose lies outside every database and survives, which makes it the one that can be asked
  // about its lost source.
  mgr().clear();
  EXPECT_FALSE(outside->hasSourceDatabase());
  EXPECT_TRUE(outside->sourceDatabaseDoc().isNull());
  loose.reset();
  host_.reset();
}

}  // namespace
