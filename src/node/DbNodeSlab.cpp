#include "DbNodeSlab.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

namespace dbnodeslab {
namespace {

constexpr std::size_t kClasses = kLargestSlot / kSlotStep;
// A class's first chunk is small, so that a small model stays small; each further chunk is
// twice the last, up to kLargestChunk, so that a large model needs few of them.
constexpr std::size_t kFirstChunk = 16 * 1024;
constexpr std::size_t kLargestChunk = 1024 * 1024;

struct FreeSlot {
  FreeSlot* next;
};

// A chunk begins with this header; its slots follow, from the first multiple of kChunkAlign.
struct Chunk {
  char* begin;     // the first slot
  char* end;       // one past the last slot
  char* bump;      // the first slot never handed out
  FreeSlot* free;  // slots handed out and released again
  std::size_t slot;
  std::size_t bytes;  // of the whole chunk, header included
  std::size_t live;   // slots handed out and not released
  unsigned int sizeClass;
  bool listed;  // in its class's list of chunks with room
  Chunk* prev;  // the class's list of chunks with room
  Chunk* next;

  bool full() const { return !free && bump == end; }
};

struct SizeClass {
  Chunk* withRoom = nullptr;  // chunks with a free slot or untouched room
  std::size_t chunks = 0;
  std::size_t nextChunkBytes = kFirstChunk;
};

// The allocator's whole state. A spin lock: nodes are made from one thread at a time, so the
// lock is nearly never contended, and taking it is one atomic exchange.
class Slab {
 public:
  void* allocate(std::size_t size) noexcept {
    const unsigned int c = static_cast<unsigned int>((size + kSlotStep - 1) / kSlotStep - 1);
    Guard guard(lock_);
    SizeClass& sc = classes_[c];
    Chunk* chunk = sc.withRoom;
    if (!chunk && !(chunk = addChunk(c))) return nullptr;
    void* p;
    if (chunk->free) {
      p = chunk->free;
      chunk->free = chunk->free->next;
    } else {
      p = chunk->bump;
      chunk->bump += chunk->slot;
    }
    ++chunk->live;
    if (chunk->full()) unlist(sc, chunk);
    return p;
  }

  // False when `p` lies in no chunk.
  bool release(void* p) noexcept {
    Guard guard(lock_);
    Chunk* chunk = chunkOf(static_cast<char*>(p));
    if (!chunk) return false;
    FreeSlot* slot = static_cast<FreeSlot*>(p);
    slot->next = chunk->free;
    chunk->free = slot;
    SizeClass& sc = classes_[chunk->sizeClass];
    if (--chunk->live == 0) {
      dropChunk(sc, chunk);
    } else if (!chunk->listed) {
      list(sc, chunk);
    }
    return true;
  }

  std::size_t heldBytes() noexcept {
    Guard guard(lock_);
    return held_;
  }

 private:
  class Guard {
   public:
    explicit Guard(std::atomic_flag& f) : f_(f) {
      while (f_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~Guard() { f_.clear(std::memory_order_release); }
    Guard(Guard const&) = delete;
    Guard& operator=(Guard const&) = delete;

   private:
    std::atomic_flag& f_;
  };

  Chunk* addChunk(unsigned int c) noexcept {
    SizeClass& sc = classes_[c];
    const std::size_t slot = (c + 1) * kSlotStep;
    const std::size_t bytes = sc.nextChunkBytes;
    // Room in the index first, so that a chunk is never made that could not be found again.
    try {
      if (byAddress_.size() == byAddress_.capacity())
        byAddress_.reserve(2 * byAddress_.size() + 16);
    } catch (std::bad_alloc const&) {
      return nullptr;
    }
    // Plain heap memory, so that allocation failures show up where the process's allocation
    // failures are counted.
    void* raw = ::operator new(bytes, std::nothrow);
    if (!raw) return nullptr;
    Chunk* chunk = ::new (raw) Chunk();
    // The first slot lies at a multiple of kChunkAlign whatever alignment the heap gives (8
    // bytes on 32-bit Windows).
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(raw) + sizeof(Chunk);
    chunk->begin = reinterpret_cast<char*>((at + kChunkAlign - 1) / kChunkAlign * kChunkAlign);
    chunk->end = chunk->begin +
                 (static_cast<std::size_t>(static_cast<char*>(raw) + bytes - chunk->begin)) /
                     slot * slot;
    chunk->bump = chunk->begin;
    chunk->free = nullptr;
    chunk->slot = slot;
    chunk->bytes = bytes;
    chunk->live = 0;
    chunk->sizeClass = c;
    chunk->listed = false;
    chunk->prev = chunk->next = nullptr;
    byAddress_.insert(std::upper_bound(byAddress_.begin(), byAddress_.end(), chunk), chunk);
    ++sc.chunks;
    sc.nextChunkBytes = std::min(2 * sc.nextChunkBytes, kLargestChunk);
    held_ += bytes;
    list(sc, chunk);
    return chunk;
  }

  void dropChunk(SizeClass& sc, Chunk* chunk) noexcept {
    if (chunk->listed) unlist(sc, chunk);
    byAddress_.erase(std::lower_bound(byAddress_.begin(), byAddress_.end(), chunk));
    held_ -= chunk->bytes;
    // The next model of this size starts small again.
    if (--sc.chunks == 0) sc.nextChunkBytes = kFirstChunk;
    chunk->~Chunk();
    ::operator delete(static_cast<void*>(chunk));
  }

  // The chunk whose slots hold `p`, or null.
  Chunk* chunkOf(char* p) const noexcept {
    auto at = std::upper_bound(byAddress_.begin(), byAddress_.end(), p,
                               [](char* q, Chunk* c) { return q < reinterpret_cast<char*>(c); });
    if (at == byAddress_.begin()) return nullptr;
    Chunk* c = *(at - 1);
    return p >= c->begin && p < c->end ? c : nullptr;
  }

  static void list(SizeClass& sc, Chunk* chunk) noexcept {
    chunk->prev = nullptr;
    chunk->next = sc.withRoom;
    if (sc.withRoom) sc.withRoom->prev = chunk;
    sc.withRoom = chunk;
    chunk->listed = true;
  }
  static void unlist(SizeClass& sc, Chunk* chunk) noexcept {
    if (chunk->prev) chunk->prev->next = chunk->next;
    else sc.withRoom = chunk->next;
    if (chunk->next) chunk->next->prev = chunk->prev;
    chunk->prev = chunk->next = nullptr;
    chunk->listed = false;
  }

  std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  SizeClass classes_[kClasses];
  std::vector<Chunk*> byAddress_;  // every chunk, by ascending address
  std::size_t held_ = 0;
};

// Made on first use, in static storage, and never destroyed: nodes may be released during the
// process's exit, after static objects are gone.
Slab& slab() {
  alignas(Slab) static unsigned char storage[sizeof(Slab)];
  static Slab* const s = ::new (static_cast<void*>(storage)) Slab();
  return *s;
}

}  // namespace

void* allocate(std::size_t size) noexcept {
  if (size == 0) size = 1;
  if (size > kLargestSlot) return ::operator new(size, std::nothrow);
  return slab().allocate(size);
}

void release(void* p) noexcept {
  if (!p) return;
  if (!slab().release(p)) ::operator delete(p);
}

std::size_t heldBytes() noexcept { return slab().heldBytes(); }

}  // namespace dbnodeslab
