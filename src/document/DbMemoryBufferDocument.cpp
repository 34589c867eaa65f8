/*
 * Documents whose content is a list of buffers in memory instead of a file. The base class keeps a
 * raw pointer to the list, and equality, hash and copying all work on that address, never on the
 * buffers' content. A buffer is looked up by name through the list, and the derived classes add
 * only their type tag.
 */
#include "DbDocument.h"

#include <cstdint>

#include "DbIdxBufList.h"

// ------------------------------------------------------------------ DbMemoryBufferDocument

DbMemoryBufferDocument::DbMemoryBufferDocument() : DbDocument(), bufferList_(nullptr) {}

// Only the address is stored and no destructor here deletes it, so the list must outlive its
// documents.
DbMemoryBufferDocument::DbMemoryBufferDocument(DbIdxBufList* bufferList)
    : DbDocument(), bufferList_(bufferList) {}

DbMemoryBufferDocument::~DbMemoryBufferDocument() = default;

// Addresses 0x100000010 and 0x200000010 both give 0x10 where unsigned int has 32 bits; isEqual
// compares the whole pointer and settles such collisions.
unsigned int DbMemoryBufferDocument::hash() const {
  // The list's identity is the document's: the address, cut to the hash's width.
  return static_cast<unsigned int>(reinterpret_cast<std::uintptr_t>(bufferList_));
}

// The cast accepts derived classes too, so documents of different type over one list compare equal
// here, as do two without a list.
bool DbMemoryBufferDocument::isEqual(ApiDocument const& other) const {
  auto const* memory = dynamic_cast<DbMemoryBufferDocument const*>(&other);
  return memory && memory->bufferList_ == bufferList_;
}

// Both documents share the list afterwards. A document of another kind leaves this one unchanged,
// and nothing is reported.
void DbMemoryBufferDocument::copyDoc(ApiDocument const& other) {
  if (auto const* memory = dynamic_cast<DbMemoryBufferDocument const*>(&other))
    bufferList_ = memory->bufferList_;
}

IdxBuf* DbMemoryBufferDocument::memBuffer(RWClassicCString const& name) const {
  return bufferList_ ? bufferList_->computeBuffer(name) : nullptr;
}

// ------------------------------------------------------------------ DbInMemoryDocument

DbInMemoryDocument::DbInMemoryDocument() : DbMemoryBufferDocument() {}

DbInMemoryDocument::DbInMemoryDocument(DbIdxBufList* bufferList)
    : DbMemoryBufferDocument(bufferList) {}

DbInMemoryDocument::~DbInMemoryDocument() = default;

ApiDocument::DocType DbInMemoryDocument::type() const { return inMemoryDocType; }

// ------------------------------------------------------------ DbEnhancedUnitedRepDocument

DbEnhancedUnitedRepDocument::DbEnhancedUnitedRepDocument() : DbMemoryBufferDocument() {}

DbEnhancedUnitedRepDocument::DbEnhancedUnitedRepDocument(DbIdxBufList* bufferList)
    : DbMemoryBufferDocument(bufferList) {}

DbEnhancedUnitedRepDocument::~DbEnhancedUnitedRepDocument() = default;

ApiDocument::DocType DbEnhancedUnitedRepDocument::type() const { return enhancedUnitedRepDocType; }
