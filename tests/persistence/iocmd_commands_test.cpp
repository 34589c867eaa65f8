// The derived I/O commands: where nodes and headers install them, when each writes, what it
// reads back into nodes, headers and identity maps, and DbNode::writeTypeAndKey.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabase.h"
#include "DbIOCommands.h"
#include "DbInstanceMgr.h"
#include "DbForeign.h"
#include "support/db_fixture.h"
#include "support/idx_lambda.h"
#include "support/foreign_model.h"
#include "support/node_classes.h"
#include "support/node_peer.h"

namespace {

using Commands = RWTValVector<RTAutoPtr<IdxIOCommand>>;

// A command that only marks where it sits; counts its deletions.
class MarkerCommand : public IdxIOCommand {
 public:
  // The counter belongs to the test and must outlive the command, because the destructor writes to
  // it.
  explicit MarkerCommand(int* deleted) : deleted_(deleted) {}
  ~MarkerCommand() override { ++*deleted_; }
  bool readData(IdxObject&, unsigned, IdxIFile&) override { return true; }
  bool writeData(IdxObject const&, unsigned, IdxOFile&) override { return true; }

 private:
  int* deleted_;
};

// The writer of one test write: its context object is the database being written.
class ContextWriter : public DbNodeBaseIdxWriter {
 public:
  // The context may be null, which stands for a write without any database.
  explicit ContextWriter(IdxObject const* context) : context_(context) {}
  bool writeObject(IdxOFile& file, IdxObject const& object) override {
    file << object;
    return file.good();
  }
  IdxObject const* contextObject() const override { return context_; }

 private:
  IdxObject const* context_;
};

// Reads an object frame and records at which positions derived-command data were stored.
class PositionProbe : public IdxObject {
 public:
  std::set<unsigned> positions;

 protected:
  // Covers positions 0 to 7 only; a datum stored at 8 or above would go unnoticed. The recorders
  // refer back to this probe, so it has to live as long as they do.
  void getDerivedCommands(Commands& commands) override {
    commands.resize(8);
    for (unsigned i = 0; i < 8; ++i) commands(i).reset(new Recorder(*this));
  }

 private:
  struct Recorder : IdxIOCommand {
    explicit Recorder(PositionProbe& p) : probe(p) {}
    // Notes the position and leaves the datum unread. Returning true lets the read of the object
    // go on to the next position.
    bool readData(IdxObject&, unsigned position, IdxIFile&) override {
      probe.positions.insert(position);
      return true;
    }
    bool writeData(IdxObject const&, unsigned, IdxOFile&) override { return true; }
    PositionProbe& probe;
  };
};

// An object that stores one hand-made datum at a chosen derived-command position, to be read
// into a real node or header. A header's own data (its key generator) can be put in front.
class DatumObject : public IdxObject {
 public:
  DatumObject(unsigned position, std::function<void(IdxOFile&)> datum, bool asHeader = false)
      : position_(position), datum_(std::move(datum)), asHeader_(asHeader) {}

  IdxOFile& writeIdx(IdxOFile& file) const override {
    if (asHeader_) file << DbKeyGenerator();
    return file;
  }

 protected:
  // Only the last place gets a command. For position 2 the vector has length 3 with places 0 and 1
  // empty, so nothing is stored for those.
  void getDerivedCommands(Commands& commands) override {
    commands.resize(position_ + 1);
    commands(position_).reset(new Writer(datum_));
  }

