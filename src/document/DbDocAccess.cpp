// The access base classes, the access table and its factory.
#include "DbDocAccess.h"

#include <cstdint>

#include "DbNodeFactory.h"

// ------------------------------------------------------------------ DbDocAccess

DbDocAccess::DbDocAccess() = default;
// Defaulting the copy here, outside the class body, makes it user-provided: the compiler still
// writes a memberwise copy, but the class does not count as trivially copyable, so its objects
// must not be duplicated with memcpy.
DbDocAccess::DbDocAccess(DbDocAccess const&) = default;
// Assignment goes member by member, with each member's own assignment operator. A member added to
// the class is covered without touching this line, so one that owns a resource needs copy
// semantics of its own that suit both this and the copy constructor.
DbDocAccess& DbDocAccess::operator=(DbDocAccess const&) = default;
// The definition sits in this source file, so a later change to what destruction does needs only
// this file recompiled, not every user of the header.
DbDocAccess::~DbDocAccess() = default;

// ------------------------------------------------------------------ DbBufferAccess

DbBufferAccess::DbBufferAccess() = default;
// The base part is copied before the members, each by its own copy constructor. The derived
// accesses build on this class, so state added here becomes part of what a copy of them would
// carry.
DbBufferAccess::DbBufferAccess(DbBufferAccess const& other) = default;
// Like the copy constructor, this replaces the base part and then the members in declaration
// order. If one of those assignments throws, the ones already done are not undone.
DbBufferAccess& DbBufferAccess::operator=(DbBufferAccess const& other) = default;
// Runs after the destructor of any derived access has finished, so nothing done here may rely on a
// derived class's members, such as the file buffer or lock of the external accesses: they are
// already gone.
DbBufferAccess::~DbBufferAccess() = default;

// ------------------------------------------------------------------ DbDocAccessKey

DbDocAccessKey::DbDocAccessKey(ApiDocument::DocType docType, ApiDocument::FileType fileType)
    : docType_(docType), fileType_(fileType) {}

// The two enum values are all that the comparison and the hash look at, so a copied key finds the
// same table entry as the key it was copied from.
DbDocAccessKey::DbDocAccessKey(DbDocAccessKey const& other) = default;

// Assigning changes both fields and with them the hash. A key that already sits in a hashed table
// must therefore not be assigned to: its entry would stay filed under the old value and lookups
// for either pair could miss it.
DbDocAccessKey& DbDocAccessKey::operator=(DbDocAccessKey const& other) = default;

// Two keys are equal when both halves match, because neither half alone decides an access: the
// table gives the same file type different accesses for different documents. For fileType28, the
// stream document has hostAccessType13 while the path document has stringAccessType.
bool DbDocAccessKey::operator==(DbDocAccessKey const& other) const {
  // hash() reads these same two fields and nothing else, so equal keys have equal hashes, which a
  // hashed lookup depends on. A field added to this comparison may be left out of the hash, but
  // one added to the hash must be compared here too, or equal keys could land in different places.
  return docType_ == other.docType_ && fileType_ == other.fileType_;
}

// Mixes the pair as 7 * file type + 3 * document type and reduces it by 64. With file type 28 and
// document type 2 the sum is 196 + 6 = 202, and 202 % 64 gives 10. Different pairs may share a
// result: file type 3 with document type 0 and file type 0 with document type 7 both sum to 21. A
// match of hashes therefore proves nothing until operator== has confirmed it.
int DbDocAccessKey::hash() const {
  // Unsigned arithmetic wraps where the signed sum would overflow; the 32-bit pattern is then
  // read back as signed, and % keeps the dividend's sign.
  const std::uint32_t sum = 7u * static_cast<std::uint32_t>(fileType_) +
                            3u * static_cast<std::uint32_t>(docType_);
  // A sum of 2^31 or more turns negative here. File type -1 with document type 2, for example,
  // wraps to 0xFFFFFFFF, which is read back as -1. Before C++20 the language left this conversion
  // to the implementation; the usual two's complement compilers keep the bit pattern, and C++20
  // requires it.
  const std::int32_t value = static_cast<std::int32_t>(sum);
  // The result lies between -63 and 63, not between 0 and 63: -1 % 64 stays -1. Small non-negative
  // enum values give a non-negative result. Code that uses this value directly as an array index
  // would have to bring it into range first.
  return static_cast<int>(value % 64);
}

// ------------------------------------------------------------------ DbDocAccessType

