// The access base classes, the access table and its factory.
#include "DbDocAccess.h"

#include <cstdint>

#include "DbNodeFactory.h"

// ------------------------------------------------------------------ DbDocAccess

DbDocAccess::DbDocAccess() = default;
DbDocAccess::DbDocAccess(DbDocAccess const&) = default;
DbDocAccess& DbDocAccess::operator=(DbDocAccess const&) = default;
DbDocAccess::~DbDocAccess() = default;

// ------------------------------------------------------------------ DbBufferAccess

DbBufferAccess::DbBufferAccess() = default;
DbBufferAccess::DbBufferAccess(DbBufferAccess const& other) = default;
DbBufferAccess& DbBufferAccess::operator=(DbBufferAccess const& other) = default;
DbBufferAccess::~DbBufferAccess() = default;

// ------------------------------------------------------------------ DbDocAccessKey

DbDocAccessKey::DbDocAccessKey(ApiDocument::DocType docType, ApiDocument::FileType fileType)
    : docType_(docType), fileType_(fileType) {}

DbDocAccessKey::DbDocAccessKey(DbDocAccessKey const& other) = default;

DbDocAccessKey& DbDocAccessKey::operator=(DbDocAccessKey const& other) = default;

bool DbDocAccessKey::operator==(DbDocAccessKey const& other) const {
  return docType_ == other.docType_ && fileType_ == other.fileType_;
}

int DbDocAccessKey::hash() const {
  // Unsigned arithmetic wraps where the signed sum would overflow; the 32-bit pattern is then
  // read back as signed, and % keeps the dividend's sign.
  const std::uint32_t sum = 7u * static_cast<std::uint32_t>(fileType_) +
                            3u * static_cast<std::uint32_t>(docType_);
  const std::int32_t value = static_cast<std::int32_t>(sum);
  return static_cast<int>(value % 64);
}

// ------------------------------------------------------------------ DbDocAccessType

DbDocAccessType::DbDocAccessType() : accessType_(DbDocAccess::noAccessType) {}

DbDocAccessType::DbDocAccessType(DbDocAccess::AccessType accessType) : accessType_(accessType) {}

DbDocAccessType::DbDocAccessType(DbDocAccessType const& other) = default;

DbDocAccessType& DbDocAccessType::operator=(DbDocAccessType const& other) = default;

// ------------------------------------------------------------------ DbDocAccessFactory

