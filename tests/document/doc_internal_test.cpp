// Internal documents: the host link, registration with the host, equality and hashing, the
// domain path, and the life of host and internal databases together.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbInstanceMgr.h"
#include "DbInternalDocument.h"
#include "support/doc_documents.h"

namespace {

// Checks how an internal document finds its database through its host. setHostDatabase links the
// document to a host and registers one internal database there; findInternalDatabase looks that
// database up, and internalDatabase registers it again if it was removed. The link does not count
// as a user of the host, while the host keeps its internal databases alive, so dropping the last
// outside reference to the host takes them down with it. The tests hold a host open by the pointer
// that open returns and compare database and user counts around these calls.
class InternalDocumentTest : public DocTest {
 protected:
  // A new internal document named `name`, owned by the returned reference.
  static ApiDocumentRef internalDoc(std::string const& name) {
    return ApiDocumentRef(new DbInternalDocument(RWClassicCString(name)));
  }
  static DbInternalDocument& as(ApiDocumentRef const& ref) {
    // Unchecked cast: the reference must hold an internal document.
    return static_cast<DbInternalDocument&>(*ref);
  }
  // The users of `doc`'s database (which must exist), not counting this question.
  static int users(ApiDocumentRef const& doc) {
    // get adds a user of its own, which is subtracted here and given back by removeDb; with one
    // holder the count reads 2 and the result is 1.
    DbDatabaseRefCount& counted = mgr().get(doc);
    const int n = counted.refCount() - 1;
    mgr().removeDb(counted);
    return n;
  }
};

TEST_F(InternalDocumentTest, SetHostTwiceRegistersOneInternalDatabase) {
  auto host = open(dbTestDoc("host"));
  ApiDocumentRef doc = internalDoc("A");
  as(doc).setHostDatabase(*host);
  as(doc).setHostDatabase(*host);
  ASSERT_EQ(host->database().internalDatabases().entries(), 1u);
  EXPECT_EQ(as(doc).hostDatabase(), &host->database());
  DbDatabaseRef* stored = as(doc).findInternalDatabase();
  ASSERT_NE(stored, nullptr);
  // The lookup gives the very object in the host's list, and internalDatabase returns it too
  // instead of making a second one; with the host that makes the two databases counted below.
  EXPECT_EQ(stored, host->database().internalDatabases()[0]);
  EXPECT_EQ(&as(doc).internalDatabase(), stored);
  EXPECT_EQ(stored->database().type(), DbNode::internalDatabase);
  EXPECT_EQ(databaseCount(), 2u);
}

TEST_F(InternalDocumentTest, DocumentWithoutHostHasNoDatabaseToReach) {
  ApiDocumentRef doc = internalDoc("A");
  EXPECT_FALSE(as(doc).hasHostDatabase());
  EXPECT_EQ(as(doc).hostDatabase(), nullptr);
  EXPECT_EQ(as(doc).findInternalDatabase(), nullptr);
  EXPECT_EQ(databaseCount(), 0u) << "asking opens nothing";
}

// Regression: the internal document held a counted reference to its host while the host held
// the internal database (and so the document): the host could never be destroyed.
TEST_F(InternalDocumentTest, HostLinkAddsNoUserToTheHost) {
  auto host = open(dbTestDoc("host"));
  ApiDocumentRef doc = internalDoc("A");
  as(doc).setHostDatabase(*host);
  // A new document with the same name reaches the database that `host` holds; a counted link from
  // the internal document would give 2.
  EXPECT_EQ(users(dbTestDoc("host")), 1);
}

TEST_F(InternalDocumentTest, ReleasingTheLastOutsideReferenceDestroysHostThenInternalFirst) {
  auto host = open(dbTestDoc("host"));
  ApiDocumentRef first = internalDoc("A");
  ApiDocumentRef second = internalDoc("B");
  as(first).setHostDatabase(*host);
  as(second).setHostDatabase(*host);
  addProbe(host->database());
  std::vector<bool> internalAliveWhileNodesGo;
  // Runs while the host's probe node is destroyed and records whether either internal database
  // still exists. The single false expected below means one probe went and both databases were
  // already gone.
  DbTestProbeNode::onDestroy = [&](DbTestProbeNode&) {
    internalAliveWhileNodesGo.push_back(mgr().databaseIsExist(first) ||
                                        mgr().databaseIsExist(second));
  };
  ASSERT_EQ(databaseCount(), 3u);
  host.reset();
  EXPECT_EQ(databaseCount(), 0u);
  EXPECT_EQ(internalAliveWhileNodesGo, std::vector<bool>{false})
      << "internal databases go before the host's nodes";
  // The documents outlive their databases; their host is gone and not reopened by asking.
  EXPECT_EQ(as(first).hostDatabase(), nullptr);
  EXPECT_EQ(as(first).findInternalDatabase(), nullptr);
  EXPECT_EQ(databaseCount(), 0u);
}

TEST_F(InternalDocumentTest, InternalDatabaseRegistersAgainAfterRemovalFromTheHost) {
  auto host = open(dbTestDoc("host"));
  ApiDocumentRef doc = internalDoc("A");
  as(doc).setHostDatabase(*host);
  ASSERT_TRUE(host->database().removeInternalDatabase(doc));
  // Looked up first, because internalDatabase on the next line registers the database again and
  // would hide the removal.
  EXPECT_EQ(as(doc).findInternalDatabase(), nullptr);
  DbDatabaseRef& again = as(doc).internalDatabase();
  EXPECT_EQ(host->database().internalDatabases().entries(), 1u);
  EXPECT_EQ(&again, as(doc).findInternalDatabase());
}

TEST_F(InternalDocumentTest, NamesDifferingInCaseHashAlikeButAreNotEqual) {
  auto host = open(dbTestDoc("host"));
  ApiDocumentRef lower = internalDoc("part");
  ApiDocumentRef upper = internalDoc("PART");
  as(lower).setHostDatabase(*host);
  as(upper).setHostDatabase(*host);
  // Equal hashes are allowed for unequal documents; the hash ignores case here and equality does
  // not, so both names get a database of their own in the host.
  EXPECT_EQ(lower.hash(), upper.hash());
  EXPECT_FALSE(lower == upper);
  EXPECT_EQ(host->database().internalDatabases().entries(), 2u);
}

TEST_F(InternalDocumentTest, EqualityNeedsTheSameHostAndName) {
  auto hostA = open(dbTestDoc("a"));
  auto hostB = open(dbTestDoc("b"));
  struct Row {
    const char* what;
    DbDatabaseRef* leftHost;
    const char* leftName;
    DbDatabaseRef* rightHost;
    const char* rightName;
    bool equal;
  };
  const Row rows[] = {
      {"same host, same name", hostA.get(), "n", hostA.get(), "n", true},
      {"same host, other name", hostA.get(), "n", hostA.get(), "m", false},
      {"other host, same name", hostA.get(), "n", hostB.get(), "n", false},
      {"no hosts, same name", nullptr, "n", nullptr, "n", true},
      {"one host, same name", hostA.get(), "n", nullptr, "n", false},
  };
  for (Row const& row : rows) {
    ApiDocumentRef left = internalDoc(row.leftName);
    ApiDocumentRef right = internalDoc(row.rightName);
    if (row.leftHost) as(left).setHostDatabase(*row.leftHost);
    if (row.rightHost) as(right).setHostDatabase(*row.rightHost);
    EXPECT_EQ(left == right, row.equal) << row.what;
    // The hosts stay open through the loop, so the databases a row registered are removed before
    // the next row uses the same names.
    hostA->database().removeAllInternalDatabases();
    hostB->database().removeAllInternalDatabases();
  }
}

TEST_F(InternalDocumentTest, CopyTakesNameAndHostOrNoHost) {
  auto host = open(dbTestDoc("host"));
  ApiDocumentRef hosted = internalDoc("A");
  as(hosted).setHostDatabase(*host);
  // The cast selects construction from a document rather than from a pointer, so the reference
  // holds its own copy; the temporary is destroyed at the end of this statement.
  ApiDocumentRef copy(static_cast<ApiDocument const&>(DbInternalDocument(as(hosted))));
  ASSERT_FALSE(copy.isNull());
  EXPECT_EQ(as(copy).name(), "A");
  EXPECT_EQ(as(copy).hostDatabase(), &host->database());
  EXPECT_TRUE(copy == hosted);

  DbInternalDocument plain(RWClassicCString("B"));
  ApiDocumentRef plainCopy(static_cast<ApiDocument const&>(plain));  // factory copy
  ASSERT_FALSE(plainCopy.isNull());
  EXPECT_EQ(as(plainCopy).name(), "B");
  EXPECT_FALSE(as(plainCopy).hasHostDatabase());
}

TEST_F(InternalDocumentTest, SetDomainPathHostsInTheDatabaseTheDomainComesFrom) {
  auto top = open(dbTestDoc("top"));
  auto source = open(dbTestDoc("source"));
  DbInstanceMgr* instance = addInstanceMgr(top->database());
  // The instance sits in top but names source as its database, so a domain path through it must
  // lead to source and not to top.
  instance->setSourceDatabase(dbTestDoc("source"));

  ApiDocumentRef inTop = internalDoc("A");
  as(inTop).setDomainPath(&top->database(), false);
  EXPECT_EQ(as(inTop).hostDatabase(), &top->database());

  ApiDocumentRef inInstance = internalDoc("B");
  as(inInstance).setDomainPath(instance, true);
  EXPECT_EQ(as(inInstance).hostDatabase(), &source->database());
  EXPECT_EQ(source->database().internalDatabases().entries(), 1u);

  ApiDocumentRef nowhere = internalDoc("C");
  as(nowhere).setDomainPath(nullptr, false);
  EXPECT_FALSE(as(nowhere).hasHostDatabase());
}

TEST_F(InternalDocumentTest, PrintsItsName) {
  std::ostringstream out;
  out << DbInternalDocument(RWClassicCString("sub/part"));
  EXPECT_EQ(out.str(), "sub/part");
}

// An object whose own data is one byte block, to put bytes into and take them out of an
// internal database's stored form.
struct BytesObject : IdxObject {
  IdxBuf bytes;
  IdxOFile& writeIdx(IdxOFile& file) const override { return file << bytes; }
  IdxIFile& readIdx(IdxIFile& file) override { return file >> bytes; }
};

TEST_F(InternalDocumentTest, InternalDatabaseBufferRoundTrips) {
  auto host = open(dbTestDoc("host"));
  ApiDocumentRef a = internalDoc("A");
  ApiDocumentRef b = internalDoc("B");
  as(a).setHostDatabase(*host);
  as(b).setHostDatabase(*host);
  // Both references stay valid through the test because the open host holds the internal
  // databases.
  DbDatabase& first = as(a).internalDatabase().database();
  DbDatabase& second = as(b).internalDatabase().database();

  BytesObject payload;
  // The length 14 is 8 letters, the zero byte and 5 letters; without it the string would stop
  // after "internal".
  payload.bytes.assign(std::string("internal\0bytes", 14));
  IdxBuf file;
  ASSERT_TRUE(testWriteIdxFile(file, [&](IdxOFile& f) { f << payload; }));
  // The internal database reads its content as one byte block, so a file written by the payload
  // object can fill it, and its own file can be read back into such an object below.
  ASSERT_TRUE(testReadIdxFile(file, [&](IdxIFile& f) { f >> first; }));

  IdxBuf stored;
  ASSERT_TRUE(testWriteIdxFile(stored, [&](IdxOFile& f) { f << first; }));
  ASSERT_TRUE(testReadIdxFile(stored, [&](IdxIFile& f) { f >> second; }));
  IdxBuf again;
  ASSERT_TRUE(testWriteIdxFile(again, [&](IdxOFile& f) { f << second; }));
  // Passing through a second database, registered under another name, must give the same file byte
  // for byte, so the name may not enter the stored form.
  EXPECT_EQ(again.str(), stored.str());
  BytesObject back;
  ASSERT_TRUE(testReadIdxFile(again, [&](IdxIFile& f) { f >> back; }));
  EXPECT_EQ(back.bytes.str(), payload.bytes.str());
}

}  // namespace
