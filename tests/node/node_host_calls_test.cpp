// The calls a host needs beside the specified members: giving a new node its identifiers
// directly, restoring and keeping up a domain's header, and hearing of a class whose
// registration was refused.
#include <gtest/gtest.h>

#include <memory>
#include <streambuf>
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabase.h"
#include "DbInstanceMgr.h"
#include "DbNodeFactory.h"
#include "support/path_document.h"
#include "support/db_fixture.h"

namespace {

// Identifiers differ in byte 0 only. Byte 15 is set to 1 so that the result is never all zeros,
// whatever n is: guid(2) is 2, fourteen zero bytes, then 1.
ApiGlobalUniqueId guid(std::uint8_t n) {
  ApiGlobalUniqueId::Bytes b{};
  b[0] = n;
  b[15] = 1;
  return ApiGlobalUniqueId::fromBytes(b);
}

// Turns a failed lookup into null, so that one comparison checks both that an entry exists and
// which node it names.
DbNode* mapped(DbGlobalUniqueIdToNodeMap const& map, ApiGlobalUniqueId const& id) {
  DbNode* n = nullptr;
  return map.getDbNodeById(id, n) ? n : nullptr;
}

// Opens a document for each test and holds it through ref_, which keeps the database usable until
// TearDown.
class NodeHostCallsTest : public DbManagerTest {
 protected:
  void SetUp() override {
    DbManagerTest::SetUp();
    ref_ = open(dbTestDoc("host-calls"));
  }
  void TearDown() override {
    // The reference goes before the base fixture is torn down, the reverse of the order in SetUp.
    ref_.reset();
    DbManagerTest::TearDown();
  }
  DbDatabase& db() { return ref_->database(); }
  // The header is public only through a const domain.
  static DbDomainHeader const& header(DbDomain const& d) { return d.header(); }

  std::unique_ptr<DbDatabaseRef> ref_;
};

// Covers the checked setter: it succeeds once per node, and the entry goes to the map of the
// domain that holds the node, not to that of the database above it.
TEST_F(NodeHostCallsTest, GlobalUniqueIdIsGivenOnceAndEntersTheMapOfTheNodesDomain) {
  DbTestProbeNode* top = addProbe(db());
  DbInstanceMgr* im = addInstanceMgr(db());
  DbTestProbeNode* below = addProbe(*im);

  EXPECT_TRUE(top->assignGlobalUniqueId(guid(1)));
  EXPECT_TRUE(below->assignGlobalUniqueId(guid(2)));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(1)), top);
  EXPECT_EQ(mapped(im->globalUniqueIdMap(), guid(2)), below);
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(2)), nullptr);

  // Refused, nothing changed: a second identifier, the null one, one another node holds.
  EXPECT_FALSE(top->assignGlobalUniqueId(guid(3)));
  // A refused second identifier leaves the first in place and puts no entry for guid(3) into the
  // map.
  EXPECT_EQ(top->globalUniqueId(), guid(1));
  EXPECT_FALSE(db().globalUniqueIdMap().doesIdExist(guid(3)));
  DbTestProbeNode* other = addProbe(db());
  EXPECT_FALSE(other->assignGlobalUniqueId(ApiGlobalUniqueId()));
  EXPECT_FALSE(other->assignGlobalUniqueId(guid(1)));
  EXPECT_TRUE(other->globalUniqueId().isNull());
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(1)), top);

  // A node no domain holds has no map to enter.
  std::unique_ptr<DbNode> loose(DbNodeFactory::the().create(DbTestProbeNode::kType));
  ASSERT_NE(loose, nullptr);
  EXPECT_FALSE(loose->assignGlobalUniqueId(guid(4)));
}

// A removed node accepts an identifier, but the map lists live nodes only, so the entry appears
// when the domain takes the node back.
TEST_F(NodeHostCallsTest, RemovedNodeEntersItsMapOnlyWhenRestored) {
  DbTestProbeNode* p = addProbe(db());
  ASSERT_TRUE(db().removeNode(p));
  EXPECT_TRUE(p->assignGlobalUniqueId(guid(5)));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(5)), nullptr);
  ASSERT_TRUE(db().restoreRemovedNode(p));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(5)), p);
}