DbDocAccessType::DbDocAccessType() : accessType_(DbDocAccess::noAccessType) {}

// Wraps the enum value so that it can be stored as the table's value type; registerAccessor()
// builds one for each entry and findAccessType() unwraps it again. The value is taken as given,
// with no check that an access class exists for it.
DbDocAccessType::DbDocAccessType(DbDocAccess::AccessType accessType) : accessType_(accessType) {}

// The wrapped access type is plain data, so a copy is independent: assigning to the copy leaves
// the table entry it came from as it was.
DbDocAccessType::DbDocAccessType(DbDocAccessType const& other) = default;

// Replaces the wrapped value only. Unlike a key, a stored value may be overwritten in place, since
// neither the hash nor the comparison of the entry's key depends on it.
DbDocAccessType& DbDocAccessType::operator=(DbDocAccessType const& other) = default;

// ------------------------------------------------------------------ DbDocAccessFactory

namespace {

using Registration = DbDocAccessFactory::Registration;

using Doc = ApiDocument;     // document types and file types
using Access = DbDocAccess;  // access types

// (document type, file type, access type), going through the file types in the order of the
// ordinary documents' list (the host stream's file last) and, for each, the document types
// that have it.
//
// The path, directory, managed and local documents have the whole list; the restricted path
// document lacks the gmft and ci files; the two stream documents add the host stream's file,
// and the stream document keeps file type 28 in the host's access. The internal document has
// one file, in its database's buffer; the in-memory documents keep theirs in named buffers.
constexpr Registration kAccessTable[] = {
    // gmFile
    {Doc::pathDocType, Doc::gmFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmFile, Access::backedUpExternalBufferAccessType},
    {Doc::internalDocType, Doc::gmFile, Access::internalBufferAccessType},
    {Doc::inMemoryDocType, Doc::gmFile, Access::inMemoryBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::gmFile, Access::inMemoryBufferAccessType},
    // gmapproxFile
    {Doc::pathDocType, Doc::gmapproxFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmapproxFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmapproxFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmapproxFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmapproxFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmapproxFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmapproxFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::gmapproxFile, Access::inMemoryBufferAccessType},
    // gmapxconvexFile
    {Doc::pathDocType, Doc::gmapxconvexFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmapxconvexFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmapxconvexFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmapxconvexFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmapxconvexFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmapxconvexFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmapxconvexFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::gmapxconvexFile, Access::inMemoryBufferAccessType},
    // gmftFile
    {Doc::pathDocType, Doc::gmftFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmftFile, Access::backedUpExternalBufferAccessType},
    {Doc::inMemoryDocType, Doc::gmftFile, Access::inMemoryBufferAccessType},
    {Doc::managedDocType, Doc::gmftFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmftFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmftFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmftFile, Access::backedUpExternalBufferAccessType},
    // fileType6
    {Doc::pathDocType, Doc::fileType6, Access::stringAccessType},
    {Doc::directoryDocType, Doc::fileType6, Access::stringAccessType},
    {Doc::restrictedPathDocType, Doc::fileType6, Access::stringAccessType},
    {Doc::managedDocType, Doc::fileType6, Access::stringAccessType},
    {Doc::streamDocType, Doc::fileType6, Access::stringAccessType},
    {Doc::streamPathDocType, Doc::fileType6, Access::stringAccessType},
    {Doc::localDocType, Doc::fileType6, Access::stringAccessType},
    // fileType8
    {Doc::pathDocType, Doc::fileType8, Access::hostAccessType9},
    {Doc::directoryDocType, Doc::fileType8, Access::hostAccessType9},
    {Doc::restrictedPathDocType, Doc::fileType8, Access::hostAccessType9},
    {Doc::managedDocType, Doc::fileType8, Access::hostAccessType9},
    {Doc::streamDocType, Doc::fileType8, Access::hostAccessType9},
    {Doc::streamPathDocType, Doc::fileType8, Access::hostAccessType9},
    {Doc::localDocType, Doc::fileType8, Access::hostAccessType9},
    // prototypeDirectoryFile
    {Doc::pathDocType, Doc::prototypeDirectoryFile, Access::physicalPrototypeAccessType},
    {Doc::directoryDocType, Doc::prototypeDirectoryFile, Access::physicalPrototypeAccessType},
    {Doc::restrictedPathDocType, Doc::prototypeDirectoryFile, Access::physicalPrototypeAccessType},
    {Doc::managedDocType, Doc::prototypeDirectoryFile, Access::physicalPrototypeAccessType},
    {Doc::streamDocType, Doc::prototypeDirectoryFile, Access::physicalPrototypeAccessType},
    {Doc::streamPathDocType, Doc::prototypeDirectoryFile, Access::physicalPrototypeAccessType},
    {Doc::localDocType, Doc::prototypeDirectoryFile, Access::physicalPrototypeAccessType},
    // ciFile
    {Doc::pathDocType, Doc::ciFile, Access::stringAccessType},
    {Doc::directoryDocType, Doc::ciFile, Access::stringAccessType},
    {Doc::managedDocType, Doc::ciFile, Access::stringAccessType},
    {Doc::streamDocType, Doc::ciFile, Access::stringAccessType},
    {Doc::streamPathDocType, Doc::ciFile, Access::stringAccessType},
    {Doc::localDocType, Doc::ciFile, Access::stringAccessType},
    // gmnwFile
    {Doc::pathDocType, Doc::gmnwFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmnwFile, Access::backedUpExternalBufferAccessType},
    {Doc::inMemoryDocType, Doc::gmnwFile, Access::inMemoryBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmnwFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmnwFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmnwFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmnwFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmnwFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::gmnwFile, Access::inMemoryBufferAccessType},
    // gmmechFile
    {Doc::pathDocType, Doc::gmmechFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmmechFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmmechFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmmechFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmmechFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmmechFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmmechFile, Access::backedUpExternalBufferAccessType},
    // wmFile
    {Doc::pathDocType, Doc::wmFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::wmFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::wmFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::wmFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::wmFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::wmFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::wmFile, Access::backedUpExternalBufferAccessType},
    // griFile
    {Doc::pathDocType, Doc::griFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::griFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::griFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::griFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::griFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::griFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::griFile, Access::backedUpExternalBufferAccessType},
    // atrFile
    {Doc::pathDocType, Doc::atrFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::atrFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::atrFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::atrFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::atrFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::atrFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::atrFile, Access::backedUpExternalBufferAccessType},
    // appFile
    {Doc::pathDocType, Doc::appFile, Access::specifiedExternalBufferAccessType},
    {Doc::directoryDocType, Doc::appFile, Access::specifiedExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::appFile, Access::specifiedExternalBufferAccessType},
    {Doc::managedDocType, Doc::appFile, Access::specifiedExternalBufferAccessType},
    {Doc::streamDocType, Doc::appFile, Access::specifiedExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::appFile, Access::specifiedExternalBufferAccessType},
    {Doc::localDocType, Doc::appFile, Access::specifiedExternalBufferAccessType},
    // gmstatFile
    {Doc::pathDocType, Doc::gmstatFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmstatFile, Access::backedUpExternalBufferAccessType},
    {Doc::inMemoryDocType, Doc::gmstatFile, Access::inMemoryBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmstatFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmstatFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmstatFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmstatFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmstatFile, Access::backedUpExternalBufferAccessType},
    // fileType16
    {Doc::pathDocType, Doc::fileType16, Access::stringAccessType},
    {Doc::directoryDocType, Doc::fileType16, Access::stringAccessType},
    {Doc::restrictedPathDocType, Doc::fileType16, Access::stringAccessType},
    {Doc::managedDocType, Doc::fileType16, Access::stringAccessType},
    {Doc::streamDocType, Doc::fileType16, Access::stringAccessType},
    {Doc::streamPathDocType, Doc::fileType16, Access::stringAccessType},
    {Doc::localDocType, Doc::fileType16, Access::stringAccessType},
    // gmplcFile
    {Doc::pathDocType, Doc::gmplcFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmplcFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmplcFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmplcFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmplcFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmplcFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmplcFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::gmplcFile, Access::inMemoryBufferAccessType},
    // gmperfFile
    {Doc::pathDocType, Doc::gmperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::localDocType, Doc::gmperfFile, Access::specifiedExternalBufferAccessType},
    // gmsimperfFile
    {Doc::pathDocType, Doc::gmsimperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmsimperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmsimperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmsimperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmsimperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmsimperfFile, Access::specifiedExternalBufferAccessType},
    {Doc::localDocType, Doc::gmsimperfFile, Access::specifiedExternalBufferAccessType},
    // gmkindemoFile
    {Doc::pathDocType, Doc::gmkindemoFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmkindemoFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmkindemoFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmkindemoFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmkindemoFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmkindemoFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmkindemoFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::gmkindemoFile, Access::inMemoryBufferAccessType},
    // gmnapxFile
    {Doc::pathDocType, Doc::gmnapxFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmnapxFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmnapxFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmnapxFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmnapxFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmnapxFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmnapxFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::gmnapxFile, Access::inMemoryBufferAccessType},
    // nrFile
    {Doc::pathDocType, Doc::nrFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::nrFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::nrFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::nrFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::nrFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::nrFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::nrFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::nrFile, Access::inMemoryBufferAccessType},
    // neFile
    {Doc::pathDocType, Doc::neFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::neFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::neFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::neFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::neFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::neFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::neFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::neFile, Access::inMemoryBufferAccessType},
    // nkinFile
    {Doc::pathDocType, Doc::nkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::nkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::nkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::nkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::nkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::nkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::nkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::nkinFile, Access::inMemoryBufferAccessType},
    // gmkinFile
    {Doc::pathDocType, Doc::gmkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::directoryDocType, Doc::gmkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::restrictedPathDocType, Doc::gmkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::managedDocType, Doc::gmkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamDocType, Doc::gmkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::streamPathDocType, Doc::gmkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::localDocType, Doc::gmkinFile, Access::backedUpExternalBufferAccessType},
    {Doc::enhancedUnitedRepDocType, Doc::gmkinFile, Access::inMemoryBufferAccessType},
    // fileType28
    {Doc::pathDocType, Doc::fileType28, Access::stringAccessType},
    {Doc::directoryDocType, Doc::fileType28, Access::stringAccessType},
    {Doc::restrictedPathDocType, Doc::fileType28, Access::stringAccessType},
    {Doc::managedDocType, Doc::fileType28, Access::stringAccessType},
    {Doc::streamDocType, Doc::fileType28, Access::hostAccessType13},
    {Doc::streamPathDocType, Doc::fileType28, Access::stringAccessType},
    {Doc::localDocType, Doc::fileType28, Access::stringAccessType},
    // jtistreamFile
    {Doc::streamDocType, Doc::jtistreamFile, Access::iStreamAccessType},
    {Doc::streamPathDocType, Doc::jtistreamFile, Access::iStreamAccessType},
};

// Derived from the array itself, so it follows the initializer at compile time. It is the bound
// that libraryRegistrations() hands out, since the array has no end marker.
constexpr std::size_t kAccessTableRows = sizeof kAccessTable / sizeof kAccessTable[0];
// Stops the build when a row is added or dropped by accident, so an intended change must update
// this number as well. It checks only the count: a row replaced by a wrong one, or a pair entered
// twice in place of another, still passes.
static_assert(kAccessTableRows == 198, "the access table has 198 registrations");

// The size the factory gives its table at construction. With 198 rows, 64 buckets hold about three
// entries each if they are spread evenly. The modulus in DbDocAccessKey::hash() is a separate
// literal with the same value: raising this constant alone does not widen the range of the hashes,
// which would still reach no further than 63.
constexpr std::size_t kFactoryBuckets = 64;

}  // namespace

