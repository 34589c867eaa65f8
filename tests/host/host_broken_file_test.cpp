// Files that are not good models, damaged in their container or wrong in their content, fail to
// load with a message that says why and where, and leave nothing open behind them.
#include <gtest/gtest.h>

#include <functional>

#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/rw/wstring.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabaseVersion.h"
#include "DbDomain.h"
#include "DbIOCommands.h"
#include "DbNode.h"
#include "DbOldLibrary.h"
#include "host/HostDocuments.h"
#include "host_fixture.h"
#include "support/idx_lambda.h"

namespace {

// Writes a model file by hand, piece by piece, in the host's stored form (docs/host.md).
class Crafter {
 public:
  explicit Crafter(std::string const& path) : out_(path) {}
  // Closing finishes the file, so a crafter must be destroyed before anyone opens what it wrote.
  ~Crafter() { out_.close(); }

  // The defaults are those of the valid file. Format 1 is older than the current one, so the valid
  // case also shows that an older format still loads.
  void Header(int format = 1, long long nodes = 2) {
    out_ << TestIdxObject([=](RWvostream& os) {
      // The identifying text comes first, then the format, the database version and the number of
      // nodes; a reader has to take them in the same order.
      RWClassicCString("modeldb host model").saveOn(os);
      os << format;
      DbDatabaseVersion().write(os);
      os << nodes;
    });
  }
  // Unlike a child, the database has no pair of type and key in front of its record, and its own
  // key is empty.
  void Database() { Record(DbNode::externalDatabase, ApiKey(), TestIdxObject()); }
  void Domain(int count) {
    out_ << DbDomainHeader();
    // The count is written as given and not compared with the children that follow, which lets a
    // case announce more nodes than it writes.
    out_ << count;
  }
  // A station item under proto key `key`; `recordKey` is the key its own header names.
  void Item(int key, int recordKey = 0, int aspectSlot = -1) {
    ApiKey relative{ApiProtoKey(key)};
    DbNode::Type type = kHostItemType;
    out_ << IdxSpecificPair<DbNode::Type, ApiKey>(type, relative);
    // Zero stands for the same key as in the pair. Item(1, 2) writes key 1 in the pair and key 2
    // in the node's header, the contradiction one of the cases needs.
    const ApiKey recorded(ApiProtoKey(recordKey ? recordKey : key));
    Record(type, recorded, TestIdxObject([](RWvostream& os) {
             os << 2;  // station
             RWClassicWString(u"Station").saveOn(os);
             os << 10 << 1.0 << 2.0 << 3.0 << 0;
           }),
           aspectSlot);
  }
  void Child(DbNode::Type type, int key) {
    ApiKey relative{ApiProtoKey(key)};
    out_ << IdxSpecificPair<DbNode::Type, ApiKey>(type, relative);
    // The node's object is empty, so this suits children that are refused for their type before
    // their content matters.
    Record(type, relative, TestIdxObject());
  }
  // An instance whose old-library record names a document of type `docType` (with an empty old
  // name and library data), with no children.
  void Instance(int key, int docType) {
    ApiKey relative{ApiProtoKey(key)};
    DbNode::Type type = DbNode::instanceManager;
    out_ << IdxSpecificPair<DbNode::Type, ApiKey>(type, relative);
    // Spelled out here because Record accepts only a TestIdxObject as the node's object, while an
    // instance stores an old-library record in that place.
    DbNodeHeader header(type, relative);
    header.insertNodeIdxObjects(1);
    header.insertAttributeIdxObjects(0);
    header.insertSpecificDataIdxObjects(1);
    out_ << header;
    out_ << OldLibraryRecord(docType);
    out_ << AspectsRecord(-1);
    // An instance is followed by a domain of its own; the count of 0 says that it has no children.
    Domain(0);
  }
  void Raw(int v) { out_ << v; }
  void Object(std::function<void(RWvostream&)> f) { out_ << TestIdxObject(std::move(f)); }

 private:
  // The node's header, its object and an aspects record (with one timing aspect in
  // `aspectSlot`, when that is not -1).
  void Record(DbNode::Type type, ApiKey const& key, TestIdxObject const& node, int aspectSlot = -1) {
    DbNodeHeader header(type, key);
    header.insertNodeIdxObjects(1);
    header.insertAttributeIdxObjects(0);
    // The aspects record counts as the one piece of specific data. It is announced and written
    // even when the node has no aspects.
    header.insertSpecificDataIdxObjects(1);
    out_ << header;
    out_ << node;
    out_ << AspectsRecord(aspectSlot);
  }