 private:
  struct Writer : IdxIOCommand {
    explicit Writer(std::function<void(IdxOFile&)> const& d) : datum(d) {}
    // This object is only written. Its data are read back by the commands of a real node or
    // header.
    bool readData(IdxObject&, unsigned, IdxIFile&) override { return false; }
    bool writeData(IdxObject const&, unsigned, IdxOFile& file) override {
      datum(file);
      return file.good();
    }
    // Refers to the function held by the DatumObject, so the object must stay alive while its
    // commands are in use. The temporaries in the tests last until the end of the << expression.
    std::function<void(IdxOFile&)> const& datum;
  };
  unsigned position_;
  std::function<void(IdxOFile&)> datum_;
  bool asHeader_;
};

// The bytes of a closed indexed file that `body` wrote, with `context` as the writer's
// database.
std::string Write(std::function<void(IdxOFile&)> const& body, IdxObject const* context = nullptr) {
  ContextWriter writer(context);
  std::string error;
  std::string bytes = testWriteIdxFile(
      [&](IdxOFile& file) {
        // The writer is attached only while the body runs. The commands ask it for the context
        // object to decide whether a node is being written into its own database.
        file.setWriter(&writer);
        body(file);
        file.setWriter(nullptr);
      },
      &error);
  // A write error is reported as a test failure, but the bytes are returned all the same, so the
  // caller carries on with whatever was written.
  EXPECT_TRUE(error.empty()) << error;
  return bytes;
}

// Reads `bytes` through `body`; returns the file's good() afterwards. The report of a failed
// read is kept off the test's output.
bool Read(std::string const& bytes, std::function<void(IdxIFile&)> const& body) {
  ApiErrCapture quiet;
  return testReadIdxFile(bytes, body);
}

std::set<unsigned> StoredPositions(std::string const& bytes) {
  PositionProbe probe;
  // Expects exactly one object at the start of the bytes; its positions come back as a set, empty
  // when no derived command stored anything.
  EXPECT_TRUE(Read(bytes, [&](IdxIFile& f) { f >> probe; }));
  return probe.positions;
}

// ---- Installation ----

struct InstallCase {
  std::size_t initialLength;
  std::size_t nodeLength;    // after DbNode::getDerivedCommands
};

class InstallTest : public ::testing::TestWithParam<InstallCase> {
 protected:
  void SetUp() override { dbRegisterNodeTestClasses(); }

