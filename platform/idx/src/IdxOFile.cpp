// The writer keeps the logical stream of the object being written in memory, so that frame
// lengths can be filled in when a frame closes, and cuts complete 64 KiB blocks off the front
// only between top-level items. Memory thus stays proportional to the largest top-level object.
#include <modeldb/platform/idx/IdxOFile.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/os/File.h>

#include "IdxCommandLevels.h"
#include "IdxContainer.h"
#include "IdxReport.h"
#include "IdxTokens.h"

using namespace idx::format;
using namespace idx::detail;

namespace {

// Writes values and nested objects as tagged items and cuts that logical stream into checksummed
// blocks between a header and a trailer. The constructors emit the header. operator<< for an
// object runs Impl::writeObject, which opens a frame, lets the object write itself, adds its
// registered sub-objects and derived commands, and closes the frame. Once no frame is open,
// flushBlocks can pass bytes from `pending` to the stream buffer or file. close() has to come
// last, as it writes the final short block and the trailer; the destructor calls it if nobody did.
// The first failure stops further output.
class DefaultWriter final : public IdxObjWriter {
 public:
  bool writeObject(IdxOFile& file, const IdxObject& object) override {
    file << object;
    return file.good();
  }
  const IdxObject* contextObject() const override { return nullptr; }
};

// Pending bytes at the top level from which complete blocks are written out. Checked after
// every top-level item, so what stays behind is at most the tail of the last item: the pending
// buffer stays cache-sized and hardly anything is ever moved.
constexpr std::size_t kFlushThreshold = kBlockPayload;

}  // namespace

struct IdxOFile::Impl {
  class Out final : public idx::detail::TokenOut {
   public:
    explicit Out(Impl& impl) : TokenOut(impl.pending), impl_(impl) {}
    void fail(const std::string& why) override { impl_.fail(why); }
    // Three settings are used: kFlushThreshold at the top level, SIZE_MAX while a frame is open,
    // and 0 after close(), so that a late write ends up in onFull and fails.
    void setFlushMark(std::size_t mark) { flushMark = mark; }

   protected:
    void onFull() override { impl_.onFull(); }

   private:
    Impl& impl_;
  };

  Impl(IdxOFile& f, std::string n, vstreamType t, std::uint16_t v)
      : file(f), name(std::move(n)), type(t), version(v), out(*this) {
    if (name.empty()) name = "<stream>";
    const std::uint64_t most = MaxFileBytes(version);
    // Caps the pending bytes at the size limit of a file of this version, so an object that could
    // not be stored anyway fails while it is being built.
    pending.limit = most < SIZE_MAX ? static_cast<std::size_t>(most) : SIZE_MAX;
    out.setFlushMark(kFlushThreshold);
    if (version < kVersion1 || version > kCurrentVersion) {
      // A valid version is put in place before failing, because formatVersion() still returns it;
      // the message quotes `v`, the number asked for.
      version = kCurrentVersion;
      fail("no format version " + std::to_string(v) + " to write");
    }
  }

  void fail(const std::string& why) {
    if (failed) return;
    failed = true;
    // Adds what is pending to what has gone out in blocks: with 131,072 bytes flushed and 500
    // pending, the failure is placed at 131,572.
    std::uint64_t at = flushedLogical + pending.size();
    error = "idx file '" + name + "': " + why + " (at logical offset " + std::to_string(at) + ")";
    out.setFail();
    idx::detail::Report("IDX_WRITE_FAILED", __FILE__, "IdxOFile::write", __LINE__, error);
  }

  // A stream operator may mark the value stream failed directly (RWvios::setFail): take that
  // as a failure of the file.
  void sync() {
    if (!failed && !out.good()) fail("a value could not be written (the value stream was failed)");
  }

  void sinkWrite(const void* p, std::size_t n) {
    // After a failure nothing more goes out, so no trailer can follow a block that was cut short.
    if (failed || n == 0) return;
    if (sb) {
      if (sb->sputn(static_cast<const char*>(p), static_cast<std::streamsize>(n)) !=
          static_cast<std::streamsize>(n))
        fail("the stream buffer refused a write of " + std::to_string(n) + " bytes");
    } else if (osFile) {
      std::string err;
      if (!osFile->write(p, n, &err)) fail(err.empty() ? "write failed" : err);
    } else {
      fail("no output");
    }
  }

