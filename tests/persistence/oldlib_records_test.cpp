// The old-library record classes: their stored form, the folder-ending rule on reading, and
// the internal document's old name and placeholder library.
#include <gtest/gtest.h>

#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "DbInternalDocument.h"
#include "DbOldLibrary.h"
#include "support/doc_documents.h"

namespace {

// Reads a DbOldName's stored form item by item: a string as own data, then one object whose own
// data is the alias string.
struct OldNameShape : IdxObject {
  // The alias is a nested object with data of its own, so its end is checked separately from the
  // end of the name record around it.
  struct AliasShape : IdxObject {
    RWClassicCString alias;
    bool endsAfterAlias = false;
    IdxIFile& readIdx(IdxIFile& file) override {
      file >> alias;
      endsAfterAlias = file.atEnd();
      return file;
    }
  };
  RWClassicCString name;
  AliasShape alias;
  bool endsAfterName = false;
  // The stored order is name, then alias, the reverse of the DbOldName constructor's arguments.
  // The end is asked only after both, so a third item would leave the flag false.
  IdxIFile& readIdx(IdxIFile& file) override {
    file >> name >> alias;
    endsAfterName = file.atEnd();
    return file;
  }
};

// Returns a value, so it uses EXPECT checks, as gtest's ASSERT forms need a void function. After a
// failed write or read the caller still gets a shape and its own checks run.
OldNameShape shapeOf(IdxObject const& record) {
  IdxBuf file;
  EXPECT_TRUE(testWriteIdxFile(file, [&](IdxOFile& f) { f << record; }));
  OldNameShape shape;
  EXPECT_TRUE(testReadIdxFile(file, [&](IdxIFile& f) { f >> shape; }));
  return shape;
}

TEST(OldNameTest, ConstructorTakesAliasThenPrivateName) {
  const DbOldName name(DbOldAlias(RWClassicCString("a")), RWClassicCString("n"));
  EXPECT_EQ(name.privateName(), "n");
  EXPECT_EQ(name.libAlias().getAlias(), "a");
  const DbOldName empty;
  EXPECT_EQ(empty.privateName(), "");
  EXPECT_EQ(empty.libAlias().getAlias(), "");
}

TEST(OldNameTest, StoresPrivateNameAsOwnDataAndAliasAsOneIndexedObject) {
  // Alias and name are different words, so a swap of the two while writing would show.
  const OldNameShape shape =
      shapeOf(DbOldName(DbOldAlias(RWClassicCString("alias")), RWClassicCString("lib")));
  EXPECT_EQ(shape.name, "lib");
  EXPECT_EQ(shape.alias.alias, "alias");
  EXPECT_TRUE(shape.alias.endsAfterAlias);
  EXPECT_TRUE(shape.endsAfterName);
}

// A private name as written, and the name expected once the record has been read.
struct StoredName {
  const char* stored;
  const char* read;
};

class OldNameReadTest : public ::testing::TestWithParam<StoredName> {};

// The name is written in full and shortened by the read. The alias is checked too, since dropping
// the ending must not disturb the item after it.
TEST_P(OldNameReadTest, DropsTheFolderEndingOnlyAtTheEnd) {
  const DbOldName written(DbOldAlias(RWClassicCString("a")),
                          RWClassicCString(std::string(GetParam().stored)));
  IdxBuf file;
  ASSERT_TRUE(testWriteIdxFile(file, [&](IdxOFile& f) { f << written; }));
  DbOldName read;
  ASSERT_TRUE(testReadIdxFile(file, [&](IdxIFile& f) { f >> read; }));
  EXPECT_EQ(read.privateName().std(), std::string(GetParam().read));
  EXPECT_EQ(read.libAlias().getAlias(), "a");
}

// The ending is the last four characters: a slash, any one character, then "gm" in lower case.
// "lib/xgm" and the newline row therefore lose it, while "lib/a.gm" keeps it because its last four
// are "a.gm". It is dropped once, so "a/.gm/.gm" gives "a/.gm", and "/.gm" leaves nothing, while
// ".gm" is too short to match.
INSTANTIATE_TEST_SUITE_P(Names, OldNameReadTest,
                         ::testing::Values(StoredName{"lib/.gm", "lib"},
                                           StoredName{"lib/xgm", "lib"},
                                           StoredName{"lib/a.gm", "lib/a.gm"},
                                           StoredName{"lib.gm", "lib.gm"},
                                           StoredName{"lib/.gm/x", "lib/.gm/x"},
                                           StoredName{"lib/.gmx", "lib/.gmx"},
                                           StoredName{"lib/.GM", "lib/.GM"},
                                           StoredName{"/.gm", ""},
                                           StoredName{".gm", ".gm"},
                                           StoredName{"a/.gm/.gm", "a/.gm"},
                                           StoredName{"C:/models/cell/\ngm", "C:/models/cell"},
                                           StoredName{"", ""}));

TEST(OldNameTest, DamagedRecordFailsTheFile) {
  ApiErrCapture errors;
  IdxBuf file;
  ASSERT_TRUE(testWriteIdxFile(file, [](IdxOFile& f) {
    struct NameOnly : IdxObject {
      // Writes the private name and stops, so the record is cut at an item border and only the
      // alias object is lacking.
      IdxOFile& writeIdx(IdxOFile& out) const override { return out << RWClassicCString("n"); }
    } record;
    f << record;
  }));
  DbOldName read;
  EXPECT_FALSE(testReadIdxFile(file, [&](IdxIFile& f) { f >> read; })) << "the alias is missing";
  EXPECT_EQ(read.libAlias().getAlias(), "");
}

// ------------------------------------------------------------------ internal document

TEST(InternalOldLibraryTest, OldNameCarriesTheNameAndTheInternalAlias) {
  // The shape read below returns the raw stored string, so a name containing "/.gm" is seen
  // exactly as it was written.
  const DbInternalDocument doc(RWClassicCString("A/.gmx"));
  IdxBuf file;
  ASSERT_TRUE(testWriteIdxFile(file, [&](IdxOFile& f) { doc.writeOldName(f); }));
  OldNameShape shape;
  ASSERT_TRUE(testReadIdxFile(file, [&](IdxIFile& f) { f >> shape; }));
  EXPECT_EQ(shape.name, "A/.gmx");
  EXPECT_EQ(shape.alias.alias, "internal_database_alias");
}

TEST(InternalOldLibraryTest, LibraryIsAnEmptyOldNameAndReadingTakesTheOldNamesName) {
  const DbInternalDocument written(RWClassicCString("A"));
  IdxBuf file;
  ASSERT_TRUE(testWriteIdxFile(file, [&](IdxOFile& f) {
    written.writeOldLibrary(f);
    // A value right behind the library; the last read of this test finds it only if readOldLibrary
    // takes neither more nor less than the library.
    f << 42;
  }));
  // The placeholder library is one object holding one empty DbOldName.
  struct LibraryShape : IdxObject {
    // Starts non-empty, so the empty strings checked below must have come from the file.
    DbOldName inner{DbOldAlias(RWClassicCString("x")), RWClassicCString("y")};
    IdxIFile& readIdx(IdxIFile& f) override { return f >> inner; }
  } shape;
  ASSERT_TRUE(testReadIdxFile(file, [&](IdxIFile& f) { f >> shape; }));
  EXPECT_EQ(shape.inner.privateName(), "");
  EXPECT_EQ(shape.inner.libAlias().getAlias(), "");

  DbInternalDocument read;
  // This name differs from the "A" of the document that wrote the library, which shows that
  // reading takes the name from the old name passed in and not from the library.
  const DbOldName oldName(DbOldAlias(RWClassicCString("internal_database_alias")),
                          RWClassicCString("from old name"));
  int after = 0;
  // Reads the same buffer a second time, from its beginning, now through the document's own
  // reader.
  ASSERT_TRUE(testReadIdxFile(file, [&](IdxIFile& f) {
    read.readOldLibrary(oldName, f);
    f >> after;
  }));
  EXPECT_EQ(read.name(), "from old name");
  EXPECT_EQ(after, 42) << "the library record was consumed whole";
}

}  // namespace
