// Instancing end to end: a host database whose instance managers instantiate a prototype is
// written into an in-memory document's buffers, the buffer list is stored and read back, and a
// fresh host is read from it. The instances must find their source, keep their keys, and the
// last host reference must take every database with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocument.h"
#include "DbDomain.h"
#include "DbIdxBufList.h"
#include "DbInstanceMgr.h"
#include "DbInternalDocument.h"
#include "support/doc_documents.h"

namespace {

// A minimal host writer and reader: per domain, the number of live nodes, then each node's
// type and database key, the node itself and, for a domain, its own nodes.
void writeTree(IdxOFile& f, DbDomain& domain, DbDatabase const& db) {
  unsigned int count = domain.numOfNodes();
  IdxSpecificObject<unsigned int> c(count);
  f << c;
  DbNodeContainerIterator it(domain);
  while (it()) {
    DbNode* node = it.currentNode();
    node->writeTypeAndKey(f, db);
    f << *node;
    if (node->isDomain()) writeTree(f, static_cast<DbDomain&>(*node), db);
  }
}

bool readTree(IdxIFile& f, DbDomain& domain) {
  unsigned int count = 0;
  IdxSpecificObject<unsigned int> c(count);
  f >> c;
  for (unsigned int i = 0; i < count && f.good(); ++i) {
    DbNode::Type type = DbNode::externalDatabase;
    ApiKey key;
    IdxSpecificPair<DbNode::Type, ApiKey> typeAndKey(type, key);
    f >> typeAndKey;
    DbNode* node = domain.create(type, key);
    if (!node) return false;
    f >> *node;
    if (node->isDomain() && !readTree(f, static_cast<DbDomain&>(*node))) return false;
  }
  return f.good();
}

std::vector<DbNode*> childrenOf(DbDomain& domain) {
  std::vector<DbNode*> out;
  DbNodeContainerIterator it(domain);
  while (it()) out.push_back(it.currentNode());
  return out;
}

std::vector<DbInstanceMgr*> instancesIn(DbDomain& domain) {
  std::vector<DbInstanceMgr*> out;
  for (DbNode* n : childrenOf(domain))
    if (n->type() == DbNode::instanceManager) out.push_back(static_cast<DbInstanceMgr*>(n));
  return out;
}

class InstancingTest : public DocTest {
 protected:
  static IdxBuf& mainFile(ApiDocumentRef const& memoryDoc) {
    return *DbDocumentTestPeer::memBuffer(static_cast<DbMemoryBufferDocument&>(*memoryDoc), "gm");
  }
  // Writes the host database into its document's "gm" buffer, then the document's whole
  // buffer list into `stored`.
  static void save(DbDatabaseRef& host, IdxBuf& stored) {
    ApiDocumentRef const& doc = host.database().doc();
    ASSERT_TRUE(testWriteIdxFile(mainFile(doc), [&](IdxOFile& f) {
      writeTree(f, host.database(), host.database());
    }));
    DbIdxBufList const& list = *static_cast<DbMemoryBufferDocument const&>(*doc).bufferList();
    ASSERT_TRUE(testWriteIdxFile(stored, [&](IdxOFile& f) { f << list; }));
  }
  // Reads `stored` into `files` and a fresh host database of an in-memory document over it.
  static std::unique_ptr<DbDatabaseRef> reload(IdxBuf& stored, DbIdxBufList& files) {
    EXPECT_TRUE(testReadIdxFile(stored, [&](IdxIFile& f) { f >> files; }));
    auto host = open(ApiDocumentRef(new DbInMemoryDocument(&files)));
    EXPECT_TRUE(testReadIdxFile(mainFile(host->database().doc()),
                            [&](IdxIFile& f) { EXPECT_TRUE(readTree(f, host->database())); }));
    return host;
  }
  static std::vector<ApiKey> keysBelow(DbDomain& domain) {
    std::vector<ApiKey> keys;
    for (DbNode* n : childrenOf(domain)) keys.push_back(n->key());
    return keys;
  }
};

TEST_F(InstancingTest, HostWithTwoInstancesRoundTripsThroughABufferList) {
  const ApiDocumentRef protoDoc(new TestPathDocument("lib/cell", true));
  auto proto = open(protoDoc);
  for (int i = 0; i < 4; ++i) addProbe(proto->database());

  DbIdxBufList hostFiles;
  auto host = open(ApiDocumentRef(new DbInMemoryDocument(&hostFiles)));
  addProbe(host->database());
  DbInstanceMgr* first = addInstanceMgr(host->database());
  DbInstanceMgr* second = addInstanceMgr(host->database());
  first->setSourceDatabase(protoDoc);
  second->setSourceDatabase(protoDoc);
  for (int i = 0; i < 2; ++i) addProbe(*first);
  for (int i = 0; i < 3; ++i) addProbe(*second);
  const std::vector<ApiKey> hostKeys = keysBelow(host->database());
  const std::vector<ApiKey> firstKeys = keysBelow(*first);
  const std::vector<ApiKey> secondKeys = keysBelow(*second);
  const ApiKey firstKey = first->key();

  IdxBuf stored;
  save(*host, stored);

  // The host's instances keep the prototype alive; the last host reference releases it.
  proto.reset();
  EXPECT_EQ(databaseCount(), 2u);
  host.reset();
  EXPECT_EQ(databaseCount(), 0u);

  DbIdxBufList files;
  auto readHost = reload(stored, files);
  EXPECT_EQ(files.names(), hostFiles.names());
  EXPECT_EQ(keysBelow(readHost->database()), hostKeys);
  std::vector<DbInstanceMgr*> instances = instancesIn(readHost->database());
  ASSERT_EQ(instances.size(), 2u);
  DbInstanceMgr* readFirst = instances[0]->key() == firstKey ? instances[0] : instances[1];
  DbInstanceMgr* readSecond = readFirst == instances[0] ? instances[1] : instances[0];
  EXPECT_EQ(keysBelow(*readFirst), firstKeys);
  EXPECT_EQ(keysBelow(*readSecond), secondKeys);
  for (ApiKey const& k : keysBelow(*readSecond)) {
    EXPECT_EQ(k.length(), 2u);
    EXPECT_TRUE(k.startsWith(readSecond->key()));
  }

  // Both instances found their source: one prototype database, opened for an equal document.
  for (DbInstanceMgr* instance : instances) {
    ASSERT_TRUE(instance->hasSourceDatabase());
    EXPECT_TRUE(instance->sourceDatabaseDoc() == protoDoc);
  }
  DbDatabase& source = readFirst->sourceDatabaseRef().database();
  EXPECT_EQ(&readSecond->sourceDatabaseRef().database(), &source);
  RWClassicTValOrderedVector<DbInstanceMgr*> registered;
  source.getAllInstances(registered);
  EXPECT_EQ(registered.entries(), 2u);

  // Nodes created below a read instance carry its key as prefix.
  DbNode* added = readFirst->create(DbTestProbeNode::kType);
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(added->key().startsWith(readFirst->key()));
  EXPECT_EQ(added->key().length(), 2u);

  EXPECT_EQ(databaseCount(), 2u);
  readHost.reset();
  EXPECT_EQ(databaseCount(), 0u) << "the last host reference released the prototype";
}

// An instance of an internal database of its own host: the record is read back into a fresh
// host, which then holds the internal database and instantiates it. Releasing the host must
// still destroy everything (the internal document does not keep its host alive).
TEST_F(InstancingTest, InstanceOfTheHostsOwnInternalDatabaseRoundTrips) {
  DbIdxBufList hostFiles;
  auto host = open(ApiDocumentRef(new DbInMemoryDocument(&hostFiles)));
  const ApiDocumentRef inner(new DbInternalDocument(RWClassicCString("sub")));
  static_cast<DbInternalDocument&>(*inner).setHostDatabase(*host);
  DbInstanceMgr* instance = addInstanceMgr(host->database());
  instance->setSourceDatabase(inner);
  addProbe(*instance);

  IdxBuf stored;
  save(*host, stored);
  host.reset();
  EXPECT_EQ(databaseCount(), 0u);

  DbIdxBufList files;
  auto readHost = reload(stored, files);
  std::vector<DbInstanceMgr*> instances = instancesIn(readHost->database());
  ASSERT_EQ(instances.size(), 1u);
  ASSERT_TRUE(instances[0]->hasSourceDatabase());
  auto const& doc = static_cast<DbInternalDocument const&>(*instances[0]->sourceDatabaseDoc());
  EXPECT_EQ(doc.name(), "sub");
  EXPECT_EQ(doc.hostDatabase(), &readHost->database());
  ASSERT_EQ(readHost->database().internalDatabases().entries(), 1u);
  EXPECT_EQ(&readHost->database().internalDatabases()[0]->database(),
            &instances[0]->sourceDatabaseRef().database());
  EXPECT_EQ(keysBelow(*instances[0]).size(), 1u);

  EXPECT_EQ(databaseCount(), 2u);
  readHost.reset();
  EXPECT_EQ(databaseCount(), 0u);
}

}  // namespace
