// A database with nested instance managers, identifiers, header buffers and a key generator
// that is ahead of its live nodes is written through the host's actions and read back into a
// fresh database, node by node; broken files fail cleanly and leave the database usable.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabase.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbForeign.h"
#include "support/db_fixture.h"
#include "support/foreign_model.h"
#include "support/iocmd_roundtrip.h"
#include "support/node_classes.h"
#include "support/scratch_dir.h"
#include "support/node_peer.h"

namespace {

std::string bufferBytes(DbDomain const& d) {
  IdxBuf* buf = dynamic_cast<IdxBuf*>(iort::mutableHeader(d).getIStreamBuf());
  return buf ? buf->str() : std::string("<no buffer>");
}

// The public, const view of a domain's header (the non-const one is for the domain's family).
DbDomainHeader const& headerOf(DbDomain const& d) { return d.header(); }

void putBufferBytes(DbDomain& d, std::string const& bytes) {
  std::basic_streambuf<char>* sb = iort::mutableHeader(d).getOStreamBuf();
  sb->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class RoundTripTest : public DbManagerTest {
 protected:
  void SetUp() override {
    DbManagerTest::SetUp();
    dbRegisterNodeTestClasses();
    foreignRegisterClasses();
  }
  void TearDown() override {
    source_.reset();
    copy_.reset();
    DbManagerTest::TearDown();
  }

  DbDatabase& source() { return source_->database(); }
  DbDatabase& copy() { return copy_->database(); }

  // An object (type 4) with the given identifiers (empty / false: none).
  DbNode* AddObj(DbDomain& d, bool withId, std::string const& relId,
                 ApiProtoKey wanted = ApiProtoKey::nullKey) {
    DbNode* n = d.createWithProtoKey(DbTestObjNode::kType, wanted);
    EXPECT_NE(n, nullptr);
    if (n) GiveIds(*n, withId, relId);
    return n;
  }
  DbInstanceMgr* AddInstanceMgr(DbDomain& d, bool withId, std::string const& relId) {
    DbInstanceMgr* im = addInstanceMgr(d);
    if (im) GiveIds(*im, withId, relId);
    return im;
  }
  void GiveIds(DbNode& n, bool withId, std::string const& relId) {
    if (withId) {
      ApiGlobalUniqueId id = ApiGlobalUniqueId::generate();
      DbNodeTestPeer::giveGlobalUniqueId(n, id);
      ids_.push_back(id);
    }
    if (!relId.empty()) DbNodeTestPeer::giveRelStringId(n, relId);
  }
  void Seal(DbDomain& d, std::string const& bytes) {
    putBufferBytes(d, bytes);
    DbNodeTestPeer::refreshDoesContainInstMgrs(iort::mutableHeader(d));
  }

  // db: ids, live keys 1, 2, 3 (an instance manager), 1000; key 4 removed, 1001 destroyed,
  // so the generator (1001) is ahead of every live key. Instance manager 3 holds (3,1),
  // (3,2) and the instance manager (3,3), which holds (3,3,1), (3,3,2) and the foreign node
  // (3,3,3).
  void Build() {
    source_ = open(dbTestDoc("source"));
    DbDatabase& db = source();
    GiveIds(db, true, "the-db");
    AddObj(db, true, "a");
    AddObj(db, false, "");
    DbInstanceMgr* im = AddInstanceMgr(db, true, "im3");
    ASSERT_NE(im, nullptr);
    AddObj(*im, true, "x");
    AddObj(*im, false, "y");
    DbInstanceMgr* inner = AddInstanceMgr(*im, true, "");
    ASSERT_NE(inner, nullptr);
    AddObj(*inner, true, "deep");
    AddObj(*inner, false, "");
    // A foreign node standing for an object: read back as the object.
    DbForeignCreator foreign(DbTestObjNode::kType, *inner);
    DbNode* stand = foreign.execute(foreignKeyBelow(*inner, 3));
    ASSERT_NE(stand, nullptr);
    GiveIds(*stand, true, "stand-in");
    DbNode* removed = AddObj(db, true, "gone");
    ASSERT_TRUE(db.removeNode(removed));
    AddObj(db, true, "", ApiProtoKey(1000));
    ASSERT_TRUE(db.destroyNode(AddObj(db, false, "")));
    Seal(*inner, "");
    Seal(*im, std::string("im\0bytes", 8));
    Seal(db, "database buffer");
    ASSERT_EQ(headerOf(db).keyGenerator().maxKey(), ApiProtoKey(1001));
  }

  std::string Save(IoRtFaults const& faults = IoRtFaults()) {
    IdxBuf buf(64);
    IdxOFile file(&buf, IdxFile::portableBinary, "roundtrip");
    std::string error;
    EXPECT_TRUE(ioRtWriteDatabase(source(), file, faults, &error)) << error;
    EXPECT_TRUE(file.close()) << file.errorMessage();
    return buf.str();
  }

  bool Load(std::string const& bytes, std::string* error = nullptr) {
    if (!copy_) copy_ = open(dbTestDoc("copy"));
    IdxBuf buf(64);
    buf.assign(bytes);
    IdxIFile file(&buf, "roundtrip");
    return ioRtReadDatabase(copy(), file, error);
  }

  // The node `n` of the copy is where its identifiers say: its global unique id in its
  // instance manager's map (or the database's), its relative string id in its instance
  // manager's map.
  void ExpectIndexed(DbNode& n) {
    DbDomain* d = n.domain();
    DbInstanceMgr* im = d && d->type() == DbNode::instanceManager ? static_cast<DbInstanceMgr*>(d)
                                                                  : nullptr;
    if (!n.globalUniqueId().isNull()) {
      DbNode* found = nullptr;
      auto const& map = im ? im->globalUniqueIdMap() : n.database()->globalUniqueIdMap();
      EXPECT_TRUE(map.getDbNodeById(n.globalUniqueId(), found));
      EXPECT_EQ(found, &n);
    }
    if (im && !n.relStringId().isNull()) {
      DbNode* found = nullptr;
      EXPECT_TRUE(im->relStringIdMap().getDbNodeById(n.relStringId(), found));
      EXPECT_EQ(found, &n);
    }
  }

  void ExpectSameNode(DbNode& a, DbNode& b) {
    EXPECT_EQ(a.writeType(), b.type());
    EXPECT_EQ(a.key(), b.key());
    EXPECT_EQ(a.globalUniqueId(), b.globalUniqueId());
    EXPECT_EQ(a.relStringId(), b.relStringId());
    ExpectIndexed(b);
  }

  void ExpectSameDomain(DbDomain& a, DbDomain& b) {
    SCOPED_TRACE(::testing::Message() << "domain " << a.key());
    EXPECT_EQ(a.numOfNodes(), b.numOfNodes());
    EXPECT_EQ(headerOf(a).keyGenerator().maxKey(), headerOf(b).keyGenerator().maxKey());
    EXPECT_EQ(headerOf(a).doesContainInstanceMgrs(), headerOf(b).doesContainInstanceMgrs());
    EXPECT_EQ(bufferBytes(a), bufferBytes(b));
    EXPECT_EQ(headerOf(b).removedNodeContainer().numberOfNodes(), 0u);
    if (a.type() == DbNode::instanceManager) {
      auto& ia = static_cast<DbInstanceMgr&>(a);
      auto& ib = static_cast<DbInstanceMgr&>(b);
      EXPECT_EQ(ia.globalUniqueIdMap().entries(), ib.globalUniqueIdMap().entries());
      EXPECT_EQ(ia.relStringIdMap().entries(), ib.relStringIdMap().entries());
    }
    std::unique_ptr<DbIterator> it(a.createIterator(nullptr));
    while (it->next()) {
      DbNode* na = it->curr();
      DbNode* nb = b.domainKeyToNode(ApiKey(na->protoKey()));
      ASSERT_NE(nb, nullptr) << na->key();
      ExpectSameNode(*na, *nb);
      if (na->isDomain()) ExpectSameDomain(dynamic_cast<DbDomain&>(*na), dynamic_cast<DbDomain&>(*nb));
    }
  }

  void ExpectSameDatabase() {
    ExpectSameNode(source(), copy());
    EXPECT_EQ(source().globalUniqueIdMap().entries(), copy().globalUniqueIdMap().entries());
    ExpectSameDomain(source(), copy());
  }

  // No node of the copy but the database itself is left in its maps.
  void ExpectEmptyCopy() {
    EXPECT_EQ(copy().numOfNodes(), 0u);
    EXPECT_EQ(headerOf(copy()).removedNodeContainer().numberOfNodes(), 0u);
    for (ApiGlobalUniqueId const& id : ids_) {
      DbNode* found = nullptr;
      if (copy().globalUniqueIdMap().getDbNodeById(id, found)) {
        EXPECT_EQ(found, &copy());
      }
    }
  }

  IoRtActionManager actions_;
  std::unique_ptr<DbDatabaseRef> source_;
  std::unique_ptr<DbDatabaseRef> copy_;
  std::vector<ApiGlobalUniqueId> ids_;
};

TEST_F(RoundTripTest, ReadsBackEveryNodeIdentifierAndHeaderThroughABuffer) {
  Build();
  std::string error;
  ASSERT_TRUE(Load(Save(), &error)) << error;
  ExpectSameDatabase();
  // A node created after the read continues the stored count, not the highest live key.
  DbNode* next = copy().create(DbTestObjNode::kType);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->protoKey(), ApiProtoKey(1002));
}

TEST_F(RoundTripTest, ReadsBackThroughAFile) {
  Build();
  TestScratchDir scratch("roundtrip");
  const std::string path = scratch / "roundtrip.idx";
  {
    IdxOFile out(path);
    ASSERT_TRUE(out.good()) << out.errorMessage();
    std::string error;
    ASSERT_TRUE(ioRtWriteDatabase(source(), out, IoRtFaults(), &error)) << error;
    ASSERT_TRUE(out.close()) << out.errorMessage();
  }
  copy_ = open(dbTestDoc("copy"));
  IdxIFile in(path);
  std::string error;
  ASSERT_TRUE(ioRtReadDatabase(copy(), in, &error)) << error;
  ExpectSameDatabase();
}

TEST_F(RoundTripTest, WritesTheSameBytesAgainAfterAReadBack) {
  Build();
  const std::string first = Save();
  ASSERT_TRUE(Load(first));
  IdxBuf buf(64);
  IdxOFile file(&buf, IdxFile::portableBinary, "again");
  ASSERT_TRUE(ioRtWriteDatabase(copy(), file));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(buf.str(), first);
}

// One row per way a file can be broken: in its container (caught when the file is opened) or
// in its content (caught in the middle of the read, after nodes and identifiers were made).
struct BrokenCase {
  const char* name;
  IoRtFaults faults;
  int cutBytes;   // bytes cut from the end of the file
  int flipByte;   // offset of a byte that is changed, or -1
};

void PrintTo(BrokenCase const& c, std::ostream* os) { *os << c.name; }

class RoundTripBrokenTest : public RoundTripTest,
                            public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(RoundTripBrokenTest, FailsCleanlyAndLeavesTheDatabaseUsable) {
  BrokenCase const& c = GetParam();
  Build();
  const std::string good = Save();
  std::string bad = Save(c.faults);
  if (c.cutBytes > 0) bad.resize(bad.size() - static_cast<std::size_t>(c.cutBytes));
  if (c.flipByte >= 0) bad[static_cast<std::size_t>(c.flipByte)] ^= 0x40;

  ApiErrCapture capture;
  std::string error;
  EXPECT_FALSE(Load(bad, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_GE(capture.count(), 1u);
  ExpectEmptyCopy();

  // The same database reads a good file afterwards.
  ASSERT_TRUE(Load(good, &error)) << error;
  ExpectSameDatabase();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTripBrokenTest,
    ::testing::Values(
        BrokenCase{"Truncated", IoRtFaults(), 7, -1},
        BrokenCase{"ByteChanged", IoRtFaults(), 0, 60},
        // Node numbers in write order: 0 key 1, 1 key 2, 2 the instance manager 3, 3 (3,1),
        // 4 (3,2), 5 (3,3), 6 (3,3,1), 7 (3,3,2), 8 (3,3,3), 9 key 1000.
        BrokenCase{"DatabaseAnnouncesAChildTooMany", IoRtFaults{-1, -1, 0}, 0, -1},
        BrokenCase{"InnerDomainAnnouncesAChildTooMany", IoRtFaults{-1, -1, 2}, 0, -1},
        BrokenCase{"UnknownNodeType", IoRtFaults{9, -1, -1}, 0, -1},
        BrokenCase{"KeyRepeatedInADomain", IoRtFaults{-1, 7, -1}, 0, -1}),
    [](::testing::TestParamInfo<BrokenCase> const& info) { return info.param.name; });

}  // namespace
