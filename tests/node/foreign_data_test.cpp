// The data of a foreign node per level: how a header sizes the buffers, copies, and a round trip
// of a node's records through a foreign node, as a host's reader and writer make it. Damaged
// records fail the read cleanly.

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>

#include "DbForeign.h"
#include "support/foreign_model.h"
#include "support/foreign_peer.h"

namespace {

// An indexed object of a class the foreign node stands in for: its own data and a numbered
// sub-object, so that a record carries more than one section.
class Payload : public IdxObject {
 public:
  explicit Payload(int value = 0, std::string text = std::string(), int extra = 0)
      : value_(value), text_(text.c_str()), extra_(extra), extraObject_(extra_) {
    registerObject(1, extraObject_);
  }
  // A copy registers its own sub-object (registrations point into the object they belong to).
  Payload(Payload const& other)
      : IdxObject(), value_(other.value_), text_(other.text_), extra_(other.extra_),
        extraObject_(extra_) {
    registerObject(1, extraObject_);
  }
  Payload& operator=(Payload const&) = delete;
  RWvostream& write(RWvostream& os) const override {
    os << value_;
    text_.saveOn(os);
    return os;
  }
  RWvistream& read(RWvistream& is) override {
    is >> value_;
    text_.restoreFrom(is);
    return is;
  }
  int value() const { return value_; }
  std::string text() const { return std::string(text_.data()); }
  int extra() const { return extra_; }