  void writeHeader() {
    FileHeader header;
    header.version = version;
    header.streamType = static_cast<std::uint32_t>(static_cast<int>(type));
    char h[kHeaderSize];
    header.EncodeTo(h);
    // Kept for writeTrailer, because the trailer's checksum takes in the header's; the reader
    // checks the two together.
    headerCrc = header.crc;
    sinkWrite(h, sizeof h);
  }

  void emitBlock(const char* p, std::size_t len) {
    if (PhysicalSize(flushedLogical + len, version) > MaxFileBytes(version)) {
      fail("the file would exceed its size limit of " + std::to_string(MaxFileBytes(version)) +
           " bytes");
      return;
    }
    BlockHeader block;
    block.length = static_cast<std::uint32_t>(len);
    block.crc = BlockHeader::ComputeCrc(version, blockCount, p, len);
    char h[kBlockHeaderSize];
    block.EncodeTo(h);
    sinkWrite(h, sizeof h);
    sinkWrite(p, len);
    // The counters cover blocks that went out whole, since the trailer is made from them. Until
    // the increment `blockCount` is this block's index, as used for the checksum above.
    if (failed) return;
    ++blockCount;
    flushedLogical += len;
  }

  // Writes the complete blocks at the front of the pending bytes; with `final`, all of them.
  void flushBlocks(bool final) {
    if (failed) return;
    std::size_t n = pending.size(), off = 0;
    // With 150,000 bytes pending, two blocks of 65,536 go out and 18,928 bytes stay behind; with
    // `final` they follow as a third, shorter block. An empty `pending` yields no block at all.
    while (!failed && (n - off >= kBlockPayload || (final && off < n))) {
      std::size_t len = std::min(kBlockPayload, n - off);
      emitBlock(pending.data() + off, len);
      off += len;
    }
    // Must not happen while a frame is open: `frames` holds offsets into `pending`, and removing
    // bytes at the front would leave them pointing at the wrong place.
    pending.consumeFront(off);
  }

  void onFull() {
    if (closed) {
      fail("written after close()");
      return;
    }
    if (frames.empty()) flushBlocks(false);
  }

  void writeTrailer() {
    Trailer trailer;
    // Correct once flushBlocks(true) has emptied `pending`, so close() calls that first. For a
    // stream without items both numbers are 0 and the file is just header and trailer.
    trailer.logicalLength = flushedLogical;
    trailer.blockCount = blockCount;
    char t[kTrailerSizeV2];
    trailer.EncodeTo(version, t, headerCrc);
    sinkWrite(t, TrailerSize(version));
  }

  // ---- frames ----
  bool beginFrame(char* header, std::size_t headerSize, std::size_t lengthOffset) {
    if (frames.size() >= kMaxDepth) {
      fail("objects nest deeper than " + std::to_string(kMaxDepth) + " frames");
      return false;
    }
    char* p = pending.append(headerSize);
    if (!p) {
      fail("out of memory, or the file would exceed its size limit");
      return false;
    }
    for (std::size_t i = 0; i < headerSize; ++i) p[i] = header[i];  // 5 or 9 bytes
    // Kept as an offset, not a pointer, because `pending` may move as it grows. An object header
    // placed at offset 100 has its length field at 101; a command header, with the position in
    // between, has it at 105.
    frames.push_back(pending.size() - headerSize + lengthOffset);
    out.setFlushMark(SIZE_MAX);
    return true;
  }

  void endFrame() {
    std::size_t at = frames.back();
    frames.pop_back();
    // The length counts from just behind its own four bytes. With the field at 101 and `pending`
    // grown to 140, it is 140 - 105 = 35.
    std::size_t len = pending.size() - (at + 4);
    if (len > 0xFFFFFFFFu) {
      fail("a frame is longer than the format allows");
      return;
    }
    Store32(pending.data() + at, static_cast<std::uint32_t>(len));
    if (frames.empty()) {
      out.setFlushMark(kFlushThreshold);
      if (pending.size() >= kFlushThreshold) flushBlocks(false);
    }
  }