  class OldLibraryRecord : public IdxObject {
   public:
    explicit OldLibraryRecord(int type) : type_(type) {}
    IdxOFile& writeIdx(IdxOFile& f) const override {
      // The old name, the document type and the library data follow one another in this order.
      f << DbOldName();
      // The cast lets a number through that is no document type at all, such as 77, which the
      // writer would otherwise have no way to express.
      ApiDocument::DocType type = static_cast<ApiDocument::DocType>(type_);
      f << IdxSpecificObject<ApiDocument::DocType>(type);
      RWClassicCString none;
      f << IdxSpecificObject<RWClassicCString>(none);
      return f;
    }

   private:
    int type_;
  };

  class AspectsRecord : public IdxObject {
   public:
    explicit AspectsRecord(int slot) : slot_(slot) {}
    IdxOFile& writeIdx(IdxOFile& f) const override {
      if (slot_ < 0) {
        // Without an aspect the record is just the count 0, with no slot, type or object after it.
        f.vostream() << 0;
        return f;
      }
      // One aspect, then its slot and its type; the aspect's object follows. The slot is written
      // unchecked, so it can disagree with the type.
      f.vostream() << 1 << slot_ << static_cast<int>(kHostTimingAspect);
      f << TestIdxObject([](RWvostream& os) { os << 1 << 2; });
      return f;
    }

   private:
    int slot_;
  };

  IdxOFile out_;
};

struct BrokenCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  std::function<void(Crafter&)> craft;
  const char* expected;  // a part of the message; null: the file loads
  bool offset;           // whether the failure names a byte offset
};

// The test framework finds this function through the type's namespace and prints the case's name;
// otherwise it would show the bytes of the structure.
void PrintTo(BrokenCase const& c, std::ostream* os) { *os << c.name; }

// HostTest already is a test fixture, so only the parameter interface is added. TestWithParam
// would bring in the fixture base a second time.
class HostCraftedFileTest : public HostTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(HostCraftedFileTest, LoadsOrFailsSayingWhyAndWhere) {
  BrokenCase const& c = GetParam();
  const ApiDocumentRef doc = hostModelDocument(dir_ + "/crafted");
  {
    // The inner block ends the crafter's life here, which closes the file before hostOpen reads
    // it.
    Crafter crafter(hostMainFilePath(doc));
    c.craft(crafter);
  }
  ApiErrCapture quiet;
  HostIoResult r;
  std::unique_ptr<DbDatabaseRef> ref = hostOpen(doc, HostLoadOptions(), r);
  if (!c.expected) {
    ASSERT_NE(ref, nullptr) << r.text();
    // The valid file holds the database and one station item, and the count of 1 is for the item
    // alone.
    EXPECT_EQ(ref->database().numOfNodes(), 1u);
    return;
  }
  EXPECT_EQ(ref, nullptr);
  EXPECT_NE(r.message.find(c.expected), std::string::npos) << r.text();
  EXPECT_EQ(r.hasOffset, c.offset) << r.text();
  if (c.offset) {
    // The file is compared only when there is an offset, because an offset means nothing without
    // the file it belongs to.
    EXPECT_EQ(r.file, hostMainFilePath(doc));
  }
  EXPECT_EQ(OpenDatabases(), 0u);
}