 private:
  int value_;
  RWClassicCString text_;
  int extra_;
  IdxSpecificObject<int> extraObject_;
};

DbNodeHeader makeHeader(std::vector<int> const& counts, int proto = 9) {
  DbNodeHeader h(static_cast<DbNode::Type>(4), ApiKey(proto));
  for (int c : counts) h.insertNodeIdxObjects(c);  // every insert appends; order is what counts
  return h;
}

// The stored form of `object` as a buffer object.
IdxBufferObject bufferOf(IdxObject const& object) {
  IdxBufferObject b;
  EXPECT_TRUE(b.copySpecificData(object));
  return b;
}

// A host's foreign writer for one level: the header, then every buffer as one object.
void writeLevel(IdxOFile& out, DbForeignNodeData const& data) {
  out << data.header();
  for (std::size_t i = 0; i < data.nodeData().length(); ++i) out << data.nodeData()[i];
}

// A host's foreign reader for one level. `data` changes only when the whole record was read.
bool readLevel(IdxIFile& in, DbForeignNodeData& data) {
  DbNodeHeader header;
  in >> header;
  if (!in.good()) return false;
  try {
    DbForeignNodeData fresh(header);
    for (std::size_t i = 0; i < fresh.nodeData().length(); ++i) {
      if (in.atEnd()) return false;  // the record claims more objects than it holds
      in >> fresh.nodeData()[i];
    }
    if (!in.good()) return false;
    data = std::move(fresh);
    return true;
  } catch (std::out_of_range const&) {
    return false;  // a header that cannot size the buffers
  }
}

void expectSameHeader(DbNodeHeader const& a, DbNodeHeader const& b) {
  EXPECT_EQ(a.type(), b.type());
  EXPECT_EQ(a.key(), b.key());
  ASSERT_EQ(a.idxObjectsNum(), b.idxObjectsNum());
  EXPECT_EQ(a.nodeIdxObjects(), b.nodeIdxObjects());
  EXPECT_EQ(a.attributeIdxObjects(), b.attributeIdxObjects());
  EXPECT_EQ(a.specificDataIdxObjects(), b.specificDataIdxObjects());
}

void expectSameData(DbForeignNodeData const& a, DbForeignNodeData const& b) {
  expectSameHeader(a.header(), b.header());
  ASSERT_EQ(a.nodeData().length(), b.nodeData().length());
  for (std::size_t i = 0; i < a.nodeData().length(); ++i)
    EXPECT_EQ(a.nodeData()[i], b.nodeData()[i]) << "buffer " << i;
}

TEST(ForeignNodeDataTest, HeaderSizesTheBuffersFromTheOwnAndSpecificCounts) {
  struct Row {
    std::string name;
    std::vector<int> counts;
    std::size_t buffers;
  };
  const std::vector<Row> rows = {
      {"own and specific, attributes left out", {2, 5, 1}, 3},
      {"all zero", {0, 0, 0}, 0},
      {"attributes only", {0, 9, 0}, 0},
      {"counts past the third are not buffers", {1, 1, 1, 7}, 2},
      {"the largest level", {DbForeignNodeData::maxBuffers, 0, 0}, DbForeignNodeData::maxBuffers},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    DbForeignNodeData data(makeHeader(row.counts));
    EXPECT_EQ(data.nodeData().length(), row.buffers);
    EXPECT_EQ(data.header().idxObjectsNum(), makeHeader(row.counts).idxObjectsNum());
    for (std::size_t i = 0; i < data.nodeData().length() && i < 4; ++i)
      EXPECT_TRUE(data.nodeData()[i].empty());
  }
  EXPECT_EQ(DbForeignNodeData().nodeData().length(), 0u);
}

TEST(ForeignNodeDataTest, HeaderThatCannotSizeTheBuffersRaisesTheIndexError) {
  struct Row {
    std::string name;
    std::vector<int> counts;
  };
  const std::vector<Row> rows = {
      {"no counts", {}},
      {"two counts", {1, 1}},
      {"negative own count", {-1, 0, 2}},
      {"negative specific count", {3, 0, -5}},
      {"sum past int", {INT_MAX, 0, INT_MAX}},
      {"one past the largest level", {DbForeignNodeData::maxBuffers, 0, 1}},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(DbForeignNodeData{makeHeader(row.counts)}, std::out_of_range);

    // A refused header leaves existing data whole.
    DbForeignNodeData data(makeHeader({2, 0, 0}, 7));
    data.nodeData()[0] = bufferOf(Payload(1, "kept"));
    EXPECT_THROW(DbForeignTestPeer::setHeader(data, makeHeader(row.counts)), std::out_of_range);
    EXPECT_EQ(data.nodeData().length(), 2u);
    EXPECT_EQ(data.header().key(), ApiKey(7));
    EXPECT_EQ(data.nodeData()[0], bufferOf(Payload(1, "kept")));
  }
}

TEST(ForeignNodeDataTest, SetHeaderResizesKeepingTheLeadingBuffers) {
  DbForeignNodeData data(makeHeader({2, 5, 1}));
  for (int i = 0; i < 3; ++i) data.nodeData()[i] = bufferOf(Payload(i, "b"));

  DbForeignTestPeer::setHeader(data, makeHeader({4, 0, 0}, 11));
  ASSERT_EQ(data.nodeData().length(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(data.nodeData()[i], bufferOf(Payload(i, "b")));
  EXPECT_TRUE(data.nodeData()[3].empty());
  EXPECT_EQ(data.header().key(), ApiKey(11));
  EXPECT_EQ(data.header().nodeIdxObjects(), 4);

  DbForeignTestPeer::setHeader(data, makeHeader({1, 0, 0}));
  ASSERT_EQ(data.nodeData().length(), 1u);
  EXPECT_EQ(data.nodeData()[0], bufferOf(Payload(0, "b")));
}

TEST(ForeignNodeDataTest, CopiesAreDeepAndMovesCarryTheBuffers) {
  DbForeignNodeData original(makeHeader({1, 0, 1}, 3));
  original.nodeData()[0] = bufferOf(Payload(1, "one"));
  original.nodeData()[1] = bufferOf(Payload(2, "two"));

  DbForeignNodeData copy(original);
  expectSameData(copy, original);
  copy.nodeData()[0] = bufferOf(Payload(9, "changed"));
  EXPECT_EQ(original.nodeData()[0], bufferOf(Payload(1, "one")));

  DbForeignNodeData assigned;
  assigned = original;
  expectSameData(assigned, original);

  DbForeignNodeData moved(std::move(copy));
  EXPECT_EQ(moved.nodeData()[0], bufferOf(Payload(9, "changed")));
  DbForeignNodeData moveAssigned;
  moveAssigned = std::move(moved);
  EXPECT_EQ(moveAssigned.nodeData().length(), 2u);
  EXPECT_EQ(moveAssigned.header().key(), ApiKey(3));
}

// The records of a node of an unknown class: per level a header and its indexed objects.
class ForeignRoundTripTest : public ForeignModelTest {
 protected:
  // The record of the represented node at one level, as its own class would write it.
  static std::string originalRecord(DbNodeHeader const& header,
                                    std::vector<Payload> const& objects) {
    IdxBuf buf;
    IdxOFile out(&buf);
    out << header;
    for (Payload const& p : objects) out << p;
    EXPECT_TRUE(out.close());
    return buf.str();
  }
  static bool readRecord(std::string const& bytes, DbForeignNodeData& data) {
    IdxBuf buf;
    buf.assign(bytes);
    IdxIFile in(&buf);
    return readLevel(in, data);
  }
  static std::string writtenRecord(DbForeignNodeData const& data) {
    IdxBuf buf;
    IdxOFile out(&buf);
    writeLevel(out, data);
    EXPECT_TRUE(out.close());
    return buf.str();
  }
};

TEST_F(ForeignRoundTripTest, LevelsAreWrittenAndReadBackUnchanged) {
  const DbNodeHeader ownHeader = makeHeader({2, 3, 1}, 50);
  const std::string ownRecord =
      originalRecord(ownHeader, {Payload(1, "first", 10), Payload(2, "second", 20),
                                 Payload(3, "specific", 30)});
  const DbNodeHeader dbHeader = makeHeader({1, 0, 0}, 50);
  const std::string dbRecord = originalRecord(dbHeader, {Payload(7, "database level", 70)});

  ASSERT_TRUE(readRecord(ownRecord, *f2_->computeLevelNodeData(*im2_)));
  ASSERT_TRUE(readRecord(dbRecord, *f2_->computeLevelNodeData(db())));
  EXPECT_EQ(f2_->getLevelNodeData(*im2_)->nodeData().length(), 3u);

  // Written back, each level is byte for byte the record of the represented class.
  EXPECT_EQ(writtenRecord(*f2_->getLevelNodeData(*im2_)), ownRecord);
  EXPECT_EQ(writtenRecord(*f2_->getLevelNodeData(db())), dbRecord);

  // All levels through one file (a presence flag per level of the chain) into a fresh node.
  const std::vector<DbDomain const*> chain = {im2_, im1_, &db()};
  IdxBuf file;
  {
    IdxOFile out(&file);
    for (DbDomain const* d : chain) {
      DbForeignNodeData const* level = f2_->getLevelNodeData(*d);
      out << (level != nullptr);
      if (level) writeLevel(out, *level);
    }
    ASSERT_TRUE(out.close());
  }
  DbForeign* fresh = addForeign(*im2_, 51);
  ASSERT_NE(fresh, nullptr);
  {
    IdxIFile in(&file);
    for (DbDomain const* d : chain) {
      bool present = false;
      in >> present;
      if (present) {
        ASSERT_TRUE(readLevel(in, *fresh->computeLevelNodeData(*d)));
      }
    }
    EXPECT_TRUE(in.good());
    EXPECT_TRUE(in.atEnd());
  }
  for (DbDomain const* d : chain) {
    DbForeignNodeData const* a = f2_->getLevelNodeData(*d);
    DbForeignNodeData const* b = fresh->getLevelNodeData(*d);
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (a) expectSameData(*a, *b);
  }
  EXPECT_EQ(fresh->getLevelNodeData(*im1_), nullptr);

  // The buffers still hold what the class wrote: read back into its objects, the values return.
  const std::string again = writtenRecord(*fresh->getLevelNodeData(*im2_));
  IdxBuf buf;
  buf.assign(again);
  IdxIFile in(&buf);
  DbNodeHeader header;
  Payload first, second, specific;
  in >> header >> first >> second >> specific;
  ASSERT_TRUE(in.good());
  EXPECT_EQ(first.value(), 1);
  EXPECT_EQ(second.text(), "second");
  EXPECT_EQ(specific.extra(), 30) << "sub-objects travel inside the buffer";
}

TEST_F(ForeignRoundTripTest, DamagedRecordsFailTheReadAndLeaveTheLevelAlone) {
  const std::string good = originalRecord(makeHeader({1, 0, 1}), {Payload(1, "a"), Payload(2)});
  struct Row {
    std::string name;
    std::string bytes;
  };
  std::vector<Row> rows = {
      {"more objects claimed than held", originalRecord(makeHeader({3, 0, 0}), {Payload(1)})},
      {"two counts", originalRecord(makeHeader({1, 1}), {Payload(1)})},
      {"no counts", originalRecord(makeHeader({}), {})},
      {"negative count", originalRecord(makeHeader({-1, 0, 2}), {Payload(1)})},
      {"counts that would exhaust memory", originalRecord(makeHeader({INT_MAX, 0, INT_MAX}), {})},
      {"empty file", std::string()},
  };
  {
    IdxBuf buf;
    IdxOFile out(&buf);
    out << makeHeader({1, 0, 0}) << 42;  // a value where the object belongs
    ASSERT_TRUE(out.close());
    rows.push_back({"a value where an object belongs", buf.str()});
  }
  {
    std::string flipped = good;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x40);
    rows.push_back({"a changed byte", flipped});
    rows.push_back({"truncated", good.substr(0, good.size() - 5)});
  }

  DbForeignNodeData* level = f2_->computeLevelNodeData(*im1_);
  ASSERT_TRUE(readRecord(good, *level));
  const DbForeignNodeData before(*level);
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(readRecord(row.bytes, *level));
    expectSameData(*level, before);
  }
}

}  // namespace