namespace {

using Registration = DbDocAccessFactory::Registration;

constexpr Registration reg(int docType, int fileType, int accessType) {
  return Registration{static_cast<ApiDocument::DocType>(docType),
                      static_cast<ApiDocument::FileType>(fileType),
                      static_cast<DbDocAccess::AccessType>(accessType)};
}

// (document type, file type, access type), going through the file types in the order of the
// ordinary documents' list (27 last) and, for each, the document types that have it.
//
// Document types 1, 2, 9, 12 have the whole list; 7 lacks file types 9 and 5; 10 and 11 add
// 27 (a host stream), and 10 keeps its file type 28 in access 13 (the host's). Internal
// documents (3) have one file in their database's buffer; the in-memory documents (6, 13)
// keep theirs in named buffers (8).
constexpr Registration kAccessTable[] = {
    // file type 1
    reg( 1,  1,  5),
    reg( 2,  1,  5),
    reg( 3,  1,  4),
    reg( 6,  1,  8),
    reg( 7,  1,  5),
    reg( 9,  1,  5),
    reg(10,  1,  5),
    reg(11,  1,  5),
    reg(12,  1,  5),
    reg(13,  1,  8),
    // file type 7
    reg( 1,  7,  5),
    reg( 2,  7,  5),
    reg( 7,  7,  5),
    reg( 9,  7,  5),
    reg(10,  7,  5),
    reg(11,  7,  5),
    reg(12,  7,  5),
    reg(13,  7,  8),
    // file type 13
    reg( 1, 13,  5),
    reg( 2, 13,  5),
    reg( 7, 13,  5),
    reg( 9, 13,  5),
    reg(10, 13,  5),
    reg(11, 13,  5),
    reg(12, 13,  5),
    reg(13, 13,  8),
    // file type 9
    reg( 1,  9,  5),
    reg( 2,  9,  5),
    reg( 6,  9,  8),
    reg( 9,  9,  5),
    reg(10,  9,  5),
    reg(11,  9,  5),
    reg(12,  9,  5),
    // file type 6
    reg( 1,  6,  1),
    reg( 2,  6,  1),
    reg( 7,  6,  1),
    reg( 9,  6,  1),
    reg(10,  6,  1),
    reg(11,  6,  1),
    reg(12,  6,  1),
    // file type 8
    reg( 1,  8,  9),
    reg( 2,  8,  9),
    reg( 7,  8,  9),
    reg( 9,  8,  9),
    reg(10,  8,  9),
    reg(11,  8,  9),
    reg(12,  8,  9),
    // file type 17
    reg( 1, 17, 11),
    reg( 2, 17, 11),
    reg( 7, 17, 11),
    reg( 9, 17, 11),
    reg(10, 17, 11),
    reg(11, 17, 11),
    reg(12, 17, 11),
    // file type 5
    reg( 1,  5,  1),
    reg( 2,  5,  1),
    reg( 9,  5,  1),
    reg(10,  5,  1),
    reg(11,  5,  1),
    reg(12,  5,  1),
    // file type 10
    reg( 1, 10,  5),
    reg( 2, 10,  5),
    reg( 6, 10,  8),
    reg( 7, 10,  5),
    reg( 9, 10,  5),
    reg(10, 10,  5),
    reg(11, 10,  5),
    reg(12, 10,  5),
    reg(13, 10,  8),
    // file type 11
    reg( 1, 11,  5),
    reg( 2, 11,  5),
    reg( 7, 11,  5),
    reg( 9, 11,  5),
    reg(10, 11,  5),
    reg(11, 11,  5),
    reg(12, 11,  5),
    // file type 2
    reg( 1,  2,  5),
    reg( 2,  2,  5),
    reg( 7,  2,  5),
    reg( 9,  2,  5),
    reg(10,  2,  5),
    reg(11,  2,  5),
    reg(12,  2,  5),
    // file type 4
    reg( 1,  4,  5),
    reg( 2,  4,  5),
    reg( 7,  4,  5),
    reg( 9,  4,  5),
    reg(10,  4,  5),
    reg(11,  4,  5),
    reg(12,  4,  5),
    // file type 12
    reg( 1, 12,  5),
    reg( 2, 12,  5),
    reg( 7, 12,  5),
    reg( 9, 12,  5),
    reg(10, 12,  5),
    reg(11, 12,  5),
    reg(12, 12,  5),
    // file type 14
    reg( 1, 14, 10),
    reg( 2, 14, 10),
    reg( 7, 14, 10),
    reg( 9, 14, 10),
    reg(10, 14, 10),
    reg(11, 14, 10),
    reg(12, 14, 10),
    // file type 15
    reg( 1, 15,  5),
    reg( 2, 15,  5),
    reg( 6, 15,  8),
    reg( 7, 15,  5),
    reg( 9, 15,  5),
    reg(10, 15,  5),
    reg(11, 15,  5),
    reg(12, 15,  5),
    // file type 16
    reg( 1, 16,  1),
    reg( 2, 16,  1),
    reg( 7, 16,  1),
    reg( 9, 16,  1),
    reg(10, 16,  1),
    reg(11, 16,  1),
    reg(12, 16,  1),
    // file type 18
    reg( 1, 18,  5),
    reg( 2, 18,  5),
    reg( 7, 18,  5),
    reg( 9, 18,  5),
    reg(10, 18,  5),
    reg(11, 18,  5),
    reg(12, 18,  5),
    reg(13, 18,  8),
    // file type 19
    reg( 1, 19, 10),
    reg( 2, 19, 10),
    reg( 7, 19, 10),
    reg( 9, 19, 10),
    reg(10, 19, 10),
    reg(11, 19, 10),
    reg(12, 19, 10),
    // file type 21
    reg( 1, 21, 10),
    reg( 2, 21, 10),
    reg( 7, 21, 10),
    reg( 9, 21, 10),
    reg(10, 21, 10),
    reg(11, 21, 10),
    reg(12, 21, 10),
    // file type 20
    reg( 1, 20,  5),
    reg( 2, 20,  5),
    reg( 7, 20,  5),
    reg( 9, 20,  5),
    reg(10, 20,  5),
    reg(11, 20,  5),
    reg(12, 20,  5),
    reg(13, 20,  8),
    // file type 22
    reg( 1, 22,  5),
    reg( 2, 22,  5),
    reg( 7, 22,  5),
    reg( 9, 22,  5),
    reg(10, 22,  5),
    reg(11, 22,  5),
    reg(12, 22,  5),
    reg(13, 22,  8),
    // file type 24
    reg( 1, 24,  5),
    reg( 2, 24,  5),
    reg( 7, 24,  5),
    reg( 9, 24,  5),
    reg(10, 24,  5),
    reg(11, 24,  5),
    reg(12, 24,  5),
    reg(13, 24,  8),
    // file type 25
    reg( 1, 25,  5),
    reg( 2, 25,  5),
    reg( 7, 25,  5),
    reg( 9, 25,  5),
    reg(10, 25,  5),
    reg(11, 25,  5),
    reg(12, 25,  5),
    reg(13, 25,  8),
    // file type 26
    reg( 1, 26,  5),
    reg( 2, 26,  5),
    reg( 7, 26,  5),
    reg( 9, 26,  5),
    reg(10, 26,  5),
    reg(11, 26,  5),
    reg(12, 26,  5),
    reg(13, 26,  8),
    // file type 23
    reg( 1, 23,  5),
    reg( 2, 23,  5),
    reg( 7, 23,  5),
    reg( 9, 23,  5),
    reg(10, 23,  5),
    reg(11, 23,  5),
    reg(12, 23,  5),
    reg(13, 23,  8),
    // file type 28
    reg( 1, 28,  1),
    reg( 2, 28,  1),
    reg( 7, 28,  1),
    reg( 9, 28,  1),
    reg(10, 28, 13),
    reg(11, 28,  1),
    reg(12, 28,  1),
    // file type 27
    reg(10, 27, 12),
    reg(11, 27, 12),
};

constexpr std::size_t kAccessTableRows = sizeof kAccessTable / sizeof kAccessTable[0];
static_assert(kAccessTableRows == 198, "the access table has 198 registrations");

constexpr std::size_t kFactoryBuckets = 64;

}  // namespace

