// The access table and its factory: every registration against the table as the format's
// documentation gives it, the key's hash, creation by access type, and a document's docAccess.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbDocAccess.h"
#include "DbDocument.h"
#include "DbIdxBufList.h"
#include "DbIStream.h"
#include "DbInit.h"
#include "DbNodeFactory.h"
#include "DbPhysicalPrototypeAccess.h"
#include "document/access_support.h"

namespace {

using Key = std::pair<int, int>;  // (document type, file type)

// The access table written out independently of the library's data: the ordinary documents'
// list and how each document type departs from it.
std::map<Key, int> expectedTable() {
  // Pairs of file type and access type, 26 in all. The document type is left out because seven
  // document types share this list.
  const std::pair<int, int> standard[] = {
      {1, 5},   {7, 5},   {13, 5},  {9, 5},   {6, 1},   {8, 9},   {17, 11}, {5, 1},  {10, 5},
      {11, 5},  {2, 5},   {4, 5},   {12, 5},  {14, 10}, {15, 5},  {16, 1},  {18, 5}, {19, 10},
      {21, 10}, {20, 5},  {22, 5},  {24, 5},  {25, 5},  {26, 5},  {23, 5},  {28, 1}};
  std::map<Key, int> table;
  // The seven document types with the ordinary list give 7 * 26 = 182 pairs, less the two skipped
  // for document type 7, so 180.
  for (int doc : {1, 2, 9, 12, 7, 10, 11}) {
    for (auto const& entry : standard) {
      // Document type 7 has no access for file types 9 and 5, so these keys must be absent from
      // the map, not present with some empty value: the tests read absence as "not registered".
      if (doc == 7 && (entry.first == 9 || entry.first == 5)) continue;
      table[{doc, entry.first}] = entry.second;
    }
  }
  // Must follow the loop, which has already stored 1 for this key. It changes the value and adds
  // no key, unlike the assignments below it.
  table[{10, 28}] = 13;
  table[{10, 27}] = 12;
  table[{11, 27}] = 12;
  table[{3, 1}] = 4;
  // Document types 6 and 13 take no part in the ordinary list; their files map to access type 8
  // alone, and file types outside these two lists stay unregistered.
  for (int file : {1, 9, 10, 15}) table[{6, file}] = 8;
  for (int file : {1, 7, 13, 10, 18, 20, 22, 24, 25, 26, 23}) table[{13, file}] = 8;
  return table;
}

// The tables and loops work in plain ints, and these two convert only at the call into the
// library.
ApiDocument::DocType docType(int t) { return static_cast<ApiDocument::DocType>(t); }
ApiDocument::FileType fileType(int t) { return static_cast<ApiDocument::FileType>(t); }

// dbInit runs again before each test of this fixture, so the counts below also hold after repeated
// initialisation. The key tests use plain TEST, as they touch only key and type values.
class AccessFactoryTest : public ::testing::Test {
 protected:
  void SetUp() override { dbInit(); }
};

TEST_F(AccessFactoryTest, EveryRegistrationMatchesTheTable) {
  const std::map<Key, int> expected = expectedTable();
  // 180 ordinary keys, 2 for file type 27, 1 for document type 3, 4 for document type 6 and 11 for
  // document type 13 make 198. A slip in the hand-written table shows here before the library is
  // blamed.
  ASSERT_EQ(expected.size(), 198u);
  DbDocAccessFactory& factory = DbDocAccessFactory::the();
  EXPECT_EQ(factory.entries(), 198u);
  // Both ranges run past the registered keys (document types 1 to 13, file types 1 to 28), so
  // neighbours on either side are checked to be refused. Together with the entry count this also
  // rules out a registration outside the scanned range.
  for (int doc = -1; doc <= 16; ++doc) {
    for (int file = -1; file <= 30; ++file) {
      // Declared afresh for each pair, so an answer left from the previous pair cannot pass for
      // this one.
      DbDocAccess::AccessType found = DbDocAccess::noAccessType;
      const bool registered = factory.findAccessType(docType(doc), fileType(file), found);
      auto it = expected.find({doc, file});
      if (it == expected.end()) {
        EXPECT_FALSE(registered) << "document type " << doc << ", file type " << file;
      } else {
        EXPECT_TRUE(registered) << "document type " << doc << ", file type " << file;
        EXPECT_EQ(found, it->second) << "document type " << doc << ", file type " << file;
      }
    }
  }
}

TEST_F(AccessFactoryTest, DataRowsAreTheTableOnceEach) {
  const std::map<Key, int> expected = expectedTable();
  std::size_t count = 0;
  DbDocAccessFactory::Registration const* rows = DbDocAccessFactory::libraryRegistrations(&count);
  ASSERT_EQ(count, 198u);
  // A duplicate row would go unnoticed in the factory, where a later registration replaces the
  // earlier one, so the raw rows are checked. With 198 distinct keys, all of them expected, the
  // rows cover the whole table.
  std::set<Key> seen;
  for (std::size_t i = 0; i < count; ++i) {
    const Key key{rows[i].docType, rows[i].fileType};
    EXPECT_TRUE(seen.insert(key).second) << "row " << i << " registers a key twice";
    auto it = expected.find(key);
    // Fatal, because the next check reads through the iterator.
    ASSERT_NE(it, expected.end()) << "row " << i;
    EXPECT_EQ(rows[i].accessType, it->second) << "row " << i;
  }
}

TEST(AccessKeyTest, HashIsTheSignedRemainderOfTheWeightedSum) {
  // The sum is 7 * file + 3 * doc and the hash its remainder by 64. For (-30, -1) that is -7 - 90
  // = -97, which leaves -33, so a hash can be negative and is no bucket index as it stands.
  struct Row {
    int doc, file;
    int hash;
  } const rows[] = {
      {1, 1, 10},    // 7 + 3
      {13, 28, 43},  // 235 % 64
      {0, 0, 0},
      {-5, 1, -8},   // 7 - 15: the dividend's sign
      {-30, -1, -33},
      {0, 64, 0},
      {8, -2, 10},   // the bucket of (1, 1), another key
  };
  for (Row const& r : rows) {
    EXPECT_EQ(DbDocAccessKey(docType(r.doc), fileType(r.file)).hash(), r.hash)
        << r.doc << ", " << r.file;
  }
  // Past the range of int the sum wraps as 32-bit arithmetic does, never traps.
  const int big = 0x7fffffff;
  // Computed in unsigned arithmetic, where wrapping is defined; the same sum in int would overflow
  // in the test itself. Here it wraps to 0x7fffffff, so the expected hash is 63.
  const std::int32_t wrapped =
      static_cast<std::int32_t>(7u * static_cast<std::uint32_t>(big) + 3u * 2u);
  EXPECT_EQ(DbDocAccessKey(docType(2), fileType(big)).hash(), wrapped % 64);
}

TEST(AccessKeyTest, EqualOnlyWhenBothTypesAre) {
  const DbDocAccessKey a(docType(1), fileType(1));
  EXPECT_TRUE(a == DbDocAccessKey(docType(1), fileType(1)));
  EXPECT_FALSE(a == DbDocAccessKey(docType(3), fileType(1)));
  EXPECT_FALSE(a == DbDocAccessKey(docType(1), fileType(3)));
  // Starts with both types different from those of a, so the assignment has to carry over both.
  DbDocAccessKey copy = DbDocAccessKey(docType(9), fileType(9));
  copy = a;
  EXPECT_TRUE(copy == a);
  EXPECT_EQ(DbDocAccessType().accessType(), DbDocAccess::noAccessType);
  // Ties the enumerator to the number 12 that the expected table uses.
  EXPECT_EQ(DbDocAccessType(DbDocAccess::iStreamAccessType).accessType(), 12);
}

TEST_F(AccessFactoryTest, CreateAccessGivesTheRegisteredClass) {
  // An empty result has two causes. (1, 8) and (10, 28) are registered, with access types 9 and
  // 13, but no class stands behind those types; (7, 9), (4, 1) and (2, 0) are not in the table at
  // all.
  struct Row {
    int doc, file;
    int accessType;  // 0: an empty result
  } const rows[] = {
      {3, 1, 4},     {6, 9, 8},    {1, 17, 11}, {1, 8, 0},    {10, 28, 0}, {7, 9, 0},
      {1, 9, 5},     {1, 14, 10},  {1, 6, 1},   {10, 27, 12}, {11, 27, 12}, {13, 23, 8},
      {4, 1, 0},     {12, 28, 1},  {2, 0, 0},
  };
  for (Row const& r : rows) {
    RTAutoPtr<DbDocAccess> access =
        DbDocAccessFactory::the().createAccess(docType(r.doc), fileType(r.file));
    if (r.accessType == 0) {
      EXPECT_TRUE(access.isNull()) << r.doc << ", " << r.file;
      continue;
    }
    ASSERT_FALSE(access.isNull()) << r.doc << ", " << r.file;
    // The caller gets ownership, so the access is deleted with the pointer unless it is released.
    EXPECT_TRUE(access.isOwner());
    EXPECT_EQ(access->type(), r.accessType) << r.doc << ", " << r.file;
  }
  // The classes behind the types, by their own kind.
  EXPECT_NE(dynamic_cast<DbInternalBufferAccess*>(
                DbDocAccessFactory::the().createAccess(docType(3), fileType(1)).get()),
            nullptr);
  // type() is only what an object says of itself; the casts check the class actually created.
  RTAutoPtr<DbDocAccess> a = DbDocAccessFactory::the().createAccess(docType(6), fileType(9));
  EXPECT_NE(dynamic_cast<DbInMemoryBufferAccess*>(a.get()), nullptr);
  a = DbDocAccessFactory::the().createAccess(docType(1), fileType(17));
  EXPECT_NE(dynamic_cast<DbPhysicalPrototypeAccess*>(a.get()), nullptr);
  a = DbDocAccessFactory::the().createAccess(docType(1), fileType(9));
  EXPECT_NE(dynamic_cast<DbBackedUpExternalBufferAccess*>(a.get()), nullptr);
  a = DbDocAccessFactory::the().createAccess(docType(10), fileType(27));
  EXPECT_NE(dynamic_cast<DbIStreamAccess*>(a.get()), nullptr);
}

// A host's class for the access type 9, which the library leaves to the host.
class HostAccess : public DbDocAccess {
 public:
  AccessType type() const override { return hostAccessType9; }
  void setData(ApiDocument const&, RWClassicCString typeName) override { typeName_ = typeName; }
  RWClassicCString typeName_;
};

TEST_F(AccessFactoryTest, HostTypesStayEmptyUntilTheHostRegistersAClass) {
  EXPECT_TRUE(DbDocAccessFactory::the().createAccess(docType(1), fileType(8)).isNull());
  // The key (1, 8) already maps to access type 9, so constructing the allocator is enough for
  // createAccess to find a class; the access table itself does not change.
  RTObjAllocator<DbDocAccess, HostAccess> hostAllocator(DbDocAccess::hostAccessType9);
  RTAutoPtr<DbDocAccess> access = DbDocAccessFactory::the().createAccess(docType(1), fileType(8));
  EXPECT_NE(dynamic_cast<HostAccess*>(access.get()), nullptr);
  // The raw factory is shared by the whole process, and CreateAccessGivesTheRegisteredClass
  // expects nothing for (1, 8), so the class must be taken out again.
  DbDocAccessRawFactory::the().removeAllocator(DbDocAccess::hostAccessType9);
  EXPECT_TRUE(DbDocAccessFactory::the().createAccess(docType(1), fileType(8)).isNull());
}

TEST_F(AccessFactoryTest, ALaterRegistrationOfAKeyReplacesTheEarlierOne) {
  // On a copy: the process-wide table stays as the library made it.
  DbDocAccessFactory copy(DbDocAccessFactory::the());
  copy.registerAccessor(docType(1), fileType(1), DbDocAccess::inMemoryBufferAccessType);
  copy.registerAccessor(docType(1), fileType(1), DbDocAccess::stringAccessType);
  // A key the library does not register, so it adds an entry: 198 + 1 = 199. The two registrations
  // above reuse an existing key and add none.
  copy.registerAccessor(docType(14), fileType(3), DbDocAccess::stringAccessType);
  DbDocAccess::AccessType found = DbDocAccess::noAccessType;
  ASSERT_TRUE(copy.findAccessType(docType(1), fileType(1), found));
  EXPECT_EQ(found, DbDocAccess::stringAccessType);
  EXPECT_EQ(copy.entries(), 199u);
  EXPECT_EQ(copy.createAccess(docType(14), fileType(3))->type(), DbDocAccess::stringAccessType);

  // The original still answers with its own access type, so the copy shares no entries with it.
  ASSERT_TRUE(DbDocAccessFactory::the().findAccessType(docType(1), fileType(1), found));
  EXPECT_EQ(found, DbDocAccess::backedUpExternalBufferAccessType);
  EXPECT_EQ(DbDocAccessFactory::the().entries(), 198u);

  DbDocAccessFactory moved(std::move(copy));
  EXPECT_EQ(moved.entries(), 199u);
  // Assignment replaces the entries and does not merge them, or the count would stay at 199.
  moved = DbDocAccessFactory::the();
  EXPECT_EQ(moved.entries(), 198u);
}

TEST_F(AccessFactoryTest, DocAccessFillsTheAccessInForTheDocumentsFile) {
  TestPathDocument doc("C:/models/cell", false);
  // Differs from the path given to the constructor, so a mix-up of getString and getFullPathString
  // would show.
  doc.setFullPath("C:/models/full/cell");
  RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::fileType6);
  auto* strings = dynamic_cast<DbStringAccess*>(access.get());
  ASSERT_NE(strings, nullptr);
  RWClassicCString s;
  strings->getString(s);
  EXPECT_EQ(s, "C:/models/cell");
  strings->getFullPathString(s);
  EXPECT_EQ(s, "C:/models/full/cell");