  // A vector of the case's length with a marker at every position.
  Commands Markers() {
    Commands c(GetParam().initialLength);
    for (std::size_t i = 0; i < c.length(); ++i) {
      // The vector owns the marker. markers_ keeps the bare address for comparison only and must
      // not be followed once the command has been replaced.
      markers_.push_back(new MarkerCommand(&deleted_));
      c(i).reset(markers_.back());
    }
    return c;
  }
  int deleted_ = 0;
  std::vector<IdxIOCommand*> markers_;
};

TEST_P(InstallTest, NodeFillsPositionsOneAndTwoAndKeepsTheRest) {
  DbTestObjNode node;
  Commands c = Markers();
  node.collectDerivedCommands(c);
  // The vector grows to 3 when it is shorter and is not cut when it is longer: 0 and 2 become 3,
  // while 5 stays 5.
  ASSERT_EQ(c.length(), GetParam().nodeLength);
  EXPECT_NE(dynamic_cast<DbNodeGlobalUniqueIdIOCommand*>(c(1).get()), nullptr);
  EXPECT_NE(dynamic_cast<DbNodeRelStringIdIOCommand*>(c(2).get()), nullptr);
  int replaced = 0;
  for (std::size_t i = 0; i < c.length(); ++i) {
    if (i == 1 || i == 2) {
      // A marker counts as replaced only if the vector reached that far. With initial length 2
      // only position 1 had one, so one deletion is expected; with 5 both did, so two are.
      if (i < markers_.size()) ++replaced;
    } else if (i < markers_.size()) {
      EXPECT_EQ(c(i).get(), markers_[i]) << "position " << i << " kept";
    } else {
      // Places that came into being through the resize and were not filled stay empty, such as
      // position 0 when the vector started out empty.
      EXPECT_EQ(c(i).get(), nullptr) << "position " << i;
    }
  }
  EXPECT_EQ(deleted_, replaced) << "the commands that were replaced are deleted";
}

TEST_P(InstallTest, HeaderCutsToTwoAndFillsPositionOne) {
  DbDomainHeader header;
  Commands c = Markers();
  header.collectDerivedCommands(c);
  ASSERT_EQ(c.length(), 2u);
  EXPECT_EQ(c(0).get(), markers_.empty() ? nullptr : markers_[0]);
  EXPECT_NE(dynamic_cast<DbContainsInstMgrsIOCommand*>(c(1).get()), nullptr);
  // Everything but position 0 goes: one marker is replaced and the rest are cut off. Five markers
  // give 4 deletions, two give 1, and an empty vector gives none.
  const int expectedDeleted = markers_.size() > 1 ? static_cast<int>(markers_.size()) - 1 : 0;
  EXPECT_EQ(deleted_, expectedDeleted);
}

INSTANTIATE_TEST_SUITE_P(Lengths, InstallTest,
                         ::testing::Values(InstallCase{0, 3}, InstallCase{2, 3}, InstallCase{3, 3},
                                           InstallCase{5, 5}));

// A node class with a second IdxObject base, in either order: a command handed either base finds
// the node, whichever object of whichever class it served before.
struct ExtraBase : IdxObject {
  // Gives the base some size, so that the DbNode part and the ExtraBase part lie well apart inside
  // the object.
  long long filler[4] = {1, 2, 3, 4};
};
// Here the node part does not come first, so its address differs from that of the ExtraBase part.
// NodeFirst turns the order round.
struct ExtraFirst : ExtraBase, DbTestObjNode {};
struct NodeFirst : DbTestObjNode, ExtraBase {};

TEST(NonNodeObjectTest, CommandsFindTheNodeBehindEitherBaseOfAClassWithTwo) {
  ExtraFirst a;
  NodeFirst b;
  DbTestObjNode plain;
  for (DbNode* n : {static_cast<DbNode*>(&a), static_cast<DbNode*>(&b)})
    DbNodeTestPeer::giveRelStringId(*n, RWClassicCString("named"));
  ContextWriter writer(nullptr);
  // One command serves all the objects below. If it kept an offset found for an earlier object, it
  // would look for the node in the wrong place in a later one.
  DbNodeRelStringIdIOCommand named;
  IdxObject const* const objects[] = {
      &plain,
      static_cast<DbNode const*>(&a), static_cast<ExtraBase const*>(&a),
      static_cast<DbNode const*>(&a), static_cast<ExtraBase const*>(&b),
      static_cast<DbNode const*>(&b), static_cast<ExtraBase const*>(&b),
      &plain, static_cast<ExtraBase const*>(&a)};
  for (IdxObject const* o : objects) {
    // Both two-base objects carry a relative string id and plain does not, so the answer depends
    // only on finding the right node behind the pointer.
    EXPECT_EQ(named.willWrite(*o, writer), o != &plain) << "object at " << o;
  }
  // The extra base on its own has no node behind it, and the command has to notice that instead of
  // applying an offset that fitted another object.
  ExtraBase lone;
  EXPECT_FALSE(named.willWrite(lone, writer));
}

TEST(NonNodeObjectTest, CommandsServeOnlyTheirOwnKindOfObject) {
  IdxObject plain;
  DbTestObjNode node;  // a node is no domain header
  ContextWriter writer(nullptr);
  EXPECT_FALSE(DbNodeGlobalUniqueIdIOCommand().willWrite(plain, writer));
  EXPECT_FALSE(DbNodeRelStringIdIOCommand().willWrite(plain, writer));
  // Handed an object of the wrong kind, a command reports false. The number written afterwards
  // shows that the file can still be used.
  Write([&](IdxOFile& f) {
    EXPECT_FALSE(DbNodeGlobalUniqueIdIOCommand().writeData(plain, 1, f));
    EXPECT_FALSE(DbNodeRelStringIdIOCommand().writeData(plain, 2, f));
    EXPECT_FALSE(DbContainsInstMgrsIOCommand().writeData(node, 1, f));
    f << 7;
  });
  const std::string bytes = Write([](IdxOFile& f) { f << 7; });
  EXPECT_TRUE(Read(bytes, [&](IdxIFile& f) {
    EXPECT_FALSE(DbNodeGlobalUniqueIdIOCommand().readData(plain, 1, f));
    EXPECT_FALSE(DbNodeRelStringIdIOCommand().readData(plain, 2, f));
    EXPECT_FALSE(DbContainsInstMgrsIOCommand().readData(node, 1, f));
    int v = 0;
    f >> v;
    // The refused reads must leave the file position alone. Had one of them taken an item, the 7
    // would be gone.
    EXPECT_EQ(v, 7) << "nothing was consumed";
  }));
}

// ---- Nodes in databases and instance managers ----

// Two databases of the same shape: each holds an instance manager (key 1); nodes are written
// from the first and read into the second.
class NodeCommandsTest : public DbManagerTest {
 protected:
  // The base fixture comes first, and the node classes are registered before any database is
  // opened or any test creates a node of their type.
  void SetUp() override {
    DbManagerTest::SetUp();
    dbRegisterNodeTestClasses();
    from_ = open(dbTestDoc("from"));
    into_ = open(dbTestDoc("into"));
    fromIm_ = addInstanceMgr(from_->database());
    intoIm_ = addInstanceMgr(into_->database());
  }
  // Both databases are closed before the base fixture is torn down. The instance manager pointers
  // belong to them and are not to be used after this.
  void TearDown() override {
    from_.reset();
    into_.reset();
    DbManagerTest::TearDown();
  }

