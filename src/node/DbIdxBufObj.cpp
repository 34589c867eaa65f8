/*
 * Wraps a growable memory buffer as an indexed-file object; writing, reading and copying all go
 * through the buffer's own operators.
 */
#include "DbIdxBufObj.h"

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

namespace {
constexpr std::size_t kInitialBufferSize = 64;
}  // namespace

DbIdxBufObj::DbIdxBufObj() : buffer_(kInitialBufferSize) {}

DbIdxBufObj::DbIdxBufObj(DbIdxBufObj const& other) : IdxObject(other), buffer_(other.buffer_) {}

DbIdxBufObj& DbIdxBufObj::operator=(DbIdxBufObj const& other) {
  // Assignment replaces the buffer alone and, unlike the copy constructor, does not involve the
  // IdxObject base.
  if (this != &other) buffer_ = other.buffer_;
  return *this;
}

DbIdxBufObj::~DbIdxBufObj() = default;

IdxOFile& DbIdxBufObj::writeIdx(IdxOFile& file) const { return file << buffer_; }

IdxIFile& DbIdxBufObj::readIdx(IdxIFile& file) { return file >> buffer_; }
