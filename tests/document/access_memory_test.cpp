// The accesses without a file of their own: named buffers of in-memory documents, the buffer
// of an internal database, and the path strings of the string access.
#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <ostream>
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>

#include "DbDatabase.h"
#include "DbDatabaseMgr.h"
#include "DbDocAccess.h"
#include "DbDocument.h"
#include "DbIdxBufList.h"
#include "DbInternalDocument.h"
#include "document/access_support.h"
#include "support/doc_documents.h"

namespace {

using acctest::take;

// Checks what the accesses of in-memory, internal and path documents give their callers: stream
// buffers over kept bytes, or path strings. A test asks a document for the access of a file type,
// casts it to the expected class, writes through put and reads back through take from
// access_support.h. The bytes live in the buffer list or in the host's internal database and not
// in the access, so a second access or a copy reads what the first one wrote. A null buffer fails
// the assertion in put before anything is written.
void put(std::basic_streambuf<char>* sb, std::string const& bytes) {
  ASSERT_NE(sb, nullptr);
  std::ostream out(sb);
  out << bytes << std::flush;
}

using MemoryAccessTest = DocTest;

TEST_F(MemoryAccessTest, InMemoryFilesAreTheNamedBuffersOfTheList) {
  DbIdxBufList list;
  DbInMemoryDocument doc(&list);
  RTAutoPtr<DbDocAccess> gm = doc.docAccess(ApiDocument::gmFile);
  auto* access = dynamic_cast<DbInMemoryBufferAccess*>(gm.get());
  ASSERT_NE(access, nullptr);
  // Two null pointers would pass this comparison too; the null check in put below rules that case
  // out.
  EXPECT_EQ(access->buffer(), list.findBuffer("gm"));

  put(access->outputBuffer(), "first");
  EXPECT_EQ(take(access->inputBuffer()), "first");
  EXPECT_EQ(take(access->inputBuffer()), "first") << "each input starts at the beginning";
  // The new text is shorter than the old, so overwriting without truncating would leave "2ndst"
  // here.
  put(access->outputBuffer(), "2nd");
  EXPECT_EQ(take(access->inputBuffer()), "2nd") << "output replaces the content";

  // Another access of the same file shares the buffer; a copy of the access too.
  RTAutoPtr<DbDocAccess> again = doc.docAccess(ApiDocument::gmFile);
  EXPECT_EQ(take(static_cast<DbInMemoryBufferAccess*>(again.get())->inputBuffer()), "2nd");
  DbInMemoryBufferAccess copy(*access);
  EXPECT_EQ(copy.buffer(), access->buffer());
  // Three accesses have used "gm" by now, and one entry shows that they found the buffer instead
  // of adding another.
  EXPECT_EQ(list.entries(), 1u);
}

TEST_F(MemoryAccessTest, EnhancedUnitedRepFilesAreNamedBuffersToo) {
  DbIdxBufList list;
  DbEnhancedUnitedRepDocument doc(&list);
  RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::gmkinFile);
  ASSERT_NE(dynamic_cast<DbInMemoryBufferAccess*>(access.get()), nullptr);
  EXPECT_NE(list.findBuffer("gmkin"), nullptr);
  EXPECT_TRUE(doc.docAccess(ApiDocument::gmftFile).isNull()) << "13 has no file type 9";
}

// Asking a document that has no list still yields an access; the missing list shows up as null
// stream buffers, which callers have to check for.
TEST_F(MemoryAccessTest, AnAccessWithoutABufferHandsOutNone) {
  DbInMemoryDocument listless;
  RTAutoPtr<DbDocAccess> access = listless.docAccess(ApiDocument::gmFile);
  auto* memory = dynamic_cast<DbInMemoryBufferAccess*>(access.get());
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->inputBuffer(), nullptr);
  EXPECT_EQ(memory->outputBuffer(), nullptr);
  DbInMemoryBufferAccess wrongKind;
  wrongKind.setData(TestPathDocument(), "gm");
  EXPECT_EQ(wrongKind.outputBuffer(), nullptr);
}

