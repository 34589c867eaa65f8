/*
 * Holds an object's encoded items as raw bytes, captured on reading and written back verbatim, so
 * that an object can be carried along without decoding it.
 */
#include <modeldb/platform/idx/IdxBufferObject.h>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

IdxBufferObject::~IdxBufferObject() = default;

IdxOFile& IdxBufferObject::writeIdx(IdxOFile& file) const {
  file.writeRaw(data_.data(), data_.size());
  return file;
}

IdxIFile& IdxBufferObject::readIdx(IdxIFile& file) {
  file.readRawRemainder(data_);
  return file;
}

bool IdxBufferObject::copySpecificData(const IdxObject& other) {
  if (&other == this) return true;
  if (const auto* buffer = dynamic_cast<const IdxBufferObject*>(&other)) {
    data_ = buffer->data_;
    return true;
  }
  // Another kind of object is first written as a complete file in memory; reading that back lets
  // readIdx capture its items.
  IdxBuf memory(256);
  bool written;
  {
    IdxOFile out(&memory, IdxFile::portableBinary, "copy of an object");
    out << other;
    written = out.close();
  }
  if (!written) return false;
  memory.resetAsInputStreamBuf();
  IdxIFile in(&memory, "copy of an object");
  in >> *this;
  return in.good();
}