  // Writes the object's own data, then sub-objects, then commands, all within one frame; the
  // reader's readTail meets them in that order. Sub-objects recurse. A failure returns with frames
  // still open, which is acceptable because the file has failed for good and close() tests that
  // first.
  void writeObject(const IdxObject& object) {
    sync();
    if (failed) return;
    if (closed) {
      fail("written after close()");
      return;
    }
    char h[kObjectFrameHeader] = {static_cast<char>(kTagObject), 0, 0, 0, 0};
    if (!beginFrame(h, sizeof h, 1)) return;
    object.writeIdx(file);
    sync();
    if (failed) return;
    for (const auto& sub : object.registeredObjects()) {
      char s[kSubObjectPrefix] = {static_cast<char>(kTagSubObject)};
      Store32(s + 1, static_cast<std::uint32_t>(sub.first));
      // The prefix is a tag and a number without a length of its own; the object frame written
      // right behind it supplies the size.
      if (!out.putRaw(s, sizeof s)) return;
      writeObject(*sub.second);
      if (failed) return;
    }
    // Commands only describe the object; the slot is non-const because the objects' own
    // implementations fill the vector, not because they change the object.
    CommandLevels::Level level(commandLevels, frames.size());
    CommandLevels::Commands& commands = level.commands;
    const_cast<IdxObject&>(object).collectDerivedCommands(commands);
    for (std::size_t i = 0; i < commands.length() && !failed; ++i) {
      IdxIOCommand* command = commands(i).get();
      // A command that declines leaves a gap in the positions: if the second of three does, the
      // frames carry 0 and 2. The reader looks commands up by position, so collectDerivedCommands
      // must give the same order on both sides.
      if (!command || !command->willWrite(object, *writer)) continue;
      if (i > 0xFFFFFFFFu) {
        fail("derived-command position beyond the format's range");
        return;
      }
      char c[kCommandFrameHeader] = {static_cast<char>(kTagCommand)};
      Store32(c + 1, static_cast<std::uint32_t>(i));
      if (!beginFrame(c, sizeof c, 5)) return;
      bool ok = command->writeData(object, static_cast<unsigned>(i), file);
      sync();
      if (failed) return;
      endFrame();
      // Comes after sync, so an error recorded while the command was writing wins over this
      // general message.
      if (!ok) fail("the derived command at position " + std::to_string(i) + " failed to write");
    }
    if (failed) return;
    endFrame();
  }

  IdxOFile& file;
  std::string name;
  vstreamType type;
  std::uint16_t version;
  std::basic_streambuf<char>* sb = nullptr;  // not owned
  std::unique_ptr<os::File> osFile;
  idx::detail::ByteBuffer pending;  // logical bytes not yet in blocks; declared before `out`
  Out out;
  std::vector<std::size_t> frames;  // offsets in `pending` of the open frames' length fields
  std::uint64_t flushedLogical = 0;
  std::uint64_t blockCount = 0;
  std::uint32_t headerCrc = 0;
  bool failed = false;
  bool closed = false;
  std::string error;
  DefaultWriter defaultWriter;
  IdxObjWriter* writer = &defaultWriter;  // not owned
  // The derived commands of the objects being written, one vector per nesting depth.
  CommandLevels commandLevels;
};

IdxOFile::IdxOFile(std::basic_streambuf<char>* sb, vstreamType type, const std::string& name)
    : IdxOFile(sb, name, type, kCurrentVersion) {}

IdxOFile::IdxOFile(std::basic_streambuf<char>* sb, const std::string& name, vstreamType type,
                   std::uint16_t formatVersion)
    : impl_(new Impl(*this, name, type, formatVersion)), vos_(&impl_->out) {
  impl_->sb = sb;
  // Failing before writeHeader makes sinkWrite return at once, so the null buffer is not used.
  if (!sb) impl_->fail("no stream buffer to write to");
  impl_->writeHeader();
}

IdxOFile::IdxOFile(std::basic_streambuf<char>* sb, int type, const std::string& name)
    : IdxOFile(sb, static_cast<vstreamType>(type), name) {}

IdxOFile::IdxOFile(std::basic_streambuf<char>* sb, const std::string& name, vstreamType type)
    : IdxOFile(sb, type, name) {}

IdxOFile::IdxOFile(const std::string& path, vstreamType type) : IdxOFile(path, type, kCurrentVersion) {}