// Gives every caller the same factory, built and filled on the first call. The reference is not
// const, so an entry registered through it changes what later lookups see in the whole process.
DbDocAccessFactory& DbDocAccessFactory::the() {
  // C++11 and later run this initialization once even when several threads arrive together; the
  // others wait until the constructor, init() included, has finished, so none sees a half-filled
  // table. That guarantee covers construction only: registering an entry while another thread
  // looks one up needs synchronization by the callers. The rows are constexpr, so a first call
  // during static initialization finds them ready too.
  static DbDocAccessFactory instance;
  return instance;
}

// The table has to exist before init() inserts into it, which the member initializer ensures. A
// factory built this way starts with the library's rows, whatever has been registered in another
// one.
DbDocAccessFactory::DbDocAccessFactory() : table_(kFactoryBuckets) { init(); }

// Copies the other factory's table as it stands and does not run init(), so entries registered
// after construction come along and the library's rows are not inserted a second time.
DbDocAccessFactory::DbDocAccessFactory(DbDocAccessFactory const& other) = default;

// A move copies: the process-wide table must stay whole whatever is moved from it.
DbDocAccessFactory::DbDocAccessFactory(DbDocAccessFactory&& other) : table_(other.table_) {}

// The table held so far is replaced, not merged: a pair registered only in this factory is no
// longer found afterwards unless the other one has it too.
DbDocAccessFactory& DbDocAccessFactory::operator=(DbDocAccessFactory const& other) = default;