  DbDatabase& from() { return from_->database(); }
  DbDatabase& into() { return into_->database(); }
  DbDomain& FromDomain(bool inInstanceMgr) {
    // The cast gives both branches the common type DbDomain; an instance manager and a database
    // have no other type in common that the conditional could pick.
    return inInstanceMgr ? static_cast<DbDomain&>(*fromIm_) : from();
  }
  DbDomain& IntoDomain(bool inInstanceMgr) {
    return inInstanceMgr ? static_cast<DbDomain&>(*intoIm_) : into();
  }
  DbNode* Add(DbDomain& d) { return d.create(DbTestObjNode::kType); }

  std::unique_ptr<DbDatabaseRef> from_;
  std::unique_ptr<DbDatabaseRef> into_;
  DbInstanceMgr* fromIm_ = nullptr;
  DbInstanceMgr* intoIm_ = nullptr;
};

struct WillWriteCase {
  const char* name;
  bool withId;
  bool withRelId;
  int context;  // 0: the node's own database, 1: another database, 2: none
  // The positions expected in the file: 1 for the global unique id, 2 for the relative string id.
  std::set<unsigned> stored;
};

class WillWriteTest : public NodeCommandsTest,
                      public ::testing::WithParamInterface<WillWriteCase> {};

TEST_P(WillWriteTest, StoresTheIdentifierOnlyInItsOwnDatabaseAndOnlyWhenSet) {
  WillWriteCase const& c = GetParam();
  DbNode* node = Add(from());
  if (c.withId) DbNodeTestPeer::setGlobalUniqueId(*node, ApiGlobalUniqueId::generate());
  if (c.withRelId) DbNodeTestPeer::setRelStringId(*node, "rel");
  IdxObject const* contexts[] = {&from(), &into(), nullptr};
  ContextWriter writer(contexts[c.context]);
  // The decision of willWrite() is checked by itself first, then against the bytes really written,
  // so the two cannot drift apart unnoticed.
  EXPECT_EQ(DbNodeGlobalUniqueIdIOCommand().willWrite(*node, writer), c.stored.count(1) == 1);
  EXPECT_EQ(DbNodeRelStringIdIOCommand().willWrite(*node, writer), c.stored.count(2) == 1);
  // The global unique id needs both a value and the node's own database as context; the relative
  // string id needs only a value. With both set and another database as context, the file holds
  // {2}.
  EXPECT_EQ(StoredPositions(Write([&](IdxOFile& f) { f << *node; }, contexts[c.context])),
            c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WillWriteTest,
    ::testing::Values(WillWriteCase{"BothInOwnDatabase", true, true, 0, {1, 2}},
                      WillWriteCase{"NullIdInOwnDatabase", false, true, 0, {2}},
                      WillWriteCase{"OtherDatabaseStillGetsTheRelId", true, true, 1, {2}},
                      WillWriteCase{"NoContextGetsTheRelId", true, true, 2, {2}},
                      WillWriteCase{"EmptyRelId", true, false, 0, {1}},
                      WillWriteCase{"Nothing", false, false, 0, {}}),
    [](::testing::TestParamInfo<WillWriteCase> const& info) { return info.param.name; });

TEST_F(NodeCommandsTest, AnInternalDatabaseStoresNeitherIdentifier) {
  auto internal = open(dbTestInternalDoc("inner"));
  DbDatabase& db = internal->database();
  ASSERT_EQ(db.type(), DbNode::internalDatabase);
  // Both identifiers are set and the database is its own context, so an ordinary node would store
  // both. Only the internal type accounts for the empty result.
  DbNodeTestPeer::setGlobalUniqueId(db, ApiGlobalUniqueId::generate());
  DbNodeTestPeer::setRelStringId(db, "rel");
  // The vector starts with five empty places, so any command installed for the internal database
  // would show up in the loop.
  Commands c(5);
  db.collectDerivedCommands(c);
  for (std::size_t i = 0; i < c.length(); ++i) EXPECT_EQ(c(i).get(), nullptr);
  EXPECT_TRUE(StoredPositions(Write([&](IdxOFile& f) { f << db; }, &db)).empty());
}

class ReadBackTest : public NodeCommandsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadBackTest, ReadsIdentifiersIntoTheNodeAndItsMaps) {
  const bool inIm = GetParam();
  DbNode* original = Add(FromDomain(inIm));
  const ApiGlobalUniqueId id = ApiGlobalUniqueId::generate();
  DbNodeTestPeer::setGlobalUniqueId(*original, id);
  DbNodeTestPeer::setRelStringId(*original, "Rel");
  // The context has to be the database of the original; with any other the global unique id would
  // not be written and the test would have nothing to read back.
  const std::string bytes = Write([&](IdxOFile& f) { f << *original; }, &from());