// The setter for identifiers the caller vouches for enters them as a load does: without a
// look at the map, the first holder keeping the entry.
TEST_F(NodeHostCallsTest, NewGlobalUniqueIdIsGivenWithoutALookAndTheFirstHolderStays) {
  DbTestProbeNode* top = addProbe(db());
  DbInstanceMgr* im = addInstanceMgr(db());
  DbTestProbeNode* below = addProbe(*im);
  EXPECT_TRUE(top->assignNewGlobalUniqueId(guid(11)));
  EXPECT_TRUE(below->assignNewGlobalUniqueId(guid(12)));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(11)), top);
  EXPECT_EQ(mapped(im->globalUniqueIdMap(), guid(12)), below);

  // Leaving out the map lookup does not lift the other conditions: a node that has an identifier
  // and the null identifier are still refused.
  EXPECT_FALSE(top->assignNewGlobalUniqueId(guid(13)));
  EXPECT_FALSE(addProbe(db())->assignNewGlobalUniqueId(ApiGlobalUniqueId()));
  DbTestProbeNode* twin = addProbe(db());
  EXPECT_TRUE(twin->assignNewGlobalUniqueId(guid(11)));  // not looked at: taken as new
  EXPECT_EQ(twin->globalUniqueId(), guid(11));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(11)), top);
  ASSERT_TRUE(db().destroyNode(twin));  // and the twin takes nothing of the first along
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(11)), top);

  // Removal works as with the checked setter: the identifier is stored at once and mapped on
  // restoring.
  DbTestProbeNode* parked = addProbe(db());
  ASSERT_TRUE(db().removeNode(parked));
  EXPECT_TRUE(parked->assignNewGlobalUniqueId(guid(14)));
  EXPECT_FALSE(db().globalUniqueIdMap().doesIdExist(guid(14)));
  ASSERT_TRUE(db().restoreRemovedNode(parked));
  EXPECT_EQ(mapped(db().globalUniqueIdMap(), guid(14)), parked);

  std::unique_ptr<DbNode> loose(DbNodeFactory::the().create(DbTestProbeNode::kType));
  ASSERT_NE(loose, nullptr);
  EXPECT_FALSE(loose->assignNewGlobalUniqueId(guid(15)));
}

// Relative string identifiers are unique within one instance manager: twin cannot take the one
// below holds, while top, outside that manager, can use the same text.
TEST_F(NodeHostCallsTest, RelStringIdEntersOnlyAnInstanceManagersMap) {
  DbInstanceMgr* im = addInstanceMgr(db());
  DbTestProbeNode* below = addProbe(*im);
  DbTestProbeNode* twin = addProbe(*im);
  DbTestProbeNode* top = addProbe(db());

  EXPECT_TRUE(below->assignRelStringId("tcp"));
  DbNode* found = nullptr;
  ASSERT_TRUE(im->relStringIdMap().getDbNodeById("tcp", found));
  EXPECT_EQ(found, below);
  EXPECT_FALSE(below->assignRelStringId("other"));
  EXPECT_FALSE(twin->assignRelStringId("tcp"));
  EXPECT_FALSE(twin->assignRelStringId(""));
  // Neither refusal, for the duplicate or for the empty string, leaves anything on the node.
  EXPECT_TRUE(twin->relStringId().isNull());
  // A node of the database keeps its identifier (and stores it) but has no map to enter.
  EXPECT_TRUE(top->assignRelStringId("tcp"));
  EXPECT_EQ(top->relStringId(), "tcp");
}

// The two probes take proto keys 1 and 2. A generator at 1 would hand out 2 again and is refused,
// leaving the maximum at 2; one at 40 is accepted, and the next node gets 41.
TEST_F(NodeHostCallsTest, KeyGeneratorIsRestoredOnlyAboveEveryKeyInUse) {
  addProbe(db());
  DbTestProbeNode* second = addProbe(db());
  ASSERT_TRUE(db().removeNode(second));  // removed nodes keep their keys too
  DbKeyGenerator generator;
  generator.setMaxKey(ApiProtoKey(1));
  EXPECT_FALSE(db().restoreKeyGenerator(generator));
  EXPECT_EQ(header(db()).keyGenerator().maxKey(), ApiProtoKey(2));
  generator.setMaxKey(ApiProtoKey(40));
  EXPECT_TRUE(db().restoreKeyGenerator(generator));
  EXPECT_EQ(addProbe(db())->protoKey(), ApiProtoKey(41));
}

// The stored flag can be set by hand to a valid value or recomputed from the nodes the domain
// holds; the test does both in turn.
TEST_F(NodeHostCallsTest, ContainsInstanceManagersIsRestoredAndBroughtUpToDate) {
  using H = DbDomainHeader;
  for (int v : {0, 1, 2}) {
    EXPECT_TRUE(db().restoreContainsInstanceMgrs(static_cast<H::DoesContainInstanceManagersEnum>(v)));
    EXPECT_EQ(header(db()).doesContainInstanceMgrs(), v);
  }
  // The loop above ended with 2, which is containsInstanceManagers, so that value must still be
  // there after each refusal.
  for (int v : {-1, 3}) {
    EXPECT_FALSE(db().restoreContainsInstanceMgrs(static_cast<H::DoesContainInstanceManagersEnum>(v)));
    EXPECT_EQ(header(db()).doesContainInstanceMgrs(), H::containsInstanceManagers);
  }

  // Refreshing is possible through a const domain, although it changes what the header reports.
  DbDatabase const& view = db();
  view.refreshContainsInstanceMgrs();
  // The flag still said containsInstanceManagers from the loops above. The database holds no
  // instance manager, so the refresh corrects it.
  EXPECT_EQ(header(db()).doesContainInstanceMgrs(), H::containsNoInstanceManagers);
  addProbe(db());
  DbInstanceMgr* im = addInstanceMgr(db());
  view.refreshContainsInstanceMgrs();
  EXPECT_EQ(header(db()).doesContainInstanceMgrs(), H::containsInstanceManagers);
  // A removed instance manager no longer counts, even though it could be restored.
  ASSERT_TRUE(db().removeNode(im));
  view.refreshContainsInstanceMgrs();
  EXPECT_EQ(header(db()).doesContainInstanceMgrs(), H::containsNoInstanceManagers);
}