// Keeps the rule of the move constructor for assignment. A defaulted move assignment would move
// the table member and could leave the source, possibly the shared instance, without its entries.
DbDocAccessFactory& DbDocAccessFactory::operator=(DbDocAccessFactory&& other) {
  // Inside the function `other` is a named variable and so an lvalue, which makes this a copy
  // assignment despite the && in the signature. Writing std::move(other.table_) here would undo
  // the rule. The address test skips the copy when a factory is assigned to itself.
  if (this != &other) table_ = other.table_;
  return *this;
}

// For the shared instance this runs at normal program exit, as for any function-local static. Code
// that runs later, such as the destructor of a static object built before the first call of the(),
// must not ask the factory for an access any more.
DbDocAccessFactory::~DbDocAccessFactory() = default;

// Called from the constructor, when the table is still empty. It does not clear anything first, so
// calling it again would offer all the rows to a table that already holds them.
void DbDocAccessFactory::init() {
  // No pair of document type and file type occurs twice in the rows, so their order has no effect
  // on what a lookup finds; it matters only to readers of libraryRegistrations(). Going through
  // registerAccessor() keeps one place where keys and values are built.
  for (Registration const& r : kAccessTable) registerAccessor(r.docType, r.fileType, r.accessType);
}

// Adds one pair to this factory's table only; the constant rows stay as they are, so
// libraryRegistrations() does not report it. Nothing is returned, and the arguments are not
// checked, so a caller that needs to know which access type is in force for the pair must ask
// findAccessType() afterwards.
void DbDocAccessFactory::registerAccessor(ApiDocument::DocType docType,
                                          ApiDocument::FileType fileType,
                                          DbDocAccess::AccessType accessType) {
  // Key and value are temporaries built from the enum values, so the caller has nothing to keep
  // alive for the entry.
  table_.insertKeyAndValue(DbDocAccessKey(docType, fileType), DbDocAccessType(accessType));
}

