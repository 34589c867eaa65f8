// IdxBufferObject: holds the stored form of an object of any class as opaque bytes, so that
// data a program does not understand can be carried and written back unchanged.
//
// Reading one (IdxIFile >> or readIdx) captures everything that remains of the frame being read
// (the rest of the own data, the sub-objects and the derived commands); writing it emits those
// bytes verbatim into the frame being written. An object read into a buffer object and written
// back therefore yields exactly the bytes of the original object frame.
#ifndef PLATFORM_IDX_IDXBUFFEROBJECT_H
#define PLATFORM_IDX_IDXBUFFEROBJECT_H

#include <cstddef>
#include <string>
#include <utility>

#include <modeldb/platform/idx/IdxObject.h>

class IdxBufferObject : public IdxObject {
 public:
  IdxBufferObject() = default;
  // Copies are deep (the bytes are copied; sub-object registrations are not, as for IdxObject).
  IdxBufferObject(const IdxBufferObject& other) : IdxObject(other), data_(other.data_) {}
  IdxBufferObject& operator=(const IdxBufferObject& other) {
    IdxObject::operator=(other);
    data_ = other.data_;
    return *this;
  }
  IdxBufferObject(IdxBufferObject&& other) noexcept : IdxObject(other), data_(std::move(other.data_)) {}
  IdxBufferObject& operator=(IdxBufferObject&& other) noexcept {
    IdxObject::operator=(other);
    data_ = std::move(other.data_);
    return *this;
  }
  ~IdxBufferObject() override;

  // Writes the held bytes verbatim; fails the file if they are not well-formed items.
  IdxOFile& writeIdx(IdxOFile& file) const override;
  // Replaces the held bytes with the rest of the frame being read; empty on failure.
  IdxIFile& readIdx(IdxIFile& file) override;
  // From another buffer object: its bytes. From any other object: that object's stored form,
  // as if it had been written to a file and read back into this buffer object. True on success.
  bool copySpecificData(const IdxObject& other) override;

  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  const std::string& bytes() const { return data_; }
  void clear() { data_.clear(); }

  friend bool operator==(const IdxBufferObject& a, const IdxBufferObject& b) {
    return a.data_ == b.data_;
  }
  friend bool operator!=(const IdxBufferObject& a, const IdxBufferObject& b) { return !(a == b); }

 private:
  std::string data_;  // encoded items, as in the frame they came from
};

#endif  // PLATFORM_IDX_IDXBUFFEROBJECT_H
