// The defaults of the serialisable base and of the command and writer interfaces.
#include <modeldb/platform/idx/IdxObject.h>

#include <algorithm>

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

#include "IdxTokens.h"

IdxFile::~IdxFile() = default;

RWvostream& IdxObject::write(RWvostream& os) const { return os; }

RWvistream& IdxObject::read(RWvistream& is) { return is; }

// Unless a class does otherwise, the indexed form is exactly what write() puts on the file's value
// stream; readIdx() mirrors this through read(), so both must handle the same fields in the same
// order.
IdxOFile& IdxObject::writeIdx(IdxOFile& file) const {
  write(file.vostream());
  return file;
}

IdxIFile& IdxObject::readIdx(IdxIFile& file) {
  read(file.vistream());
  return file;
}

bool IdxObject::copySpecificData(const IdxObject& other) {
  if (&other == this) return true;
  // The same typed tokens as a file, so a write/read pair that disagrees fails the copy.
  idx::detail::ByteBuffer bytes;
  idx::detail::TokenOut out(bytes);
  // The other object serialises into memory and this one reads the result back. Since read() works
  // directly on this object, a false return can leave it partly overwritten.
  other.write(out);
  if (!out.good()) return false;
  // Built only after writing ends, because it keeps a raw pointer into the buffer and a growing
  // buffer may move its storage.
  idx::detail::TokenIn in(reinterpret_cast<const unsigned char*>(bytes.data()), 0, bytes.size());
  read(in);
  return in.good();
}

void IdxObject::getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>&) {}

IdxFile::vstreamType IdxObject::getStreamType(IdxFile::vstreamType fileType) { return fileType; }

IdxObject::~IdxObject() = default;

bool IdxObject::copy(const IdxObject& other) {
  if (&other == this) return true;
  return copySpecificData(other);
}

// Keeps the list sorted by number with one entry per number: registering 5, 2, then 5 again gives
// 2, 5, with the last object under 5. Only the address is stored, so the sub-object must outlive
// its use here.
void IdxObject::registerObject(int number, IdxObject& sub) {
  if (!subs_) subs_.reset(new std::vector<std::pair<int, IdxObject*>>());
  auto it = std::lower_bound(
      subs_->begin(), subs_->end(), number,
      [](const std::pair<int, IdxObject*>& e, int k) { return e.first < k; });
  if (it != subs_->end() && it->first == number) it->second = &sub;
  else subs_->insert(it, {number, &sub});
}

const std::vector<std::pair<int, IdxObject*>>& IdxObject::registeredObjects() const {
  // A shared empty list lets the function return a reference without allocating for objects that
  // registered nothing.
  static const std::vector<std::pair<int, IdxObject*>> none;
  return subs_ ? *subs_ : none;
}

IdxIOCommand::~IdxIOCommand() = default;

bool IdxIOCommand::willWrite(const IdxObject&, IdxObjWriter&) const { return true; }

IdxObjWriter::~IdxObjWriter() = default;