// The pattern for the other cases, most of which repeat these steps and change one of them, so
// that only the intended fault can cause the failure.
void Valid(Crafter& c) {
  c.Header();
  c.Database();
  c.Domain(1);
  c.Item(1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostCraftedFileTest,
    ::testing::Values(
        BrokenCase{"Valid", Valid, nullptr, false},
        BrokenCase{"NotAModel",
                   [](Crafter& c) { c.Object([](RWvostream& os) { os << 1 << 2; }); },
                   "not a model file", true},
        BrokenCase{"NewerFormat",
                   [](Crafter& c) {
                     c.Header(3);  // one past the current format
                     c.Database();
                     c.Domain(0);
                   },
                   "model format 3", true},
        // Fifty children cannot fit in what is left of the file: refused before any is made.
        BrokenCase{"MoreNodesThanTheFileHolds",
                   [](Crafter& c) {
                     c.Header();
                     c.Database();
                     c.Domain(50);
                   },
                   "announces 50 nodes", true},
        BrokenCase{"FewerNodesThanAnnounced",
                   [](Crafter& c) {
                     c.Header();
                     c.Database();
                     // Two children are announced but one is written, so the reader comes to the
                     // end of the model with a node still owed.
                     c.Domain(2);
                     c.Item(1);
                   },
                   "holds 1 of the 2 nodes", true},
        BrokenCase{"DatabaseStoredAsAChild",
                   [](Crafter& c) {
                     c.Header();
                     c.Database();
                     c.Domain(1);
                     // Type 0 is the database itself, which may stand only at the top of a file
                     // and not in a domain.
                     c.Child(DbNode::externalDatabase, 1);
                   },
                   "stored with type 0", true},
        BrokenCase{"KeyStoredTwice",
                   [](Crafter& c) {
                     c.Header();
                     c.Database();
                     c.Domain(2);
                     c.Item(1);
                     c.Item(1);
                   },
                   "stored twice", true},
        BrokenCase{"HeaderNamesAnotherKey",
                   [](Crafter& c) {
                     c.Header();
                     c.Database();
                     c.Domain(1);
                     c.Item(1, 2);
                   },
                   "header of node (1) names type 5 and key (2)", true},
        BrokenCase{"AspectInTheWrongSlot",
                   [](Crafter& c) {
                     c.Header();
                     c.Database();
                     c.Domain(1);
                     // The middle argument 0 keeps the record's key equal to the item's. The
                     // timing aspect belongs in slot 1, so slot 4 contradicts its type.
                     c.Item(1, 0, 4);
                   },
                   "in slot 4 instead of slot 1", true},
        BrokenCase{"InstanceOfAnUnknownDocumentType",
                   [](Crafter& c) {
                     c.Header();
                     c.Database();
                     c.Domain(1);
                     c.Instance(1, 77);
                   },
                   "names no library that can be opened", true},
        BrokenCase{"InstanceOfANullDocument",
                   [](Crafter& c) {
                     c.Header();
                     c.Database();
                     c.Domain(1);
                     // The null document is a known type, so this fails later than type 77 does:
                     // the document exists, but it has no storage to read from.
                     c.Instance(1, ApiDocument::nullDocType);
                   },
                   "no storage access serves", true},
        BrokenCase{"InstanceOfAModelWithoutAName",
                   [](Crafter& c) {
                     c.Header();
                     c.Database();
                     c.Domain(1);
                     // The type is right, but Instance writes empty library data, so there is no
                     // file to be found.
                     c.Instance(1, kHostModelDocType);
                   },
                   "no such file", true},
        BrokenCase{"DataAfterTheModel",
                   [](Crafter& c) {
                     Valid(c);
                     // The model before this number is complete and valid, so the load fails only
                     // because the reader also checks that nothing follows.
                     c.Raw(7);
                   },
                   "data follows the model", true}),
    [](::testing::TestParamInfo<BrokenCase> const& i) { return i.param.name; });

// Damage done to the sample's own files.
class HostDamagedSampleTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    BuildSample();
    SaveAll();
    // The sample must leave memory after it has been saved. Otherwise opening the plant could find
    // databases that are still held and never read the damaged files.
    refs_.clear();
    DbDatabaseMgr::the().clear();
  }

  // Opens the plant; expects it to fail with `expected` in the message.
  HostIoResult ExpectFailure(std::string const& expected) {
    ApiErrCapture quiet;
    HostIoResult r;
    EXPECT_EQ(hostOpen(docs_.plant, HostLoadOptions(), r), nullptr);
    EXPECT_NE(r.message.find(expected), std::string::npos) << r.text();
    EXPECT_EQ(OpenDatabases(), 0u);
    // Returned so that each test can go on to check the file, the offset and the place that belong
    // to its own kind of damage.
    return r;
  }
};