TEST_F(MemoryAccessTest, InternalFilesAreTheInternalDatabasesBuffer) {
  auto host = open(dbTestDoc("host"));
  ApiDocumentRef doc(new DbInternalDocument(RWClassicCString("inner")));
  auto& internal = static_cast<DbInternalDocument&>(*doc);
  // The host link comes first, because the bytes are kept in an internal database registered with
  // the host; the orphan test below gets null buffers without it.
  internal.setHostDatabase(*host);

  RTAutoPtr<DbDocAccess> access = internal.docAccess(ApiDocument::gmFile);
  auto* buffers = dynamic_cast<DbInternalBufferAccess*>(access.get());
  ASSERT_NE(buffers, nullptr);
  EXPECT_EQ(buffers->document().get(), doc.get()) << "a document owned by references is shared";
  put(buffers->outputBuffer(), "inside the host");
  EXPECT_EQ(take(buffers->inputBuffer()), "inside the host");

  DbInternalBufferAccess copy(*buffers);
  EXPECT_EQ(take(copy.inputBuffer()), "inside the host");
  EXPECT_EQ(host->database().internalDatabases().entries(), 1u);
}

TEST_F(MemoryAccessTest, AnInternalAccessWithoutAnOpenHostHandsOutNoBuffer) {
  ApiDocumentRef doc(new DbInternalDocument(RWClassicCString("orphan")));
  RTAutoPtr<DbDocAccess> access =
      static_cast<DbInternalDocument&>(*doc).docAccess(ApiDocument::gmFile);
  auto* buffers = dynamic_cast<DbInternalBufferAccess*>(access.get());
  ASSERT_NE(buffers, nullptr);
  EXPECT_EQ(buffers->inputBuffer(), nullptr);
  EXPECT_EQ(buffers->outputBuffer(), nullptr);
  EXPECT_EQ(databaseCount(), 0u) << "asking opens nothing";
  DbInternalBufferAccess wrongKind;
  wrongKind.setData(DbNullDocument(), "");
  EXPECT_EQ(wrongKind.inputBuffer(), nullptr);
}

TEST_F(MemoryAccessTest, StringAccessTakesThePathsAndTheRealName) {
  // The real name is what follows the last backslash, or the last slash if there is no backslash.
  // For "a\b/c" that is the text after index 1, "b/c"; where nothing follows the separator, as in
  // "a/b/", the whole path comes back.
  struct Row {
    const char* fullPath;
    const char* realName;
  } const rows[] = {
      {"a/b\\c", "c"},
      {"abc", "abc"},
      {"C:/models/cell", "cell"},
      {"a\\b/c", "b/c"},  // the last backslash wins over any slash
      {"a/b/", "a/b/"},   // ends with the separator: the whole string
      {"a\\", "a\\"},
      {"", ""},
  };
  for (Row const& r : rows) {
    TestPathDocument doc("the/path", false);
    doc.setFullPath(r.fullPath);
    RTAutoPtr<DbDocAccess> access = doc.docAccess(ApiDocument::ciFile);
    auto* strings = dynamic_cast<DbStringAccess*>(access.get());
    ASSERT_NE(strings, nullptr);
    RWClassicCString s;
    strings->getRealName(s);
    EXPECT_EQ(s, r.realName) << r.fullPath;
    // The same string is reused for the three getters, so each must replace its content rather
    // than append.
    strings->getFullPathString(s);
    EXPECT_EQ(s, r.fullPath);
    strings->getString(s);
    EXPECT_EQ(s, "the/path");
    DbStringAccess copy(*strings);
    copy.getRealName(s);
    EXPECT_EQ(s, r.realName);
  }
  DbStringAccess none;
  none.setData(DbNullDocument(), "");
  // Starts non-empty to show that the call clears the string instead of leaving it untouched.
  RWClassicCString s("x");
  none.getFullPathString(s);
  EXPECT_EQ(s, "");
}

}  // namespace
