// Document kinds: the file-type names, the null, path, stream and memory-buffer documents, and
// their registration at start-up.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <modeldb/platform/api/ApiDocumentFactory.h>
#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/os/IStream.h>

#include "DbDocument.h"
#include "DbIdxBufList.h"
#include "DbInit.h"
#include "DbInternalDocument.h"
#include "support/doc_documents.h"

namespace {

// Collects whatever operator<< writes for the document, so that a test can compare the complete
// text. A temporary document may be passed, because it lives until the call has returned.
std::string printed(DbDocument const& doc) {
  std::ostringstream out;
  out << doc;
  return out.str();
}

// ------------------------------------------------------------------ typeToString

struct FileTypeName {
  // Kept as a plain int and cast only in the test, so that the table can also hold numbers no file
  // type has, such as -1 and 100000.
  int type;
  // The expected name; an empty string marks a number for which typeToString has no name.
  const char* name;
};

class FileTypeNameTest : public ::testing::TestWithParam<FileTypeName> {};

TEST_P(FileTypeNameTest, NamesTheFileType) {
  EXPECT_EQ(DbDocument::typeToString(static_cast<ApiDocument::FileType>(GetParam().type)),
            GetParam().name);
}

// The table runs without a gap from -1 to 29 and then jumps to 100000. The numbers 0, 6, 8, 16,
// 17, 28 and 29 lie inside the range but have no name, so a lookup that merely checks the bounds
// is not enough.
INSTANTIATE_TEST_SUITE_P(
    Table, FileTypeNameTest,
    ::testing::Values(FileTypeName{-1, ""}, FileTypeName{0, ""}, FileTypeName{1, "gm"},
                      FileTypeName{2, "wm"}, FileTypeName{3, "geo"}, FileTypeName{4, "gri"},
                      FileTypeName{5, "ci"}, FileTypeName{6, ""}, FileTypeName{7, "gmapprox"},
                      FileTypeName{8, ""}, FileTypeName{9, "gmft"}, FileTypeName{10, "gmnw"},
                      FileTypeName{11, "gmmech"}, FileTypeName{12, "atr"},
                      FileTypeName{13, "gmapxconvex"}, FileTypeName{14, "app"},
                      FileTypeName{15, "gmstat"}, FileTypeName{16, ""}, FileTypeName{17, ""},
                      FileTypeName{18, "gmplc"}, FileTypeName{19, "gmperf"},
                      FileTypeName{20, "gmkindemo"}, FileTypeName{21, "gmsimperf"},
                      FileTypeName{22, "gmnapx"}, FileTypeName{23, "gmkin"},
                      FileTypeName{24, "nr"}, FileTypeName{25, "ne"}, FileTypeName{26, "nkin"},
                      FileTypeName{27, "jtistream"}, FileTypeName{28, ""},
                      FileTypeName{29, ""}, FileTypeName{100000, ""}),
    [](auto const& info) {
      // Test names may hold only letters, digits and underscores, so a minus sign is not possible:
      // -1 becomes Type999. The table must therefore not get a row for 999, since two tests would
      // then share a name.
      return "Type" + std::to_string(info.param.type < 0 ? 999 : info.param.type);
    });

// ------------------------------------------------------------------ registration

// Which class the document factory makes for a type after start-up.
struct Registered {
  ApiDocument::DocType type;
  // A row cannot store a class, so it stores a function that tests for that class; the instances
  // of isA below have the matching signature.
  bool (*isExpected)(ApiDocument const*);
};

class DocumentRegistrationTest : public ::testing::TestWithParam<Registered> {};

TEST_P(DocumentRegistrationTest, DbInitRegistersTheLibraryDocument) {
  // The registrations have to exist before a document is asked for by type. This runs once per
  // row, so repeated calls in one process must do no harm.
  dbInit();
  ApiDocumentRef doc(GetParam().type);
  // An assertion that stops the test here, because the next lines dereference the document.
  ASSERT_FALSE(doc.isNull());
  EXPECT_EQ(doc->type(), GetParam().type);
  EXPECT_TRUE(GetParam().isExpected(doc.get()));
}

template <class T>
bool isA(ApiDocument const* d) {
  // Also true for a class derived from T, and false for a null pointer.
  return dynamic_cast<T const*>(d) != nullptr;
}

// A new library document needs a row here with its type and class. The type's number forms the
// test name, so each type may appear in one row only.
INSTANTIATE_TEST_SUITE_P(
    Rows, DocumentRegistrationTest,
    ::testing::Values(Registered{ApiDocument::nullDocType, &isA<DbNullDocument>},
                      Registered{ApiDocument::internalDocType, &isA<DbInternalDocument>},
                      Registered{ApiDocument::inMemoryDocType, &isA<DbInMemoryDocument>},
                      Registered{ApiDocument::enhancedUnitedRepDocType,
                                 &isA<DbEnhancedUnitedRepDocument>}),
    [](auto const& info) { return "Type" + std::to_string(static_cast<int>(info.param.type)); });

// ------------------------------------------------------------------ null document

struct ExposedNullDocument : DbNullDocument {
  using DbNullDocument::copyDoc;
  using DbNullDocument::isEqual;
};

TEST(NullDocumentTest, IsEqualToAnyDocumentAndHashesLikeTheEmptyString) {
  ExposedNullDocument doc;
  DbInMemoryDocument memory;
  TestPathDocument path("a/b", false);
  EXPECT_EQ(doc.type(), ApiDocument::nullDocType);
  // The question is put to the null document, whose answer depends on neither the class nor the
  // content of the argument: a buffer document and a path document are both equal to it.
  EXPECT_TRUE(doc.isEqual(memory));
  EXPECT_TRUE(doc.isEqual(path));
  EXPECT_EQ(doc.hash(), RWClassicCString().hash(RWClassicCString::exact));
  doc.copyDoc(path);  // nothing to copy, nothing breaks
  EXPECT_EQ(printed(doc), "DbNullDocument");
}

TEST(NullDocumentTest, AllNullDocumentsAreOneDocumentForReferences) {
  // Two separate objects, so the equality below cannot come from comparing addresses. Equal
  // references must also hash alike, or a hashed container would keep both.
  ApiDocumentRef a(new DbNullDocument());
  ApiDocumentRef b(new DbNullDocument());
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hash(), b.hash());
}