  // The type name handed to setData is the file type's name: the in-memory access makes the
  // buffer of that name.
  DbIdxBufList list;
  // The document is given a pointer to the list, which is declared first and so outlives it.
  DbInMemoryDocument memory(&list);
  RTAutoPtr<DbDocAccess> inMemory = memory.docAccess(ApiDocument::gmftFile);
  ASSERT_NE(dynamic_cast<DbInMemoryBufferAccess*>(inMemory.get()), nullptr);
  EXPECT_EQ(static_cast<DbInMemoryBufferAccess*>(inMemory.get())->buffer(),
            list.findBuffer("gmft"));
  // One entry means the access and the lookup by name met in the same buffer, with no second one
  // made.
  EXPECT_EQ(list.entries(), 1u);
}

TEST_F(AccessFactoryTest, DocAccessIsEmptyWithoutARegistration) {
  DbNullDocument null;
  EXPECT_TRUE(null.docAccess(ApiDocument::gmFile).isNull());
  // The same document gets an access for one file type and none for another: the pair decides, not
  // the document type alone.
  TestPathDocument doc("C:/m", false, ApiDocument::restrictedPathDocType);
  EXPECT_TRUE(doc.docAccess(ApiDocument::gmftFile).isNull());
  EXPECT_FALSE(doc.docAccess(ApiDocument::gmFile).isNull());
}

}  // namespace
