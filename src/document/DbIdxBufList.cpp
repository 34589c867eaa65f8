#include "DbIdxBufList.h"

#include <new>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>

namespace {

// Room a new buffer has before it first grows.
constexpr std::size_t kInitialBufferSize = 64;

}  // namespace

unsigned DbIdxBufList::NameHash::operator()(Name const& name) const {
  return name->hash(RWClassicCString::exact);
}

bool DbIdxBufList::NameEqual::operator()(Name const& a, Name const& b) const { return *a == *b; }

DbIdxBufList::DbIdxBufList() : buffers_(kBuckets, RWHashGrowth::fixed) {}

DbIdxBufList::DbIdxBufList(DbIdxBufList const& other) = default;

DbIdxBufList& DbIdxBufList::operator=(DbIdxBufList const& other) = default;

DbIdxBufList::~DbIdxBufList() = default;

IdxBuf* DbIdxBufList::findBuffer(RWClassicCString const& name) const {
  // A key that refers to `name` without owning it: lookups allocate nothing.
  const Name probe(std::shared_ptr<const RWClassicCString>(), &name);
  Buffer const* found = buffers_.lookup(probe);
  return found ? found->get() : nullptr;
}

IdxBuf* DbIdxBufList::computeBuffer(RWClassicCString const& name) {
  if (IdxBuf* existing = findBuffer(name)) return existing;
  Buffer buffer = std::make_shared<IdxBuf>(kInitialBufferSize);
  store(std::make_shared<const RWClassicCString>(name), buffer);
  return buffer.get();
}

std::vector<RWClassicCString> DbIdxBufList::names() const {
  std::vector<RWClassicCString> out;
  out.reserve(buffers_.entries());
  buffers_.forEach([&out](Name const& name, Buffer const&) { out.push_back(*name); });
  return out;
}

void DbIdxBufList::store(Name const& name, Buffer const& buffer) {
  // A present name keeps its entry (and its place in the chain) and takes the new buffer; the
  // old one lives on only in the lists that still hold it.
  buffers_.insertKeyAndValue(name, buffer);
}

IdxOFile& DbIdxBufList::write(IdxOFile& file) const {
  unsigned int count = static_cast<unsigned int>(buffers_.entries());
  IdxSpecificObject<unsigned int> countObject(count);
  file << countObject;
  buffers_.forEach([&file](Name const& name, Buffer const& buffer) {
    IdxSpecificObject<const RWClassicCString> nameObject(name.get());
    file << nameObject;
    file << *buffer;
  });
  return file;
}

IdxIFile& DbIdxBufList::read(IdxIFile& file) {
  unsigned int count = 0;
  IdxSpecificObject<unsigned int> countObject(count);
  file >> countObject;
  // A damaged count must not drive the loop: each pair is read only while the file is good,
  // so at most the pairs actually present are read.
  for (unsigned int i = 0; i < count && file.good(); ++i) {
    auto name = std::make_shared<RWClassicCString>();
    Buffer buffer = std::make_shared<IdxBuf>(kInitialBufferSize);
    IdxSpecificObject<RWClassicCString> nameObject(*name);
    file >> nameObject;
    file >> *buffer;
    if (!file.good()) break;
    store(name, buffer);
  }
  return file;
}

IdxIFile& operator>>(IdxIFile& file, DbIdxBufList& list) { return list.read(file); }

IdxOFile& operator<<(IdxOFile& file, DbIdxBufList const& list) { return list.write(file); }

// ------------------------------------------------------------------ DbFileBuf

DbFileBuf::DbFileBuf() : os::FileBuf(), ioBlock_() {}

DbFileBuf::~DbFileBuf() {
  // The file may still read or write through the block: close it before the block goes.
  if (is_open()) close();
  ioBlock_.reset();
}

char* DbFileBuf::installIoBlock(std::streamsize size) {
  if (ioBlock_) return ioBlock_.get();
  if (size <= 0) return nullptr;
  ioBlock_.reset(new (std::nothrow) char[static_cast<std::size_t>(size)]);
  if (!ioBlock_) return nullptr;
  pubsetbuf(ioBlock_.get(), size);
  return ioBlock_.get();
}