TEST(DocumentDefaultsTest, DisplayNameIsEmptyAndSetDomainPathChangesNothing) {
  DbInMemoryDocument doc;
  // Starts with text in it, so that the check shows displayName clearing its argument and not just
  // leaving it alone.
  RWClassicCString name("before");
  doc.displayName(name);
  EXPECT_EQ(name, "");
  doc.setDomainPath(nullptr, true);
  EXPECT_EQ(doc.bufferList(), nullptr);
}

// ------------------------------------------------------------------ path and stream documents

TEST(PathDocumentTest, HashIgnoresLetterCaseAndPrintsThePath) {
  TestPathDocument lower("c:/models/cell", false);
  TestPathDocument upper("C:/Models/CELL", false);
  TestPathDocument other("c:/models/line", false);
  // The hash folds letter case, while the last check shows that the path itself is kept as it was
  // written.
  EXPECT_EQ(lower.hash(), upper.hash());
  EXPECT_NE(lower.hash(), other.hash());
  EXPECT_TRUE(lower.hasFilePath());
  EXPECT_EQ(printed(upper), "C:/Models/CELL");
}

struct DisplayNameRow {
  const char* path;
  const char* name;
};

class PathDisplayNameTest : public ::testing::TestWithParam<DisplayNameRow> {};

TEST_P(PathDisplayNameTest, IsTheFileNamePart) {
  TestPathDocument doc(GetParam().path, false);
  RWClassicCString name;
  doc.displayName(name);
  EXPECT_EQ(name, GetParam().name);
}

// The name starts after the last separator of either kind: in a/b\c that is the backslash, which
// leaves c. The extension stays part of the name, and a path ending in a separator gives an empty
// name.
INSTANTIATE_TEST_SUITE_P(Paths, PathDisplayNameTest,
                         ::testing::Values(DisplayNameRow{"C:/models/cell", "cell"},
                                           DisplayNameRow{"C:\\models\\cell.gm", "cell.gm"},
                                           DisplayNameRow{"a/b\\c", "c"},
                                           DisplayNameRow{"plain", "plain"},
                                           DisplayNameRow{"dir/", ""}, DisplayNameRow{"", ""}));

TEST(PathDocumentTest, BecomesTemporaryOnlyWhenChanged) {
  TestPathDocument doc("a", false);
  EXPECT_FALSE(doc.isTemporary());
  doc.changeToTmpDocument();
  EXPECT_TRUE(doc.isTemporary());
}

class TestStreamDocument : public DbIStreamDocument {
 public:
  DocType type() const override { return ApiDocument::streamDocType; }
  void getPath(RWClassicCString& p) const override { p = "s/t"; }
  void getFullPath(RWClassicCString& p) const override { p = "s/t"; }
  bool isFolder() const override { return false; }
  // Both flags are true, so the missing stream in the test below is not due to a document that
  // wants none.
  bool shouldHaveIStream() const override { return true; }
  bool mightHaveIStream() const override { return true; }

