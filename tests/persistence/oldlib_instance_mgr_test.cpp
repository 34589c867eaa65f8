// The instance manager's old-library record: what it stores for each document kind, how reading
// it rebuilds the source document and reopens its database, and damaged records.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocument.h"
#include "DbInstanceMgr.h"
#include "DbInternalDocument.h"
#include "DbOldLibrary.h"
#include "support/doc_documents.h"

namespace {

// Written right behind each record and read back after it, so a record reader that takes one item
// too few or too many does not find 7 here.
constexpr int kMarker = 7;

// The type comes in as a plain int so that a record can also carry numbers no document type has,
// such as 99 or -5 in the damaged records below.
void writeType(IdxOFile& f, int type) {
  auto t = static_cast<ApiDocument::DocType>(type);
  IdxSpecificObject<ApiDocument::DocType> object(t);
  f << object;
}

void writeString(IdxOFile& f, const char* s) {
  RWClassicCString value(s);
  IdxSpecificObject<RWClassicCString> object(value);
  f << object;
}

// Each comparison adds 0 or 1. The count covers all that the capture holds, so with the fixture's
// errors_ it spans the whole test and not just the last load.
int reportsWithCode(ApiErrCapture const& capture, std::string const& code) {
  int n = 0;
  for (auto const& r : capture.reports()) n += r.code == code;
  return n;
}

// Verbs: make instance managers, save one (followed by a marker value), load into another.
class OldLibraryRecordTest : public DocTest {
 protected:
  // Takes the base type, so a real instance manager and a hand-written TestIdxObject body go
  // through the same path. A failed write is a fatal failure that ends this helper, while the
  // calling test goes on.
  void save(IdxObject const& record) {
    ASSERT_TRUE(testWriteIdxFile(file_, [&](IdxOFile& f) {
      f << record;
      f << kMarker;
    }));
  }
  // Reads the saved record into `instance`; true when the file is still good and the marker
  // after the record is read back.
  bool load(DbInstanceMgr& instance) {
    // Starts at a value other than kMarker, so a read that stops before the marker cannot pass for
    // a full one.
    int marker = 0;
    const bool good = testReadIdxFile(file_, [&](IdxIFile& f) {
      f >> instance;
      f >> marker;
    });
    return good && marker == kMarker;
  }
  // Getting the database adds a use of its own, which the subtraction takes out and removeDb gives
  // back. With two instances on the document the count is 3 while held here, and 2 is returned.
  static int users(ApiDocumentRef const& doc) {
    DbDatabaseRefCount& counted = mgr().get(doc);
    const int n = counted.refCount() - 1;
    mgr().removeDb(counted);
    return n;
  }

  IdxBuf file_;
  ApiErrCapture errors_;
};

// The three items of a record as they were stored.
struct RecordShape : IdxObject {
  // The members start with values no test expects, so finding empty strings and a real type
  // afterwards proves that the read replaced them.
  DbOldName name{DbOldAlias(RWClassicCString("x")), RWClassicCString("y")};
  ApiDocument::DocType type = ApiDocument::noDocType;
  RWClassicCString data{"z"};
  bool endsThere = false;
  IdxIFile& readIdx(IdxIFile& f) override {
    // The wrappers are built over the members, so what the file reads through them ends up in type
    // and data.
    IdxSpecificObject<ApiDocument::DocType> t(type);
    IdxSpecificObject<RWClassicCString> d(data);
    f >> name >> t >> d;
    // Asked while the record is still the object being read: the end meant here is the record's
    // own, and the marker behind it in the file does not count.
    endsThere = f.atEnd();
    return f;
  }
};

// A source document of the host's own that is not one of the library's documents.
class ForeignKindDocument : public ApiDocument {
 public:
  DocType type() const override { return localDocType; }
  // isEqual takes two documents of this type as equal whatever object they are, so their hashes
  // must agree too; a constant ensures that.
  unsigned int hash() const override { return 12; }

