// DbIdxBufList: the files of a document kept in memory, one named byte buffer per file-type
// name. DbFileBuf: the file stream buffer of the external accesses, with its own I/O block.
#ifndef MODELDB_DBIDXBUFLIST_H
#define MODELDB_DBIDXBUFLIST_H

#include <cstddef>
#include <ios>
#include <memory>
#include <vector>

#include <modeldb/platform/os/FileBuf.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/hash.h>

#include "DbExport.h"

class DbIdxBufList;
class IdxBuf;
class IdxIFile;
class IdxOFile;

// A dictionary of 5 buckets that never rehashes: entries chain in their bucket (hash of the
// name, case-sensitive, modulo 5) in insertion order; iteration visits the buckets in
// ascending order. The names and buffers are shared, with a count, by a list and its copies:
// each lives until the last list that holds it lets it go, so lists and copies may be
// destroyed in any order.
class DB_EXPORT DbIdxBufList {
 public:
  static constexpr std::size_t kBuckets = 5;

  DbIdxBufList();
  // The copy holds the same names and buffers, in the same order.
  DbIdxBufList(DbIdxBufList const& other);
  // Drops what this list held, then holds `other`'s names and buffers.
  DbIdxBufList& operator=(DbIdxBufList const& other);
  // Lets go of every name and buffer; those no other list holds are deleted.
  ~DbIdxBufList();

  // The buffer stored under `name` (exact comparison), created empty (room for 64 bytes) and
  // stored when missing. The list owns it; it stays valid while a list holds it.
  IdxBuf* computeBuffer(RWClassicCString const& name);
  // The buffer stored under `name`, or null; nothing is created.
  IdxBuf* findBuffer(RWClassicCString const& name) const;
  std::size_t entries() const { return buffers_.entries(); }
  std::size_t buckets() const { return buffers_.buckets(); }
  // The names in iteration order.
  std::vector<RWClassicCString> names() const;

 private:
  friend DB_EXPORT IdxIFile& operator>>(IdxIFile& file, DbIdxBufList& list);
  friend DB_EXPORT IdxOFile& operator<<(IdxOFile& file, DbIdxBufList const& list);

  using Name = std::shared_ptr<const RWClassicCString>;
  using Buffer = std::shared_ptr<IdxBuf>;
  struct NameHash {
    unsigned operator()(Name const& name) const;
  };
  struct NameEqual {
    bool operator()(Name const& a, Name const& b) const;
  };

  IdxIFile& read(IdxIFile& file);
  IdxOFile& write(IdxOFile& file) const;
  // Stores `buffer` under `name`, replacing (and letting go of) a buffer stored there.
  void store(Name const& name, Buffer const& buffer);

  RWClassicTValHashDictionary<Name, Buffer, NameHash, NameEqual> buffers_;
};

// (Declared after the class: on Windows the friend declaration must be the first to carry the
// export attribute.)
// Reads a stored list into `list`, adding to (or replacing under the same name) what it holds.
// Stops at the first failed read; the file then stays failed and the pair being read is dropped.
DB_EXPORT IdxIFile& operator>>(IdxIFile& file, DbIdxBufList& list);
// Stores the count, then every name and buffer in iteration order. Returns `file`.
DB_EXPORT IdxOFile& operator<<(IdxOFile& file, DbIdxBufList const& list);

// A file stream buffer whose bytes all pass through the platform's file seam, plus an I/O
// block of its own that an access installs as the buffer of the open file.
class DB_EXPORT DbFileBuf : public os::FileBuf {
 public:
  // No file, no block.
  DbFileBuf();
  // Closes the file (failures ignored), then releases the block.
  ~DbFileBuf() override;

  // The owned block, or null before installIoBlock.
  char* ioBlock() const { return ioBlock_.get(); }
  // When no block exists yet: allocates one of `size` bytes (owned by this buffer) and installs
  // it as the open file's buffer (setbuf; its result is not looked at). A block that exists is
  // neither replaced nor installed again. Returns the block, or null when `size` is not
  // positive or the memory cannot be had.
  char* installIoBlock(std::streamsize size);

 private:
  std::unique_ptr<char[]> ioBlock_;
};

#endif  // MODELDB_DBIDXBUFLIST_H