  DbNode* target = Add(IntoDomain(inIm));
  ASSERT_TRUE(Read(bytes, [&](IdxIFile& f) { f >> *target; }));
  EXPECT_EQ(target->globalUniqueId(), id);
  EXPECT_EQ(target->relStringId(), RWClassicCString("Rel"));
  DbNode* found = nullptr;
  // A node is entered in the id map of the domain it lives in: the instance manager's map if it is
  // below one, otherwise the database's.
  auto const& idMap = inIm ? intoIm_->globalUniqueIdMap() : into().globalUniqueIdMap();
  EXPECT_TRUE(idMap.getDbNodeById(id, found));
  EXPECT_EQ(found, target);
  // Below an instance manager the database's own map stays empty, so a node is not listed in both.
  EXPECT_EQ(into().globalUniqueIdMap().entries(), inIm ? 0u : 1u);
  EXPECT_EQ(intoIm_->relStringIdMap().doesIdExist("Rel"), inIm)
      << "only an instance manager's children enter a relative-string-id map";
}

// Regression: a node read a second time under new identifiers kept its old map entries, which
// pointed at it after it was destroyed.
TEST_P(ReadBackTest, ReadingNewIdentifiersMovesTheNodesMapEntries) {
  const bool inIm = GetParam();
  DbNode* original = Add(FromDomain(inIm));
  const ApiGlobalUniqueId newId = ApiGlobalUniqueId::generate();
  DbNodeTestPeer::setGlobalUniqueId(*original, newId);
  DbNodeTestPeer::setRelStringId(*original, "new");
  const std::string bytes = Write([&](IdxOFile& f) { f << *original; }, &from());

  DbNode* target = Add(IntoDomain(inIm));
  const ApiGlobalUniqueId oldId = ApiGlobalUniqueId::generate();
  // The target already has identifiers of its own, so the read has to replace map entries and not
  // merely add them.
  DbNodeTestPeer::giveGlobalUniqueId(*target, oldId);
  DbNodeTestPeer::giveRelStringId(*target, "old");
  ASSERT_TRUE(Read(bytes, [&](IdxIFile& f) { f >> *target; }));
  auto const& idMap = inIm ? intoIm_->globalUniqueIdMap() : into().globalUniqueIdMap();
  EXPECT_FALSE(idMap.doesIdExist(oldId));
  EXPECT_TRUE(idMap.doesIdExist(newId));
  EXPECT_FALSE(intoIm_->relStringIdMap().doesIdExist("old"));
  // A node directly in the database appears in no relative string id map, so for that case neither
  // the old nor the new name is found.
  EXPECT_EQ(intoIm_->relStringIdMap().doesIdExist("new"), inIm);
  // Destroying the node removes the entries of its current identifiers. Any entry left in a map
  // after this would point at a destroyed node.
  ASSERT_TRUE(IntoDomain(inIm).destroyNode(target));
  EXPECT_EQ(idMap.entries(), 0u);
  EXPECT_EQ(intoIm_->relStringIdMap().entries(), 0u);
}

TEST_P(ReadBackTest, AMalformedDatumFailsTheReadAndLeavesNoEntry) {
  const bool inIm = GetParam();
  // Position 1 holds 3 bytes where 16 belong; position 2 holds a number where a string belongs.
  const std::string bytes = Write([](IdxOFile& f) {
    f << DatumObject(1, [](IdxOFile& o) {
      o << TestIdxObject([](RWvostream& os) { os.putBytes("abc", 3); });
    });
  });
  DbNode* target = Add(IntoDomain(inIm));
  EXPECT_FALSE(Read(bytes, [&](IdxIFile& f) { f >> *target; }));
  EXPECT_TRUE(target->globalUniqueId().isNull());
  // Adding up both maps covers either domain with one check, whichever the parameter selects.
  EXPECT_EQ(into().globalUniqueIdMap().entries() + intoIm_->globalUniqueIdMap().entries(), 0u);

  const std::string notAString = Write([](IdxOFile& f) {
    f << DatumObject(2, [](IdxOFile& o) { o << TestIdxObject([](RWvostream& os) { os << 12; }); });
  });
  // A fresh node, so that the second failure does not depend on what the first one left behind.
  DbNode* other = Add(IntoDomain(inIm));
  EXPECT_FALSE(Read(notAString, [&](IdxIFile& f) { f >> *other; }));
  EXPECT_TRUE(other->relStringId().isNull());
  EXPECT_EQ(intoIm_->relStringIdMap().entries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Domains, ReadBackTest, ::testing::Bool(),
                         [](::testing::TestParamInfo<bool> const& info) {
                           return info.param ? "InInstanceMgr" : "InDatabase";
                         });

// ---- Domain headers ----

struct FlagCase {
  // Kept as a plain int, because values outside the enumeration have to be written as well.
  int stored;
  DbDomainHeader::DoesContainInstanceManagersEnum read;
};

class ContainsInstMgrsTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ContainsInstMgrsTest, ReadsTheFlagAsStoredOrNotDetermined) {
  const int stored = GetParam().stored;
  const std::string bytes = Write([&](IdxOFile& f) {
    f << DatumObject(
        1, [&](IdxOFile& o) { o << TestIdxObject([&](RWvostream& os) { os << stored; }); },
        /*asHeader=*/true);
  });
  DbDomainHeader header;
  // The header starts with a definite flag, so a read that left it alone would be noticed wherever
  // the expected result is another one.
  DbNodeTestPeer::setDoesContainInstMgrs(header, DbDomainHeader::containsInstanceManagers);
  // An unknown number does not make the read fail; 3 and -1 simply come out as not determined.
  EXPECT_TRUE(Read(bytes, [&](IdxIFile& f) { f >> header; }));
  EXPECT_EQ(header.doesContainInstanceMgrs(), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ContainsInstMgrsTest,
    ::testing::Values(FlagCase{0, DbDomainHeader::notDetermined},
                      FlagCase{1, DbDomainHeader::containsNoInstanceManagers},
                      FlagCase{2, DbDomainHeader::containsInstanceManagers},
                      FlagCase{3, DbDomainHeader::notDetermined},
                      FlagCase{-1, DbDomainHeader::notDetermined}));

TEST(ContainsInstMgrsRoundTripTest, HeaderStoresItsFlagAndKeyGenerator) {
  for (auto flag : {DbDomainHeader::notDetermined, DbDomainHeader::containsNoInstanceManagers,
                    DbDomainHeader::containsInstanceManagers}) {
    DbDomainHeader written;
    DbNodeTestPeer::setDoesContainInstMgrs(written, flag);
    written.keyGenerator().setMaxKey(ApiProtoKey(77));
    const std::string bytes = Write([&](IdxOFile& f) { f << written; });
    // The flag is stored whatever its value, notDetermined included, so position 1 is present in
    // all three rounds.
    EXPECT_EQ(StoredPositions(bytes), (std::set<unsigned>{1}));
    DbDomainHeader read;
    ASSERT_TRUE(Read(bytes, [&](IdxIFile& f) { f >> read; }));
    EXPECT_EQ(read.doesContainInstanceMgrs(), flag);
    // The key generator is the header's own data and travels next to the flag, so both have to
    // survive the same round trip.
    EXPECT_EQ(read.keyGenerator().maxKey(), ApiProtoKey(77));
  }
}

TEST(ContainsInstMgrsRoundTripTest, AFlagThatCannotBeReadIsNotDetermined) {
  const std::string bytes = Write([](IdxOFile& f) {
    f << DatumObject(
        1, [](IdxOFile& o) { o << TestIdxObject([](RWvostream& os) { os.putString("two", 3); }); },
        /*asHeader=*/true);
  });
  DbDomainHeader header;
  DbNodeTestPeer::setDoesContainInstMgrs(header, DbDomainHeader::containsInstanceManagers);
  // Here the datum has the wrong type, a string instead of a number, so unlike an unknown number
  // it fails the whole read.
  EXPECT_FALSE(Read(bytes, [&](IdxIFile& f) { f >> header; }));
  // The flag set before the read must not survive the failure: a stale answer about instance
  // managers would be worse than none.
  EXPECT_EQ(header.doesContainInstanceMgrs(), DbDomainHeader::notDetermined);
}

// ---- writeTypeAndKey ----

// Reads one pair and checks that its items are an i32 and a key (u32 count, i32 components).
struct PairReader : IdxObject {
  IdxIFile* file = nullptr;
  // Starts at a value that the tests do not expect, so a type that was not read cannot pass for a
  // correct one.
  DbNode::Type type = DbNode::Type(-1);
  ApiKey key;
  IdxIFile& readIdx(IdxIFile& f) override {
    // peek() looks at the tag of the next item without taking it, which pins down the stored
    // format as well as the value.
    EXPECT_EQ(f.peek(), IdxIFile::Item::i32);
    f >> type;
    EXPECT_EQ(f.peek(), IdxIFile::Item::u32);
    key.read(f.vistream());
    // Nothing may follow the key; an extra item in the pair would be caught here.
    EXPECT_TRUE(f.atEnd());
    return f;
  }
};

class WriteTypeAndKeyTest : public NodeCommandsTest {
 protected:
  void SetUp() override {
    NodeCommandsTest::SetUp();
    foreignRegisterClasses();
  }
};

TEST_F(WriteTypeAndKeyTest, StoresTheWriteTypeAndTheKeyBelowTheBase) {
  // Fixed keys make the result predictable: the manager gets 5 and the node below it 9, so the
  // node's full key is 5, 9.
  DbNode* im5 = from().createWithProtoKey(DbNode::instanceManager, ApiProtoKey(5));
  ASSERT_NE(im5, nullptr);
  auto* im = static_cast<DbInstanceMgr*>(im5);
  DbNode* node = im->createWithProtoKey(DbTestObjNode::kType, ApiProtoKey(9));
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->key().length(), 2u);

