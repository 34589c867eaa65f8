/*
 * Supplies the behaviour a document class falls back on when it defines none of its own, and the
 * null document that stands for no document. File type names come from a fixed table. The
 * old-format defaults form a pair: an empty string is written as the library, and one string is
 * read back and dropped, which keeps the file in step. Streaming a document goes through its print
 * method.
 */
#include "DbDocument.h"

#include <ostream>

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>

#include "DbOldLibrary.h"

namespace {

// The names of the file types, indexed by ApiDocument::FileType; an empty entry is a type
// without a name. Types beyond the table have none either.
const char* const kFileTypeNames[] = {
    "",             // 0
    "gm",           // 1
    "wm",           // 2
    "geo",          // 3
    "gri",          // 4
    "ci",           // 5
    "",             // 6
    "gmapprox",     // 7
    "",             // 8
    "gmft",         // 9
    "gmnw",         // 10
    "gmmech",       // 11
    "atr",          // 12
    "gmapxconvex",  // 13
    "app",          // 14
    "gmstat",       // 15
    "",             // 16
    "",             // 17
    "gmplc",        // 18
    "gmperf",       // 19
    "gmkindemo",    // 20
    "gmsimperf",    // 21
    "gmnapx",       // 22
    "gmkin",        // 23
    "nr",           // 24
    "ne",           // 25
    "nkin",         // 26
    "jtistream",    // 27
};

// Taken from the table itself, so the range check in typeToString follows when a name is appended.
// The 28 entries make 0 to 27 valid.
constexpr int kFileTypeNameCount = static_cast<int>(sizeof kFileTypeNames / sizeof kFileTypeNames[0]);

}  // namespace

// ------------------------------------------------------------------ DbDocument

DbDocument::DbDocument() : ApiDocument() {}

DbDocument::DbDocument(DbDocument const& other) = default;

DbDocument& DbDocument::operator=(DbDocument const& other) = default;

DbDocument::~DbDocument() = default;

RWClassicCString DbDocument::typeToString(ApiDocument::FileType fileType) {
  const int t = static_cast<int>(fileType);
  // The signed conversion lets one test reject values on both sides of the table: 27 gives
  // "jtistream", while -1 and 28 give an empty string.
  if (t < 0 || t >= kFileTypeNameCount) return RWClassicCString();
  return RWClassicCString(kFileTypeNames[t]);
}

IdxOFile& DbDocument::writeOldLibrary(IdxOFile& file) const {
  RWClassicCString none;
  IdxSpecificObject<RWClassicCString> data(none);
  return file << data;
}

IdxIFile& DbDocument::readOldLibrary(DbOldName const&, IdxIFile& file) {
  // The string must be read even though nobody wants it, because whatever follows in the file
  // starts after it.
  RWClassicCString discarded;
  IdxSpecificObject<RWClassicCString> data(discarded);
  return file >> data;
}

IdxOFile& DbDocument::writeOldName(IdxOFile& file) const {
  const DbOldName none;  // empty private name and alias
  return file << none;
}

void DbDocument::setDomainPath(DbDomain*, bool) {}

// Assigning, rather than leaving the argument alone, makes sure that the caller's earlier text
// does not pass for a name.
void DbDocument::displayName(RWClassicCString& name) const { name = RWClassicCString(); }

std::basic_ostream<char>& DbDocument::print(std::basic_ostream<char>& out) const {
  // A class without its own print still yields readable output; with a type value of 5 the text
  // ends in "type:5.".
  return out << "DbDocument::print not implemented for the document of type:"
             << static_cast<int>(type()) << ".";
}

std::ostream& operator<<(std::ostream& out, DbDocument const& doc) { return doc.print(out); }

// ------------------------------------------------------------------ DbNullDocument

DbNullDocument::DbNullDocument() : DbDocument() {}

DbNullDocument::~DbNullDocument() = default;

// Hashing an empty string gives all null documents the same value, as isEqual requires of
// documents it calls equal.
unsigned int DbNullDocument::hash() const { return RWClassicCString().hash(RWClassicCString::exact); }

ApiDocument::DocType DbNullDocument::type() const { return nullDocType; }

// The argument is not examined, so the answer is true even for a document of another type.
bool DbNullDocument::isEqual(ApiDocument const&) const { return true; }

void DbNullDocument::copyDoc(ApiDocument const&) {}

std::basic_ostream<char>& DbNullDocument::print(std::basic_ostream<char>& out) const {
  return out << "DbNullDocument";
}