TEST_F(HostDamagedSampleTest, TruncatedFileFailsAtItsEnd) {
  const std::string main = hostMainFilePath(docs_.plant);
  std::string bytes = ReadBytes(main);
  // Cuts off the last ten bytes, so the damage lies in the closing part of the file and not in the
  // model's content.
  bytes.resize(bytes.size() - 10);
  WriteBytes(main, bytes);
  HostIoResult r = ExpectFailure("trailer");
  EXPECT_TRUE(r.hasOffset);
  EXPECT_EQ(r.file, main);
}

TEST_F(HostDamagedSampleTest, ChangedByteFailsItsBlockChecksum) {
  const std::string main = hostMainFilePath(docs_.plant);
  std::string bytes = ReadBytes(main);
  // An exclusive or with a non-zero value changes the byte whatever it held, so the test does not
  // depend on the sample's content.
  bytes[200] = static_cast<char>(bytes[200] ^ 0x20);
  WriteBytes(main, bytes);
  HostIoResult r = ExpectFailure("checksum");
  ASSERT_TRUE(r.hasOffset);
  // A checksum covers a whole block, so the failure cannot point to the exact byte. It has to name
  // a position at or before byte 200.
  EXPECT_LE(r.offset, 200u);
}

TEST_F(HostDamagedSampleTest, MissingLibraryFailsAtTheInstanceNamingTheLibrary) {
  const std::string library = hostMainFilePath(docs_.resources);
  std::filesystem::remove(library);
  // The message is checked in two parts, because the instance's key stands between them and is not
  // fixed here.
  HostIoResult r = ExpectFailure("library " + library + " of instance (");
  EXPECT_NE(r.message.find("): no such file"), std::string::npos) << r.text();
  // The failure belongs to the plant, whose instance asks for the library, and not to the file
  // that is missing.
  EXPECT_EQ(r.file, hostMainFilePath(docs_.plant));
  EXPECT_FALSE(r.where.empty());
  EXPECT_TRUE(r.hasOffset);
}

TEST_F(HostDamagedSampleTest, DamagedNestedLibraryFailsWithItsOwnOffset) {
  const std::string library = hostMainFilePath(docs_.tooling);
  std::string bytes = ReadBytes(library);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
  WriteBytes(library, bytes);
  HostIoResult r = ExpectFailure("checksum");
  // Here the library could be opened and its own content is damaged, so the failure names the
  // library's file and not the plant's.
  EXPECT_EQ(r.file, library);
  EXPECT_TRUE(r.hasOffset);
}

TEST_F(HostDamagedSampleTest, LibraryThatInstantiatesItselfIsNotSavedAndNotRead) {
  const std::string tooling = hostMainFilePath(docs_.tooling);
  const std::string before = ReadBytes(tooling);
  {
    HostIoResult r;
    std::unique_ptr<DbDatabaseRef> ref = hostOpen(docs_.tooling, HostLoadOptions(), r);
    ASSERT_NE(ref, nullptr) << r.text();
    // Adding the instance is accepted in memory; the cycle is refused only when the database is
    // saved.
    hostAddInstance(ref->database(), docs_.tooling, u"Myself", {0, 0, 0});
    EXPECT_FALSE(hostSave(ref->database(), HostSaveOptions(), r));
    EXPECT_NE(r.message.find("a library cannot contain itself"), std::string::npos) << r.text();
    // The refused save must leave the file byte for byte as it was.
    EXPECT_EQ(ReadBytes(tooling), before);
  }
  // The self-reference keeps the library open until the manager is cleared.
  DbDatabaseMgr::the().clear();
  {
    // A save sees the libraries held in memory only: tooling, read alone, now places the
    // resource library, whose file on disk places tooling.
    HostIoResult r;
    HostLoadOptions alone;
    alone.loadSources = false;
    std::unique_ptr<DbDatabaseRef> ref = hostOpen(docs_.tooling, alone, r);
    ASSERT_NE(ref, nullptr) << r.text();
    hostAddInstance(ref->database(), docs_.resources, u"Resources", {0, 0, 0});
    ASSERT_TRUE(hostSave(ref->database(), HostSaveOptions(), r)) << r.text();
  }
  // Drops what is held in memory, so that the plant below is read from disk, where tooling places
  // the resources and the resources place tooling.
  DbDatabaseMgr::the().clear();
  ExpectFailure("a library cannot contain itself");
}

}  // namespace