 protected:
  bool isEqual(ApiDocument const& other) const override { return other.type() == type(); }
  void copyDoc(ApiDocument const&) override {}
};

// What a document without an old-library form of its own stores: an empty old name, its type
// and one empty string.
TEST_F(OldLibraryRecordTest, DocumentsWithoutARecordOfTheirOwnStoreTheDefaultOne) {
  auto host = open(dbTestDoc("host"));
  for (ApiDocumentRef const& source : {ApiDocumentRef(new DbNullDocument()),
                                       ApiDocumentRef(new ForeignKindDocument())}) {
    SCOPED_TRACE(source.type());
    DbInstanceMgr* written = addInstanceMgr(host->database());
    written->setSourceDatabase(source);
    save(*written);
    // Reads the file in place of an instance manager, which shows the raw items without any
    // document being rebuilt from them. The marker is left unread.
    RecordShape shape;
    ASSERT_TRUE(testReadIdxFile(file_, [&](IdxIFile& f) { f >> shape; }));
    EXPECT_EQ(shape.name.privateName(), "");
    EXPECT_EQ(shape.name.libAlias().getAlias(), "");
    EXPECT_EQ(shape.type, source.type());
    EXPECT_EQ(shape.data, "");
    EXPECT_TRUE(shape.endsThere) << "exactly three items";
    // Removes this round's instance, so the next source document is tried without one left over
    // from the last.
    host->database().destroyNode(written);
  }
}

TEST_F(OldLibraryRecordTest, NullDocumentRecordReopensTheSharedNullDatabase) {
  auto host = open(dbTestDoc("host"));
  DbInstanceMgr* written = addInstanceMgr(host->database());
  written->setSourceDatabase(ApiDocumentRef(new DbNullDocument()));
  save(*written);
  // A second host takes the record, so the shared database found below cannot come from reading
  // into the same host.
  auto other = open(dbTestDoc("other"));
  DbInstanceMgr* read = addInstanceMgr(other->database());
  ASSERT_TRUE(load(*read));
  ASSERT_TRUE(read->hasSourceDatabase());
  EXPECT_EQ(read->sourceDatabaseDoc().type(), ApiDocument::nullDocType);
  EXPECT_EQ(&read->sourceDatabaseRef().database(), &written->sourceDatabaseRef().database())
      << "null documents are one document: the source database is shared";
  EXPECT_EQ(reportsWithCode(errors_, "DB_UNKNOWN_DOCUMENT_TYPE"), 0);
}

// The parameter is the folder flag of the path document, false for a file and true for a folder.
class PathRecordTest : public OldLibraryRecordTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PathRecordTest, RebuildsThePathDocumentAndSharesItsDatabase) {
  const bool folder = GetParam();
  const ApiDocumentRef protoDoc(new TestPathDocument("C:/models/cell", folder));
  auto host = open(dbTestDoc("host"));
  DbInstanceMgr* written = addInstanceMgr(host->database());
  written->setSourceDatabase(protoDoc);
  save(*written);
  host->database().destroyNode(written);  // the prototype closes with its only instance
  // The database has to be closed before the load. If it were still open, the read could attach to
  // it and hand back protoDoc itself, and nothing would show that the record alone is enough to
  // rebuild the document.
  ASSERT_FALSE(mgr().databaseIsExist(protoDoc));

  DbInstanceMgr* read = addInstanceMgr(host->database());
  ASSERT_TRUE(load(*read));
  ASSERT_TRUE(read->hasSourceDatabase());
  ASSERT_NE(read->sourceDatabaseDoc().get(), protoDoc.get()) << "a rebuilt document";
  auto const& rebuilt = static_cast<TestPathDocument const&>(*read->sourceDatabaseDoc());
  EXPECT_EQ(rebuilt.path(), "C:/models/cell");
  EXPECT_EQ(rebuilt.isFolder(), folder);
  // Together with the pointer check above, this shows a separate object that still compares equal
  // by value, which is what lets lookups by protoDoc find the reopened database.
  EXPECT_TRUE(read->sourceDatabaseDoc() == protoDoc);

