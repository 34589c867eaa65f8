// Databases: their place as root domain, internal databases, the instance registry,
// destruction order, actions and the internal database's buffer.

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include <string>
#include <vector>

#include "support/db_actions.h"
#include "support/db_fixture.h"

namespace {

// Each test holds one host database open through a reference, calls it directly, and judges the
// outcome by what the manager still knows: how many databases exist and whether a given document
// is still open. Giving up that reference is how a test destroys the host, so destruction order is
// observed by a callback on probe nodes inside it. Instance managers pointing at a shared source
// database exercise the registry kept on the source's side. The last tests push bytes through the
// indexed file streams and compare what comes back.
class DbDatabaseTest : public DbManagerTest {
 protected:
  void SetUp() override {
    DbManagerTest::SetUp();
    host_ = open(dbTestDoc("host"));
  }
  // The reference has to go before the base fixture takes its part down. Tests that already gave
  // it up lose nothing, since resetting an empty unique_ptr does nothing.
  void TearDown() override {
    host_.reset();
    DbManagerTest::TearDown();
  }
  // Valid only while host_ is set: after host_.reset() this would dereference null.
  DbDatabase& host() { return host_->database(); }

  std::unique_ptr<DbDatabaseRef> host_;
};

TEST_F(DbDatabaseTest, DatabaseIsTheRootDomainOfItsDocument) {
  DbDatabase& db = host();
  EXPECT_TRUE(db.key().isNull());
  EXPECT_EQ(db.domain(), &db);
  EXPECT_EQ(db.database(), &db);
  EXPECT_EQ(&db.databaseMgr(), &mgr());
  EXPECT_EQ(db.doc(), dbTestDoc("host"));
  EXPECT_EQ(db.sourceDatabaseDoc(), db.doc());
  EXPECT_TRUE(db.isDomain());
  EXPECT_FALSE(db.isRemoved());
  EXPECT_EQ(db.internalDatabases().entries(), 0u);
}

TEST_F(DbDatabaseTest, DatabaseIsAPrototypeNodeForAnyDomain) {
  auto other = open(dbTestDoc("other"));
  // The instance manager sits in the other database, so the last check below crosses a database
  // border as well as reaching a nested domain.
  DbInstanceMgr* im = addInstanceMgr(other->database());
  EXPECT_TRUE(host().isPrototypeNode(host()));
  EXPECT_TRUE(host().isPrototypeNode(other->database()));
  EXPECT_TRUE(host().isPrototypeNode(*im));
}

TEST_F(DbDatabaseTest, ChildrenGetOneComponentKeysFromTheDatabase) {
  DbNode* first = host().create(DbTestProbeNode::kType);
  DbNode* second = host().create(DbTestProbeNode::kType);
  // Asking for key 10 also moves the counter: the children get 1, 2, 10 and then 11, not 3.
  DbNode* wanted = host().createWithProtoKey(DbTestProbeNode::kType, 10);
  DbNode* next = host().create(DbTestProbeNode::kType);
  ASSERT_TRUE(first && second && wanted && next);
  EXPECT_EQ(first->key(), ApiKey(1));
  EXPECT_EQ(second->key(), ApiKey(2));
  EXPECT_EQ(wanted->key(), ApiKey(10));
  EXPECT_EQ(next->key(), ApiKey(11));
  EXPECT_EQ(first->database(), &host());
  EXPECT_EQ(host().create(static_cast<DbNode::Type>(0)), nullptr) << "databases come from the manager";
}

// ------------------------------------------------------------------ internal databases

TEST_F(DbDatabaseTest, RegisteringAnInternalDatabaseTwiceStoresOneReference) {
  const ApiDocumentRef inner = dbTestInternalDoc("inner");
  host().registerInternalDatabase(inner);
  // A second reference built from the same name must count as the same document, so the list stays
  // at one entry.
  host().registerInternalDatabase(dbTestInternalDoc("inner"));
  ASSERT_EQ(host().internalDatabases().entries(), 1u);

  DbDatabaseRef* stored = host().findInternalDatabase(inner);
  ASSERT_NE(stored, nullptr);
  // Lookup hands out the very pointer the list holds, not a copy of the reference.
  EXPECT_EQ(stored, host().internalDatabases()[0]);
  EXPECT_EQ(stored->database().type(), DbNode::internalDatabase);
  EXPECT_EQ(stored->database().doc(), inner);
  // The host and one inner database; the repeated registration opened no third.
  EXPECT_EQ(databaseCount(), 2u);
}

TEST_F(DbDatabaseTest, InternalDatabasesKeepRegistrationOrder) {
  // The names are deliberately out of alphabetical order, so a list that sorted them would fail.
  for (const char* name : {"c", "a", "b"}) host().registerInternalDatabase(dbTestInternalDoc(name));
  std::vector<std::string> names;
  for (DbDatabaseRef* ref : host().internalDatabases())
    names.push_back(dbTestDocName(ref->database().doc()));
  EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(DbDatabaseTest, RemovingAnInternalDatabaseDestroysItWhenNothingElseHoldsIt) {
  const ApiDocumentRef inner = dbTestInternalDoc("inner");
  host().registerInternalDatabase(inner);
  // The host held the only reference, so dropping it ends the database. The second removal below
  // finds nothing and says so.
  EXPECT_TRUE(host().removeInternalDatabase(inner));
  EXPECT_EQ(host().internalDatabases().entries(), 0u);
  EXPECT_FALSE(mgr().databaseIsExist(inner));
  EXPECT_FALSE(host().removeInternalDatabase(inner));
}

TEST_F(DbDatabaseTest, RemovingAnInternalDatabaseKeepsItWhileOthersHoldIt) {
  const ApiDocumentRef inner = dbTestInternalDoc("inner");
  // Opened before the registration, so two holders share one database and removing the host's
  // entry leaves this one in charge of its lifetime.
  auto outside = open(inner);
  host().registerInternalDatabase(inner);
  EXPECT_TRUE(host().removeInternalDatabase(inner));
  EXPECT_TRUE(mgr().databaseIsExist(inner));
  EXPECT_EQ(outside->database().doc(), inner);
}

TEST_F(DbDatabaseTest, LookingUpAnUnstoredDocumentFindsNothingAndLeavesNoDatabase) {
  host().registerInternalDatabase(dbTestInternalDoc("kept"));
  const ApiDocumentRef file = dbTestDoc("unstored");
  EXPECT_EQ(host().findInternalDatabase(file), nullptr);
  EXPECT_FALSE(host().removeInternalDatabase(file));
  EXPECT_EQ(host().internalDatabases().entries(), 1u);
  EXPECT_FALSE(mgr().databaseIsExist(file));
  // The host and "kept". A lookup or failed removal that left the document open would make it 3.
  EXPECT_EQ(databaseCount(), 2u);
}

TEST_F(DbDatabaseTest, RemoveAllInternalDatabasesReleasesEveryOne) {
  host().registerInternalDatabase(dbTestInternalDoc("a"));
  host().registerInternalDatabase(dbTestInternalDoc("b"));
  host().removeAllInternalDatabases();
  EXPECT_EQ(host().internalDatabases().entries(), 0u);
  EXPECT_EQ(databaseCount(), 1u);
}

TEST_F(DbDatabaseTest, ResetDestroysChildrenAndInternalDatabases) {
  addProbe(host());
  addProbe(host());
  host().registerInternalDatabase(dbTestInternalDoc("inner"));
  // Reset empties the host but leaves it open, which is why the count of databases ends at 1 and
  // not 0.
  host().reset();
  EXPECT_EQ(host().numOfNodes(), 0u);
  EXPECT_EQ(host().internalDatabases().entries(), 0u);
  EXPECT_EQ(databaseCount(), 1u);
  EXPECT_EQ(host().create(DbTestProbeNode::kType)->key(), ApiKey(1)) << "keys start over";
}

TEST_F(DbDatabaseTest, DestroyingADatabaseReleasesInternalDatabasesBeforeItsNodes) {
  const ApiDocumentRef inner = dbTestInternalDoc("inner");
  host().registerInternalDatabase(inner);
  addProbe(host());
  // One entry per destroyed probe: comparing with a single false proves both that the callback ran
  // exactly once and that the inner database was already gone by then.
  std::vector<bool> innerAliveAtNode;
  DbTestProbeNode::onDestroy = [&](DbTestProbeNode&) {
    innerAliveAtNode.push_back(mgr().databaseIsExist(inner));
  };
  host_.reset();
  EXPECT_EQ(innerAliveAtNode, std::vector<bool>{false});
  EXPECT_EQ(databaseCount(), 0u);
}

TEST_F(DbDatabaseTest, NodesStillFindTheirDatabaseWhileItDestroysThem) {
  DbTestProbeNode* probe = addProbe(host());
  ASSERT_NE(probe, nullptr);
  // Copied beforehand because unique_ptr clears its pointer before it deletes, so host() cannot be
  // used inside the callback.
  const ApiDocumentRef doc = host().doc();
  int checked = 0;
  DbTestProbeNode::onDestroy = [&](DbTestProbeNode& n) {
    // A failed ASSERT leaves only the lambda, before the counter moves, so the check of `checked`
    // at the end would fail too.
    ASSERT_NE(n.database(), nullptr);
    EXPECT_EQ(n.database()->type(), DbNode::externalDatabase);
    EXPECT_EQ(n.database()->doc(), doc);
    ++checked;
  };
  host_.reset();
  EXPECT_EQ(checked, 1);
}

// ------------------------------------------------------------------ instance registry

TEST_F(DbDatabaseTest, GetAllInstancesAppendsTheSourceUsers) {
  DbInstanceMgr* a = addInstanceMgr(host());
  DbInstanceMgr* b = addInstanceMgr(host());
  a->setSourceDatabase(dbTestDoc("source"));
  b->setSourceDatabase(dbTestDoc("source"));
  // The test holds no reference of its own to the source; the pointer is good only while an
  // instance manager still uses that database.
  DbDatabase* source = mgr().getDatabase(a->sourceDatabaseRef().database().databaseId());
  ASSERT_NE(source, nullptr);

  RWClassicTValOrderedVector<DbInstanceMgr*> instances;
  // A null marker in front: a call that emptied the list first would leave 2 entries instead of 3.
  instances.append(nullptr);
  source->getAllInstances(instances);
  ASSERT_EQ(instances.entries(), 3u);
  EXPECT_EQ(instances[0], nullptr) << "appended, not emptied first";
  EXPECT_TRUE(instances.contains(a));
  EXPECT_TRUE(instances.contains(b));

  // Cleared by hand, because the call appends and the earlier entries would otherwise be counted
  // again.
  instances.clear();
  host().getAllInstances(instances);
  EXPECT_EQ(instances.entries(), 0u) << "the host is nobody's source";
}

TEST_F(DbDatabaseTest, InstanceRegistryGrowsPastItsFirstBuckets) {
  std::vector<DbInstanceMgr*> all;
  for (int i = 0; i < 40; ++i) {
    all.push_back(addInstanceMgr(host()));
    all.back()->setSourceDatabase(dbTestDoc("source"));
  }
  RWClassicTValOrderedVector<DbInstanceMgr*> instances;
  // All 40 share one source, so the reference of any of them leads to the same registry.
  all.front()->sourceDatabaseRef().database().getAllInstances(instances);
  EXPECT_EQ(instances.entries(), all.size());
  for (DbInstanceMgr* im : all) EXPECT_TRUE(instances.contains(im));
  // Destroys the 40 instance managers, and with them the last references to the source; only the
  // host is left.
  host().reset();
  EXPECT_EQ(databaseCount(), 1u) << "the source went with its last instance";
}

// ------------------------------------------------------------------ actions

TEST_F(DbDatabaseTest, WriterComesFromTheDatabaseSlotAndReaderFromTheObjectSlot) {
  // Declared outside the block because it is used again once the recording manager is gone.
  DbTestAction surrounding;
  {
    DbRecordingActionManager actions;
    RTAutoPtr<DbAction> writer = host().createWriter(surrounding);
    EXPECT_NE(writer.get(), nullptr);
    EXPECT_EQ(actions.lastSlot, 5);
    EXPECT_EQ(actions.lastNode, &host());
    EXPECT_EQ(actions.lastAction, &surrounding);

    // The recorder keeps just the last call, so the writer's slot and node had to be checked
    // before this one.
    RTAutoPtr<DbAction> reader = host().createReader(surrounding);
    EXPECT_EQ(actions.lastSlot, 3);
    EXPECT_EQ(actions.lastNode, &host());
  }
  EXPECT_EQ(host().createWriter(surrounding).get(), nullptr) << "no manager installed";
}

// ------------------------------------------------------------------ internal buffer

// Reads one byte block of `bytes` into an internal database.
void fillInternal(DbInternalDatabase& db, std::string const& bytes) {
  IdxBuf payload;
  // Copied by length, not as a C string, so zero bytes inside the data survive.
  payload.sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  IdxBuf file;
  {
    IdxOFile out(&file);
    out << payload;
    // Closed and checked before a reader opens the same buffer. ASSERT returns from this helper
    // only: the failure is recorded, but the calling test goes on.
    ASSERT_TRUE(out.close());
  }
  IdxIFile in(&file);
  db.readIdx(in);
  ASSERT_TRUE(in.good());
}

// The bytes an internal database writes as its own data.
std::string contentOf(DbInternalDatabase const& db) {
  IdxBuf file;
  {
    IdxOFile out(&file);
    db.writeIdx(out);
    // EXPECT, since ASSERT needs a function returning void and this one returns a string.
    EXPECT_TRUE(out.close());
  }
  IdxIFile in(&file);
  IdxBuf content;
  in >> content;
  EXPECT_TRUE(in.good());
  return content.str();
}

TEST_F(DbDatabaseTest, InternalDatabaseWrittenAndReadBackHoldsTheSameBytes) {
  auto first = open(dbTestInternalDoc("first"));
  auto second = open(dbTestInternalDoc("second"));
  // The cast is unchecked: it relies on an internal document opening as a DbInternalDatabase.
  auto& a = static_cast<DbInternalDatabase&>(first->database());
  auto& b = static_cast<DbInternalDatabase&>(second->database());
  // The length is given because of the zero at index 7: 7 + 1 + 4 + 1 + 6 = 19 bytes. Without it
  // the string would end after "payload".
  const std::string bytes("payload\0with\xff bytes", 19);
  fillInternal(a, bytes);
  // Settles that the fill worked, so a later mismatch points at the round trip.
  ASSERT_EQ(contentOf(a), bytes);

  // As an indexed object of its own, the way a host file carries it.
  IdxBuf file;
  {
    IdxOFile out(&file);
    out << a;
    ASSERT_TRUE(out.close());
  }
  IdxIFile in(&file);
  in >> b;
  ASSERT_TRUE(in.good());
  EXPECT_EQ(contentOf(b), bytes);
}

TEST_F(DbDatabaseTest, ReadingAnInternalDatabaseReplacesWhatItHeld) {
  auto ref = open(dbTestInternalDoc("inner"));
  auto& db = static_cast<DbInternalDatabase&>(ref->database());
  // The longer content goes first: overwriting in place would leave "shorth longer first content"
  // after the second fill. The empty fill then shows that zero bytes also replace, rather than
  // leave, the old data.
  fillInternal(db, "a much longer first content");
  fillInternal(db, "short");
  EXPECT_EQ(contentOf(db), "short");
  fillInternal(db, "");
  EXPECT_EQ(contentOf(db), "");
}

}  // namespace