DbDocAccessFactory& DbDocAccessFactory::the() {
  static DbDocAccessFactory instance;
  return instance;
}

DbDocAccessFactory::DbDocAccessFactory() : table_(kFactoryBuckets) { init(); }

DbDocAccessFactory::DbDocAccessFactory(DbDocAccessFactory const& other) = default;

// A move copies: the process-wide table must stay whole whatever is moved from it.
DbDocAccessFactory::DbDocAccessFactory(DbDocAccessFactory&& other) : table_(other.table_) {}

DbDocAccessFactory& DbDocAccessFactory::operator=(DbDocAccessFactory const& other) = default;

DbDocAccessFactory& DbDocAccessFactory::operator=(DbDocAccessFactory&& other) {
  if (this != &other) table_ = other.table_;
  return *this;
}

DbDocAccessFactory::~DbDocAccessFactory() = default;

void DbDocAccessFactory::init() {
  for (Registration const& r : kAccessTable) registerAccessor(r.docType, r.fileType, r.accessType);
}

void DbDocAccessFactory::registerAccessor(ApiDocument::DocType docType,
                                          ApiDocument::FileType fileType,
                                          DbDocAccess::AccessType accessType) {
  table_.insertKeyAndValue(DbDocAccessKey(docType, fileType), DbDocAccessType(accessType));
}

RTAutoPtr<DbDocAccess> DbDocAccessFactory::createAccess(ApiDocument::DocType docType,
                                                        ApiDocument::FileType fileType) {
  DbDocAccess::AccessType accessType = DbDocAccess::noAccessType;
  if (!findAccessType(docType, fileType, accessType)) return RTAutoPtr<DbDocAccess>();
  return RTAutoPtr<DbDocAccess>(DbDocAccessRawFactory::the().create(accessType));
}

bool DbDocAccessFactory::findAccessType(ApiDocument::DocType docType,
                                        ApiDocument::FileType fileType,
                                        DbDocAccess::AccessType& out) const {
  DbDocAccessType const* found = table_.lookup(DbDocAccessKey(docType, fileType));
  if (!found) return false;
  out = found->accessType();
  return true;
}

DbDocAccessFactory::Registration const* DbDocAccessFactory::libraryRegistrations(
    std::size_t* count) {
  if (count) *count = kAccessTableRows;
  return kAccessTable;
}
