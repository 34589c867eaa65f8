// DbIdxBufObj: an indexed object that carries one in-memory byte buffer inside another object's
// stored form (a domain header carries one as its sub-object 0).
#ifndef MODELDB_DBIDXBUFOBJ_H
#define MODELDB_DBIDXBUFOBJ_H

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxObject.h>

#include "DbExport.h"

class IdxIFile;
class IdxOFile;

class DB_EXPORT DbIdxBufObj : public IdxObject {
 public:
  // An empty buffer with room for 64 bytes.
  DbIdxBufObj();
  // Deep copies of the buffer.
  DbIdxBufObj(DbIdxBufObj const& other);
  DbIdxBufObj& operator=(DbIdxBufObj const& other);
  ~DbIdxBufObj() override;

  // Slot 2: the buffer as one byte block.
  IdxOFile& writeIdx(IdxOFile& file) const override;
  // Slot 3: replaces the buffer with the stored block. On a failed read the file is failed.
  IdxIFile& readIdx(IdxIFile& file) override;

  IdxBuf& buffer() { return buffer_; }
  IdxBuf const& buffer() const { return buffer_; }

 private:
  IdxBuf buffer_;
};

#endif  // MODELDB_DBIDXBUFOBJ_H