// Works in two steps: the table turns the pair into an access type, then the raw factory turns
// that type into an object. The caller gets the object through an owning pointer and must test it
// before use. With the library's rows, jtistreamFile yields iStreamAccessType for a stream
// document, while for a path document the pair has no row and the pointer comes back empty.
RTAutoPtr<DbDocAccess> DbDocAccessFactory::createAccess(ApiDocument::DocType docType,
                                                        ApiDocument::FileType fileType) {
  // A defined starting value, because findAccessType() writes its output only when it finds the
  // pair.
  DbDocAccess::AccessType accessType = DbDocAccess::noAccessType;
  // The returned bool, not the value noAccessType, tells that a pair is missing. A pair registered
  // with noAccessType counts as found and goes on to the raw factory like any other.
  if (!findAccessType(docType, fileType, accessType)) return RTAutoPtr<DbDocAccess>();
  // The raw pointer is wrapped in the same expression that creates it, so no path between creation
  // and return can leak the object.
  return RTAutoPtr<DbDocAccess>(DbDocAccessRawFactory::the().create(accessType));
}

// Answers which access a pair has without creating one. The method is const and reads only this
// factory's table, so it reports registered pairs as well as the library's rows.
bool DbDocAccessFactory::findAccessType(ApiDocument::DocType docType,
                                        ApiDocument::FileType fileType,
                                        DbDocAccess::AccessType& out) const {
  // The match is on the exact pair. There is no fallback from a document type to a more general
  // one, so each document type needs its own row for each file type it has: the restricted path
  // document, which has no gmftFile row, gets null here.
  DbDocAccessType const* found = table_.lookup(DbDocAccessKey(docType, fileType));
  // `out` keeps the caller's value on this path, so it must not be read as an answer when the
  // result is false.
  if (!found) return false;
  // Copies the enum value out, so the caller holds no pointer into the table that a later
  // registration or assignment could make stale.
  out = found->accessType();
  return true;
}

// Exposes the constant rows themselves, not the contents of the table, so later registrations do
// not show up here. The array has static storage: the pointer stays valid for the life of the
// program, and the caller must not free it.
DbDocAccessFactory::Registration const* DbDocAccessFactory::libraryRegistrations(
    std::size_t* count) {
  // A caller that wants only the pointer may pass null. Anyone who walks the rows needs the count,
  // 198, because reading past the last row is the only other way the loop could end.
  if (count) *count = kAccessTableRows;
  // Rows come back grouped by file type, in the order they are written above, with gmFile first
  // and jtistreamFile last.
  return kAccessTable;
}