// Writes a header with three recognisable parts (carried bytes, key maximum and flag) and reads it
// into a second database, first refused because a node is there, then accepted after a reset.
TEST_F(NodeHostCallsTest, HeaderIsRestoredIntoAnEmptyDomainOnly) {
  std::streambuf* note = db().carriedBufferForWriting();
  note->sputn("note", 4);
  DbKeyGenerator generator;
  generator.setMaxKey(ApiProtoKey(9));
  ASSERT_TRUE(db().restoreKeyGenerator(generator));
  // This database has no instance manager, so finding the flag in the target later shows that it
  // came from the stream and not from a recount.
  db().restoreContainsInstanceMgrs(DbDomainHeader::containsInstanceManagers);
  IdxBuf buf(64);
  {
    // The writer is closed and leaves its scope before the buffer is turned round for reading.
    IdxOFile out(&buf, IdxFile::portableBinary, "header");
    out << header(db());
    ASSERT_TRUE(out.close());
  }
  std::unique_ptr<DbDatabaseRef> other = open(dbTestDoc("restored"));
  DbDatabase& target = other->database();
  // One probe is enough to make the target non-empty, and it sets the key maximum to 1, the value
  // that must survive the refused restore.
  addProbe(target);
  {
    buf.resetAsInputStreamBuf();
    IdxIFile in(&buf, "header");
    EXPECT_FALSE(target.restoreHeader(in));
    EXPECT_EQ(header(target).keyGenerator().maxKey(), ApiProtoKey(1));
  }
  target.reset();
  // Rewound again so that the second reader starts at the first byte, however much the refused
  // attempt consumed.
  buf.resetAsInputStreamBuf();
  IdxIFile in(&buf, "header");
  ASSERT_TRUE(target.restoreHeader(in));
  EXPECT_EQ(header(target).keyGenerator().maxKey(), ApiProtoKey(9));
  EXPECT_EQ(header(target).doesContainInstanceMgrs(), DbDomainHeader::containsInstanceManagers);
  // Five zeroed bytes for four characters, so the text is terminated when it is made into a
  // string.
  char read[5] = {};
  EXPECT_EQ(target.carriedBufferForReading()->sgetn(read, 4), 4);
  EXPECT_EQ(std::string(read), "note");
}

// ------------------------------------------------------------------ refused registrations

class TakenTypeNode : public DbTestProbeNode {};

// Constructing an RTObjAllocator registers its class. Repeating the same class under its type is
// silent, while another class under that type or a negative type each gives one report.
TEST(NodeRegistrationTest, ClassRegisteredUnderATakenOrInvalidTypeIsReported) {
  dbRegisterTestNodes();
  // The capture has to exist before the allocators below are constructed, as their constructors
  // are what report.
  ApiErrCapture errors;
  RTObjAllocator<DbNode, DbTestProbeNode> again(DbTestProbeNode::kType);
  EXPECT_EQ(errors.count(), 0u) << "the same class again changes nothing";

  RTObjAllocator<DbNode, TakenTypeNode> taken(DbTestProbeNode::kType);
  RTObjAllocator<DbNode, TakenTypeNode> invalid(-3);
  ASSERT_EQ(errors.count(), 2u);
  ApiErrReport const first = errors.reports()[0];
  EXPECT_EQ(first.code, "DB_CLASS_NOT_REGISTERED");
  EXPECT_NE(first.message.find("TakenTypeNode was not registered under node type 6, which "
                               "DbTestProbeNode holds"),
            std::string::npos)
      << first.message;
  EXPECT_NE(errors.reports()[1].message.find("-3, which is not a valid identifier"),
            std::string::npos);
  // The refused class must not have displaced the first one: the factory still makes no
  // TakenTypeNode for this type.
  std::unique_ptr<DbNode> made(DbNodeFactory::the().create(DbTestProbeNode::kType));
  EXPECT_EQ(dynamic_cast<TakenTypeNode*>(made.get()), nullptr);
}

}  // namespace