IdxOFile::IdxOFile(const std::string& path, vstreamType type, std::uint16_t formatVersion)
    : impl_(new Impl(*this, path, type, formatVersion)), vos_(&impl_->out) {
  // An unsupported version ends here, before the open below could truncate an existing file.
  if (impl_->failed) return;
  std::string err;
  impl_->osFile = os::File::open(path, os::File::kWriteTruncate, &err);
  if (!impl_->osFile) {
    impl_->fail(err.empty() ? "cannot create the file" : err);
    return;
  }
  impl_->writeHeader();
}

IdxOFile::~IdxOFile() {
  if (!impl_->closed) close();
}

bool IdxOFile::good() const {
  impl_->sync();
  return !impl_->failed;
}
bool IdxOFile::isClosed() const { return impl_->closed; }
const std::string& IdxOFile::errorMessage() const { return impl_->error; }
const std::string& IdxOFile::name() const { return impl_->name; }
IdxFile::vstreamType IdxOFile::streamType() const { return impl_->type; }
std::uint16_t IdxOFile::formatVersion() const { return impl_->version; }
std::uint64_t IdxOFile::logicalSize() const {
  return impl_->flushedLogical + impl_->pending.size();
}

bool IdxOFile::close() {
  Impl& m = *impl_;
  if (m.closed) return !m.failed;
  m.sync();
  if (!m.failed) {
    // Can happen when an object's writeIdx calls close(); the open frames have no lengths yet, so
    // their bytes cannot be written out.
    if (!m.frames.empty()) {
      m.fail("closed while an object was still being written");
    } else {
      m.flushBlocks(true);
      if (!m.failed) m.writeTrailer();
    }
  }
  if (m.sb && !m.failed && m.sb->pubsync() == -1) m.fail("flushing the stream buffer failed");
  // The file is closed and dropped even after a failure, and a message recorded earlier stands.
  if (m.osFile) {
    std::string err;
    if (!m.osFile->close(&err)) m.fail(err.empty() ? "closing the file failed" : err);
    m.osFile.reset();
  }
  m.closed = true;
  // Anything written from now on would be lost: make it fail the file instead.
  m.out.setFlushMark(0);
  return !m.failed;
}

void IdxOFile::setWriter(IdxObjWriter* writer) {
  impl_->writer = writer ? writer : &impl_->defaultWriter;
}

IdxObjWriter& IdxOFile::writer() { return *impl_->writer; }

IdxOFile& IdxOFile::operator<<(const IdxObject& object) {
  std::size_t depth = impl_->frames.size();
  try {
    impl_->writeObject(object);
  } catch (...) {
    // The frames opened below cannot be closed: the output is unusable.
    impl_->fail("an exception escaped while an object was being written");
    impl_->frames.resize(depth);
    throw;
  }
  return *this;
}

IdxOFile& IdxOFile::operator<<(const IdxBuf& buffer) {
  vostream().putBytes(buffer.data(), buffer.size());
  return *this;
}

IdxOFile& IdxOFile::operator<<(const char* s) {
  const char* t = s ? s : "";
  vostream().putString(t, std::strlen(t));
  return *this;
}

IdxOFile& IdxOFile::operator<<(const std::string& s) {
  // The length comes from the string, so zero bytes inside it are counted, where the const char*
  // overload stops at the first.
  vostream().putString(s.data(), s.size());
  return *this;
}

bool IdxOFile::writeRaw(const void* bytes, std::size_t n) {
  Impl& m = *impl_;
  m.sync();
  if (m.failed) return false;
  if (m.closed) {
    m.fail("written after close()");
    return false;
  }
  unsigned depth = 0;
  std::size_t badAt = 0;
  const auto* p = static_cast<const unsigned char*>(bytes);
  // Checked before anything is appended: raw bytes bypass the typed writers, and one malformed
  // item would keep a reader from finding the items behind it.
  if (n && !idx::detail::ValidateItems(p, 0, n, &depth, &badAt)) {
    m.fail("raw data is not a sequence of well-formed items (bad item at raw offset " +
           std::to_string(badAt) + ")");
    return false;
  }
  // `depth` is the nesting inside the bytes and adds to the open frames, so 2 open and 3 inside
  // count as 5, the same sum that readRawRemainder forms.
  if (m.frames.size() + depth > kMaxDepth) {
    m.fail("raw data would nest deeper than " + std::to_string(kMaxDepth) + " frames");
    return false;
  }
  return m.out.putRaw(bytes, n);
}
