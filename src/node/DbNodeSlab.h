// The allocator behind every node's operator new and delete: nodes of one size share chunks of
// memory, handed out slot by slot, so that a node costs no allocator header, a million nodes
// lie side by side, and making or dropping one is a few instructions. A chunk goes back to the
// heap as soon as its last node is gone.
#ifndef MODELDB_SRC_NODE_DBNODESLAB_H
#define MODELDB_SRC_NODE_DBNODESLAB_H

#include <cstddef>

namespace dbnodeslab {

// Objects up to this size come from the chunks; larger ones straight from the heap.
constexpr std::size_t kLargestSlot = 512;
// Slot sizes go up in steps of 8 bytes. An object's size is a multiple of its alignment, so a
// slot whose size is a multiple of 16 lies at a multiple of 16 (chunks begin there), and any
// other at a multiple of 8: each object is aligned as its type needs, up to 16 bytes.
constexpr std::size_t kSlotStep = 8;
constexpr std::size_t kChunkAlign = 16;

// `size` bytes, or null when memory cannot be had; aligned to the largest power of two up to
// 16 that divides `size` rounded up to 8, and as the heap aligns them above kLargestSlot.
// Safe to call from several threads at once.
void* allocate(std::size_t size) noexcept;
// Releases what allocate returned (null is ignored). Anything else must not be passed.
void release(void* p) noexcept;
// Bytes the chunks hold from the heap right now.
std::size_t heldBytes() noexcept;

}  // namespace dbnodeslab

#endif  // MODELDB_SRC_NODE_DBNODESLAB_H