  struct Row {
    DbNode const* base;
    ApiKey expected;
  };
  ApiKey full(5);
  full.append(ApiProtoKey(9));
  // The stored key is relative to the base. Below the manager only 9 is left; below the database
  // the whole key 5, 9 remains, since the database adds no component.
  for (Row const& row : {Row{im, ApiKey(9)}, Row{&from(), full}}) {
    const std::string bytes = Write([&](IdxOFile& f) { node->writeTypeAndKey(f, *row.base); });
    PairReader pair;
    ASSERT_TRUE(Read(bytes, [&](IdxIFile& f) { f >> pair; }));
    EXPECT_EQ(pair.type, DbTestObjNode::kType);
    EXPECT_EQ(pair.key, row.expected);
  }
}

TEST_F(WriteTypeAndKeyTest, AForeignNodeStoresTheTypeItStandsFor) {
  // The creator is told which type its foreign nodes stand for; the node it makes reports
  // foreignNode as its own type.
  DbForeignCreator creator(DbTestObjNode::kType, *fromIm_);
  DbNode* foreign = creator.execute(foreignKeyBelow(*fromIm_, 7));
  ASSERT_NE(foreign, nullptr);
  ASSERT_EQ(foreign->type(), DbNode::foreignNode);
  const std::string bytes = Write([&](IdxOFile& f) { foreign->writeTypeAndKey(f, *fromIm_); });
  DbNode::Type type = DbNode::Type(-1);
  ApiKey key;
  // The pair refers to the two variables above, so reading it fills them directly.
  IdxSpecificPair<DbNode::Type, ApiKey> pair(type, key);
  ASSERT_TRUE(Read(bytes, [&](IdxIFile& f) { f >> pair; }));
  // The file gets the type the node stands for, not foreignNode. The key is taken relative to the
  // base, as for any other node, which leaves 7.
  EXPECT_EQ(type, DbTestObjNode::kType);
  EXPECT_EQ(key, ApiKey(7));
}

}  // namespace