 protected:
  bool isEqual(ApiDocument const&) const override { return true; }
  void copyDoc(ApiDocument const&) override {}
};

TEST(StreamDocumentTest, HasNoStreamYetAndClearsNothing) {
  TestStreamDocument doc;
  // This test installs no resolver, and the manager that holds one is process-wide; a test that
  // installs one must take it out again, or this result could change.
  EXPECT_EQ(doc.computeIStream().p, nullptr);
  EXPECT_TRUE(doc.clearCachedData());
  EXPECT_TRUE(doc.hasFilePath());
}

// ------------------------------------------------------------------ memory-buffer documents

TEST(MemoryDocumentTest, DocumentsOverOneListAreEqualAndHashAlike) {
  // The documents keep the address of their list, so the lists are declared first and are
  // destroyed after the references.
  DbIdxBufList list;
  DbIdxBufList other;
  ApiDocumentRef a(new DbInMemoryDocument(&list));
  ApiDocumentRef b(new DbInMemoryDocument(&list));
  ApiDocumentRef c(new DbInMemoryDocument(&other));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hash(), b.hash());
  // Both lists are empty, yet the documents differ: the list's identity counts, not its content.
  EXPECT_FALSE(a == c);
  EXPECT_NE(a.hash(), c.hash());
  ApiDocumentRef rep(new DbEnhancedUnitedRepDocument(&list));
  EXPECT_FALSE(a == rep) << "another type is another document";
}

TEST(MemoryDocumentTest, MemBufferIsTheListsNamedBufferCreatedWhenMissing) {
  DbIdxBufList list;
  DbEnhancedUnitedRepDocument doc(&list);
  // The first call finds no buffer of that name and creates it in the list. The second call below
  // must return the same pointer, not a second buffer.
  IdxBuf* gm = DbDocumentTestPeer::memBuffer(doc, "gm");
  ASSERT_NE(gm, nullptr);
  EXPECT_EQ(list.findBuffer("gm"), gm);
  EXPECT_EQ(DbDocumentTestPeer::memBuffer(doc, "gm"), gm);
}

TEST(MemoryDocumentTest, PrintSaysItIsNotImplementedForTheType) {
  DbIdxBufList list;
  // The text ends with the number of the document type, here 6 and below 13, so renumbering the
  // enumeration breaks these expectations.
  EXPECT_EQ(printed(DbInMemoryDocument(&list)),
            "DbDocument::print not implemented for the document of type:6.");
  EXPECT_EQ(printed(DbEnhancedUnitedRepDocument(&list)),
            "DbDocument::print not implemented for the document of type:13.");
}

// Regression: the factory constructs memory documents without a list; every operation must be
// safe on that state.
TEST(MemoryDocumentTest, FactoryMadeDocumentsWithoutAListAreSafe) {
  dbInit();
  for (ApiDocument::DocType t : {ApiDocument::inMemoryDocType,
                                 ApiDocument::enhancedUnitedRepDocType}) {
    ApiDocumentRef made(t);
    ApiDocumentRef again(t);
    ASSERT_FALSE(made.isNull());
    auto* doc = dynamic_cast<DbMemoryBufferDocument*>(made.get());
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->bufferList(), nullptr);
    EXPECT_EQ(doc->hash(), 0u);
    // Without a list there is nowhere to create the missing buffer, so the answer is null instead
    // of a new buffer.
    EXPECT_EQ(DbDocumentTestPeer::memBuffer(*doc, "gm"), nullptr);
    EXPECT_TRUE(made == again) << "two documents without a list compare their null lists";
    DbIdxBufList list;
    // The two classes are siblings, so the conditional operator needs one branch cast to the
    // common base before it can find a type for both.
    ApiDocumentRef withList(t == ApiDocument::inMemoryDocType
                                ? static_cast<ApiDocument*>(new DbInMemoryDocument(&list))
                                : new DbEnhancedUnitedRepDocument(&list));
    EXPECT_FALSE(made == withList);
  }
}

TEST(MemoryDocumentTest, ReferenceToAnUnownedDocumentCopiesItsList) {
  dbInit();
  DbIdxBufList list;
  DbInMemoryDocument local(&list);
  ApiDocumentRef ref(local);  // not owned by references: the factory makes a copy
  ASSERT_FALSE(ref.isNull());
  EXPECT_NE(ref.get(), &local);
  // The copy points to the same list and does not duplicate the buffers, so the list must outlive
  // the reference as well as the local document.
  EXPECT_EQ(static_cast<DbMemoryBufferDocument*>(ref.get())->bufferList(), &list);
  EXPECT_TRUE(ref == ApiDocumentRef(new DbInMemoryDocument(&list)));
}

}  // namespace
