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
constexpr std::size_t kSlotAlign = 16;

// `size` bytes, or null when memory cannot be had; aligned to kSlotAlign up to kLargestSlot,
// as the heap aligns them above. Safe to call from several threads at once.
void* allocate(std::size_t size) noexcept;
// Releases what allocate returned (null is ignored). Anything else must not be passed.
void release(void* p) noexcept;
// Bytes the chunks hold from the heap right now.
std::size_t heldBytes() noexcept;

}  // namespace dbnodeslab

#endif  // MODELDB_SRC_NODE_DBNODESLAB_H