  // Loads the same bytes again, now that the database is open. This read has to join it instead of
  // opening another, giving two users and two listed instances.
  DbInstanceMgr* again = addInstanceMgr(host->database());
  ASSERT_TRUE(load(*again));
  EXPECT_EQ(&again->sourceDatabaseRef().database(), &read->sourceDatabaseRef().database());
  EXPECT_EQ(users(protoDoc), 2);
  RWClassicTValOrderedVector<DbInstanceMgr*> instances;
  read->sourceDatabaseRef().database().getAllInstances(instances);
  EXPECT_EQ(instances.entries(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PathRecordTest, ::testing::Bool(),
                         [](auto const& info) { return info.param ? "Folder" : "File"; });

// The record brings the name, while the host is the database that does the reading. The same bytes
// therefore lead to the existing inner database in one host and to a new one in another.
TEST_F(OldLibraryRecordTest, InternalDocumentRecordFindsItsDatabaseInTheReadingDomain) {
  auto host = open(dbTestDoc("host"));
  ApiDocumentRef inner(new DbInternalDocument(RWClassicCString("A")));
  // The host is set before the document becomes a source, since an internal document is looked up
  // within its host database.
  static_cast<DbInternalDocument&>(*inner).setHostDatabase(*host);
  DbInstanceMgr* written = addInstanceMgr(host->database());
  written->setSourceDatabase(inner);
  save(*written);

  DbInstanceMgr* sameHost = addInstanceMgr(host->database());
  ASSERT_TRUE(load(*sameHost));
  ASSERT_TRUE(sameHost->hasSourceDatabase());
  auto const& rebuilt = static_cast<DbInternalDocument const&>(*sameHost->sourceDatabaseDoc());
  EXPECT_EQ(rebuilt.name(), "A");
  EXPECT_EQ(rebuilt.hostDatabase(), &host->database());
  EXPECT_EQ(&sameHost->sourceDatabaseRef().database(), &written->sourceDatabaseRef().database());
  // Still one entry after the second instance, so the load found the inner database by name and
  // host and did not add a twin.
  EXPECT_EQ(host->database().internalDatabases().entries(), 1u);

  auto elsewhere = open(dbTestDoc("elsewhere"));
  DbInstanceMgr* otherHost = addInstanceMgr(elsewhere->database());
  ASSERT_TRUE(load(*otherHost));
  EXPECT_EQ(static_cast<DbInternalDocument const&>(*otherHost->sourceDatabaseDoc()).hostDatabase(),
            &elsewhere->database());
  // Both inner documents are named "A", yet their hosts differ, so they must not share a database.
  EXPECT_NE(&otherHost->sourceDatabaseRef().database(), &written->sourceDatabaseRef().database());
  EXPECT_EQ(elsewhere->database().internalDatabases().entries(), 1u);
}

// Having no source is a valid state with a complete record: the load succeeds, the marker is in
// place and nothing is reported.
TEST_F(OldLibraryRecordTest, InstanceWithoutSourceReadsBackWithoutSource) {
  auto host = open(dbTestDoc("host"));
  DbInstanceMgr* written = addInstanceMgr(host->database());
  save(*written);
  DbInstanceMgr* read = addInstanceMgr(host->database());
  EXPECT_TRUE(load(*read));
  EXPECT_FALSE(read->hasSourceDatabase());
  // Only the host is open; the read made no database for the missing source.
  EXPECT_EQ(databaseCount(), 1u);
  EXPECT_EQ(reportsWithCode(errors_, "DB_UNKNOWN_DOCUMENT_TYPE"), 0);
}

// Regression: reading a record that names no source into an instance manager that already has
// one used to keep the old source, so the instance no longer matched its file.
TEST_F(OldLibraryRecordTest, RecordWithoutSourceReplacesAnEarlierSource) {
  auto host = open(dbTestDoc("host"));
  DbInstanceMgr* written = addInstanceMgr(host->database());
  save(*written);
  DbInstanceMgr* read = addInstanceMgr(host->database());
  // Opens a second database, so the count is 2 before the load and must be back to 1 after it.
  read->setSourceDatabase(dbTestDoc("earlier"));
  ASSERT_TRUE(read->hasSourceDatabase());
  EXPECT_TRUE(load(*read));
  EXPECT_FALSE(read->hasSourceDatabase());
  EXPECT_EQ(databaseCount(), 1u) << "the earlier source database was released";
}

// Damaged and unknown records. None leaves a source or a new database behind, not even the
// source the instance had before; the file fails where the record is malformed, and an
// unknown document type is reported instead.
struct BadRecord {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  std::function<void(IdxOFile&)> body;
  // What load() must return, which means that the file is good and that the marker was reached as
  // well.
  bool fileStaysGood;
  int unknownTypeReports;
};

class BadRecordTest : public OldLibraryRecordTest,
                      public ::testing::WithParamInterface<BadRecord> {};

TEST_P(BadRecordTest, LeavesTheInstanceWithoutSource) {
  auto host = open(dbTestDoc("host"));
  save(TestIdxObject(GetParam().body));
  DbInstanceMgr* read = addInstanceMgr(host->database());
  // The source is set before the load, so an instance that merely skipped the bad record would
  // still have one and fail the check below.
  read->setSourceDatabase(dbTestDoc("earlier"));
  ASSERT_TRUE(read->hasSourceDatabase());
  EXPECT_EQ(load(*read), GetParam().fileStaysGood);
  EXPECT_FALSE(read->hasSourceDatabase());
  EXPECT_EQ(databaseCount(), 1u);
  // Matters for the internal document row, where the old name is sound and only the library is
  // wrong: no inner database may stay in the host.
  EXPECT_EQ(host->database().internalDatabases().entries(), 0u);
  EXPECT_EQ(reportsWithCode(errors_, "DB_UNKNOWN_DOCUMENT_TYPE"), GetParam().unknownTypeReports);
}

INSTANTIATE_TEST_SUITE_P(
    Records, BadRecordTest,
    ::testing::Values(
        BadRecord{"Empty", [](IdxOFile&) {}, false, 0},
        BadRecord{"OldNameOnly", [](IdxOFile& f) { f << DbOldName(); }, false, 0},
        BadRecord{"TypeIsAString",
                  [](IdxOFile& f) {
                    // The digit is stored as a string, not as a type object, so the record is
                    // malformed here and the file fails before any type is looked up.
                    f << DbOldName();
                    writeString(f, "4");
                  },
                  false, 0},
        BadRecord{"UnregisteredType",
                  [](IdxOFile& f) {
                    // The record is well formed and only its type is unknown. One report is made,
                    // the rest of the record is passed over and the marker still reads back.
                    f << DbOldName();
                    writeType(f, 99);
                    writeString(f, "");
                  },
                  true, 1},
        BadRecord{"NegativeType",
                  [](IdxOFile& f) {
                    // No data string follows the type, yet the file stays good: for an unknown
                    // type the reader does not ask for one.
                    f << DbOldName();
                    writeType(f, -5);
                  },
                  true, 1},
        BadRecord{"NullDocumentWithoutData",
                  [](IdxOFile& f) {
                    // Here the type is known, so its data string is required and its absence fails
                    // the file, unlike in the row above.
                    f << DbOldName();
                    writeType(f, ApiDocument::nullDocType);
                  },
                  false, 0},
        BadRecord{"InternalDocumentWithStringForLibrary",
                  [](IdxOFile& f) {
                    // Alias, name and type are all right for an internal document, which leaves
                    // the string in the library's place as the only thing to fail on.
                    f << DbOldName(DbOldAlias(RWClassicCString("internal_database_alias")),
                                   RWClassicCString("A"));
                    writeType(f, ApiDocument::internalDocType);
                    writeString(f, "not a library");
                  },
                  false, 0}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(OldLibraryRecordTest, DamagedBytesOpenNoSource) {
  const ApiDocumentRef protoDoc(new TestPathDocument("C:/models/cell", true));
  auto host = open(dbTestDoc("host"));
  DbInstanceMgr* written = addInstanceMgr(host->database());
  written->setSourceDatabase(protoDoc);
  save(*written);
  const std::string good = file_.str();
  // Samples every seventh byte, offsets 0, 7, 14 and so on. Each round starts from the good bytes,
  // so exactly one byte is wrong at a time.
  for (std::size_t at = 0; at < good.size(); at += 7) {
    std::string bad = good;
    // Flips the highest and the lowest bit, so the byte always changes; 0x41, for example, becomes
    // 0xC0.
    bad[at] = static_cast<char>(bad[at] ^ 0x81);
    file_.assign(bad);
    DbInstanceMgr* read = addInstanceMgr(host->database());
    EXPECT_FALSE(load(*read)) << "byte " << at;
    EXPECT_FALSE(read->hasSourceDatabase()) << "byte " << at;
    host->database().destroyNode(read);
  }
  // The other kind of damage: the first half is intact and the rest is cut off.
  file_.assign(good.substr(0, good.size() / 2));
  DbInstanceMgr* read = addInstanceMgr(host->database());
  EXPECT_FALSE(load(*read));
  EXPECT_FALSE(read->hasSourceDatabase());
  // The prototype's database stayed open throughout, so a failed load could have attached to it. A
  // count of 1 shows that none kept a use.
  EXPECT_EQ(users(protoDoc), 1) << "only the written instance uses the prototype";
}

}  // namespace
