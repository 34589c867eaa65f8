// The reader verifies the whole container before it hands out a single value, then walks the
// logical stream in memory. Every length and count is checked against the end of the section
// that holds it, so hostile input can neither overrun a buffer nor make it allocate beyond the
// input's own size.
#include <modeldb/platform/idx/IdxIFile.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Memory.h>

#include "IdxCommandLevels.h"
#include "IdxContainer.h"
#include "IdxReport.h"
#include "IdxTokens.h"

using namespace idx::format;
using namespace idx::detail;

namespace {
// Opens a container from a stream buffer or a path, checks it, then serves values, objects and raw
// items out of one in-memory logical stream. A constructor picks a Source for its input and passes
// it to verify, which goes through header, trailer and blocks and fills `logical`. Reading then
// moves `in.pos_` forward, while `sections` records the open frames and `in.end_` mirrors the end
// of the innermost one. The first failure is recorded in Impl and sticks, so a caller can
// construct the reader, read a run of values and ask good() afterwards.
constexpr std::size_t kReadChunk = 64 * 1024;
// The container's bytes are wrong, as opposed to a reader asking for something other than what was
// written (kMismatch), or an input that cannot be fetched, is too large or does not fit in memory
// (kUnreadable).
constexpr const char* kCorrupt = "IDX_FILE_CORRUPT";
constexpr const char* kMismatch = "IDX_READ_MISMATCH";
constexpr const char* kUnreadable = "IDX_FILE_UNREADABLE";
}  // namespace

struct IdxIFile::Impl {
  class In final : public idx::detail::TokenIn {
   public:
    explicit In(Impl& m) : TokenIn(nullptr, 0, 0), m_(m) {}
    void fail(const std::string& why, std::size_t at) override {
      m_.failAt(kMismatch, why, at);
    }

   protected:
    void mismatch(std::uint8_t expected) override { m_.mismatch(expected); }

   private:
    Impl& m_;
  };

  enum class Kind { top, object, command };
  // A stretch of the logical stream that reads must stay within; `end` is one past its last byte.
  // The kind decides how running out of data is described and whether sub-object and command tags
  // end the section's own data.
  struct Section {
    std::size_t end;
    Kind kind;
  };

  // Section 0 ends at 0 until readBlocks sets its real end. It stays at the bottom of the stack,
  // which is why sections.size() - 1 is the number of open frames.
  Impl(IdxIFile& f, std::string n) : file(f), name(std::move(n)), in(*this) {
    if (name.empty()) name = "<stream>";
    sections.push_back({0, Kind::top});
  }

  // ---- failures ----
  void failPhysical(const char* code, const std::string& why, std::uint64_t offset) {
    // The first failure wins, so error and errorOffset keep pointing at the cause while callers
    // further up report their own view of it.
    if (failed) return;
    failed = true;
    errorOffset = offset;
    error = "idx file '" + name + "': " + why + " at byte offset " + std::to_string(offset);
    in.setFail();
    idx::detail::Report(code, __FILE__, opened ? "IdxIFile::read" : "IdxIFile::open", __LINE__,
                        error);
  }

  // Byte offset in the input of logical offset `at`.
  std::uint64_t physical(std::size_t at) const {
    return idx::detail::PhysicalOffset(at, length, version);
  }

  void failAt(const char* code, const std::string& why, std::size_t at) {
    if (failed) return;
    // The conversion needs `length` and `version`, so this serves failures after a successful
    // open; the checks made while opening know their physical offset and call failPhysical
    // directly.
    failPhysical(code, why + " (logical offset " + std::to_string(at) + ")", physical(at));
  }

  // Works out why a token with tag `expected` could not be taken at the current position. Three
  // causes are told apart: the section or the object's own data is over, another tag stands there,
  // or the right tag stands there but its item does not fit. The last is damage to the file and
  // not a disagreement about types, hence the other code.
  void mismatch(std::uint8_t expected) {
    if (failed) return;
    std::size_t pos = in.pos_;
    Kind kind = sections.back().kind;
    std::string want = std::string("expected ") + TagName(expected);
    // Within an object, a sub-object or command tag means that readIdx asked for more than its own
    // data holds, even though the frame still has bytes left. The position is tested before
    // logical[pos] is touched.
    bool ownDataOver = kind == Kind::object && pos < in.end_ &&
                       (logical[pos] == kTagSubObject || logical[pos] == kTagCommand);
    if (pos >= in.end_ || ownDataOver) {
      const char* where = kind == Kind::object    ? "read past the end of the object's own data"
                          : kind == Kind::command ? "read past the end of a derived command's data"
                                                  : "read past the end of the file";
      failAt(kMismatch, std::string(where) + ": " + want, pos);
    } else if (logical[pos] != expected) {
      failAt(kMismatch, want + ", found " + TagName(logical[pos]), pos);
    } else {
      failAt(kCorrupt, want + ", found a token cut short by the end of its section", pos);
    }
  }

  // A stream operator may mark the value stream failed directly (a value that does not fit its
  // type): take that as a failure of the file, reported like any other.
  void sync() {
    if (!failed && !in.good())
      failAt(kMismatch, "a value read was refused (it does not fit the type read into)", in.pos_);
  }

  // ---- opening ----
  // Where the container's bytes come from. Reads are mostly in order: the header, the trailer,
  // then every block from the first on.
  class Source {
   public:
    explicit Source(std::uint64_t n) : size(n) {}
    virtual ~Source() = default;
    // Reads exactly `n` bytes at `offset` into `to`. False with `err` when the input cannot be
    // read, with `ended` set (and `err` empty) when it ended before them.
    virtual bool readAt(std::uint64_t offset, void* to, std::size_t n, std::string& err,
                        bool& ended) = 0;
    const std::uint64_t size;
  };

  // Bytes already in memory (not owned).
  class MemorySource final : public Source {
   public:
    MemorySource(const unsigned char* p, std::uint64_t n) : Source(n), p_(p) {}
    bool readAt(std::uint64_t offset, void* to, std::size_t n, std::string&, bool& ended) override {
      // Written as a subtraction after the offset test, so that no sum can wrap. With size 100 and
      // offset 90, n = 10 passes and n = 11 is reported as ended.
      if (offset > size || n > size - offset) {
        ended = true;
        return false;
      }
      // An empty input may come with a null pointer, which memcpy must not be given even for zero
      // bytes.
      if (n) std::memcpy(to, p_ + offset, n);
      return true;
    }

   private:
    const unsigned char* p_;
  };

  // A file of the seam.
  class FileSource final : public Source {
   public:
    FileSource(os::File& f, std::uint64_t n) : Source(n), f_(f) {}
    bool readAt(std::uint64_t offset, void* to, std::size_t n, std::string& err,
                bool& ended) override {
      if (offset != at_) {
        if (!f_.seek(static_cast<std::int64_t>(offset), &err)) return false;
        at_ = offset;
      }
      std::size_t got = 0;
      const bool ok = f_.read(to, n, &got, &err);
      at_ += got;
      // A read that succeeded but came up short is the end of the input. One that failed leaves
      // `ended` alone, and fetch reports the two under different codes.
      if (ok && got < n) ended = true;
      return ok && got == n;
    }

   private:
    os::File& f_;
    std::uint64_t at_ = 0;
  };

  // A stream buffer that can seek, from the position it was handed over at.
  class StreamSource final : public Source {
   public:
    // The buffer must stand at `start` when this is built, because `at_` begins at 0 and a first
    // read at offset 0 does no seek.
    StreamSource(std::basic_streambuf<char>& sb, std::streamoff start, std::uint64_t n)
        : Source(n), sb_(sb), start_(start) {}
    bool readAt(std::uint64_t offset, void* to, std::size_t n, std::string& err,
                bool& ended) override {
      if (offset != at_) {
        const std::streamoff target = start_ + static_cast<std::streamoff>(offset);
        if (sb_.pubseekpos(target, std::ios_base::in) != std::streampos(target)) {
          err = "the stream buffer cannot seek to byte " + std::to_string(offset);
          return false;
        }
        at_ = offset;
      }
      auto* p = static_cast<char*>(to);
      std::size_t done = 0;
      while (done < n) {
        // sgetn takes a signed count, so a request is passed on in pieces of at most 1 GiB, which
        // fits even a 32-bit streamsize.
        const std::size_t want = std::min<std::size_t>(n - done, 1u << 30);
        const std::streamsize got = sb_.sgetn(p + done, static_cast<std::streamsize>(want));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
      at_ += done;
      if (done < n) ended = true;
      return done == n;
    }

   private:
    std::basic_streambuf<char>& sb_;
    std::streamoff start_;
    std::uint64_t at_ = 0;
  };

  // Reads `n` bytes at `offset` of `src`; on failure reports it (what was being read) and
  // returns false.
  bool fetch(Source& src, std::uint64_t offset, void* to, std::size_t n, const char* what) {
    std::string err;
    bool ended = false;
    if (src.readAt(offset, to, n, err, ended)) return true;
    if (ended && err.empty()) {
      failPhysical(kCorrupt,
                   std::string("truncated while being read: the input ended inside the ") + what,
                   offset);
    } else {
      failPhysical(kUnreadable, err.empty() ? std::string("the input cannot be read") : err,
                   offset);
    }
    return false;
  }

  // The whole container, before a single value is handed out: header, trailer, then every
  // block, checked and put straight into its place in the logical stream.
  bool verify(Source& src) {
    // The order of the checks matters: the header gives the version, the version gives the size
    // limit and the trailer's layout, and the trailer gives the length and block count that
    // readBlocks relies on.
    const std::uint64_t size = src.size;
    // The general limit applies until checkHeader has set `version`; the version's own limit is
    // tested after that.
    if (size > kMaxFileBytes) {
      failPhysical(kUnreadable, "input of " + std::to_string(size) + " bytes exceeds the limit of " +
                                    std::to_string(kMaxFileBytes),
                   0);
      return false;
    }
    unsigned char head[kHeaderSize];
    const std::size_t headBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeaderSize));
    if (!fetch(src, 0, head, headBytes, "header") || !checkHeader(head, size)) return false;
    if (size > MaxFileBytes(version)) {
      failPhysical(kUnreadable, "input of " + std::to_string(size) +
                                    " bytes exceeds the limit of version " +
                                    std::to_string(version) + " files, " +
                                    std::to_string(MaxFileBytes(version)),
                   0);
      return false;
    }
    Trailer trailer;
    return checkTrailer(src, trailer) && readBlocks(src, trailer);
  }

  // The header, from the first min(size, kHeaderSize) bytes of an input of `size` bytes.
  bool checkHeader(const unsigned char* f, std::uint64_t size) {
    // The length test sits inside the loop, so a 3-byte input whose bytes match is reported as
    // truncated at offset 3, while one with a wrong byte is reported as not an indexed file, at
    // that byte.
    for (std::size_t i = 0; i < sizeof kFileMagic; ++i) {
      if (i >= size) {
        failPhysical(kCorrupt, "truncated: " + std::to_string(size) + " bytes, not even a header",
                     size);
        return false;
      }
      if (f[FileHeader::kMagicAt + i] != kFileMagic[i]) {
        failPhysical(kCorrupt, "not an indexed file (bad magic)", FileHeader::kMagicAt + i);
        return false;
      }
    }
    if (size < kHeaderSize) {
      failPhysical(kCorrupt, "truncated inside the header", size);
      return false;
    }
    const FileHeader header = FileHeader::Decode(f);
    // Tested before the version and flags are looked at, so damage to the header is reported as
    // damage and not as an unsupported version.
    if (FileHeader::ComputeCrc(f) != header.crc) {
      failPhysical(kCorrupt, "header checksum mismatch (header bytes 0-19 damaged)",
                   FileHeader::kCrcAt);
      return false;
    }
    version = header.version;
    if (version == 0 || version > kCurrentVersion) {
      failPhysical(kCorrupt, "unsupported format version " + std::to_string(version),
                   FileHeader::kVersionAt);
      return false;
    }
    if (header.flags & ~kKnownFlags) {
      failPhysical(kCorrupt, "unknown header flags", FileHeader::kFlagsAt);
      return false;
    }
    type = static_cast<vstreamType>(static_cast<int>(header.streamType));
    headerCrc = header.crc;
    return true;
  }

  // The trailer, and that it describes exactly the input's size.
  bool checkTrailer(Source& src, Trailer& trailer) {
    const std::uint64_t size = src.size;
    const std::size_t trailerSize = TrailerSize(version);
    if (size < kHeaderSize + trailerSize) {
      failPhysical(kCorrupt, "truncated: no room for a trailer", size);
      return false;
    }
    unsigned char t[kTrailerSizeV2];
    const std::uint64_t at = size - trailerSize;
    if (!fetch(src, at, t, trailerSize, "trailer")) return false;
    if (!Trailer::HasMagic(version, t)) {
      failPhysical(kCorrupt,
                   "no trailer at the end of the input (truncated, extended, or its writer was "
                   "never closed)",
                   at + Trailer::MagicAt(version));
      return false;
    }
    trailer = Trailer::Decode(version, t);
    if (Trailer::ComputeCrc(version, t, headerCrc) != trailer.crc) {
      failPhysical(kCorrupt, "trailer checksum mismatch", at + Trailer::CrcAt(version));
      return false;
    }
    // Bounds the length before the size arithmetic uses it. The block count follows from the
    // length and must agree with it: for 70,000 logical bytes it is 2, one full block of 65,536
    // and one of 4,464.
    if (trailer.logicalLength > MaxFileBytes(version) ||
        trailer.blockCount != idx::detail::BlocksFor(trailer.logicalLength)) {
      failPhysical(kCorrupt, "trailer block count does not fit its logical length", at);
      return false;
    }
    // The exact size ties the claimed length to bytes that are really there, which is what lets
    // readBlocks allocate the stream up front. An input that is too long is reported at the offset
    // where the surplus begins.
    const std::uint64_t expected = idx::detail::PhysicalSize(trailer.logicalLength, version);
    if (expected != size) {
      failPhysical(kCorrupt, "input is " + std::to_string(size) + " bytes but its trailer describes " +
                                 std::to_string(expected),
                   std::min<std::uint64_t>(expected, size));
      return false;
    }
    return true;
  }

  // Every block read once, straight into its place in the logical stream, and checked there;
  // the stream becomes readable when all of them passed. Nothing is zero-filled: every byte of
  // the stream is a block's byte.
  bool readBlocks(Source& src, Trailer const& trailer) {
    const std::uint64_t len = trailer.logicalLength;
    if (len > SIZE_MAX - 1) {
      failPhysical(kUnreadable,
                   "a logical stream of " + std::to_string(len) + " bytes is beyond this process",
                   0);
      return false;
    }
    // At least one byte is requested, so a null pointer means failure even for an empty stream,
    // and nothrow turns that failure into an ordinary file error.
    logical.reset(new (std::nothrow) unsigned char[len ? static_cast<std::size_t>(len) : 1]);
    if (!logical) {
      failPhysical(kUnreadable, "out of memory for " + std::to_string(len) + " bytes", 0);
      return false;
    }
    std::uint64_t off = kHeaderSize;
    std::size_t done = 0;
    for (std::uint64_t i = 0; i < trailer.blockCount; ++i) {
      std::size_t want = std::min<std::size_t>(kBlockPayload, static_cast<std::size_t>(len) - done);
      unsigned char h[kBlockHeaderSize];
      if (!fetch(src, off, h, sizeof h, "block header")) return false;
      const BlockHeader block = BlockHeader::Decode(h);
      // The trailer already fixes the length of this block, so the block's own claim is compared
      // and not used. A wrong length that got through would shift the blocks behind it.
      if (block.length != want) {
        failPhysical(kCorrupt, "block " + std::to_string(i) + " claims " +
                                   std::to_string(block.length) + " bytes where " +
                                   std::to_string(want) + " belong",
                     off + BlockHeader::kLengthAt);
        return false;
      }
      unsigned char* payload = logical.get() + done;
      if (!fetch(src, off + kBlockHeaderSize, payload, want, "block")) return false;
      // The block's index goes into the checksum call, as it does in the writer, whose emitBlock
      // passes its running blockCount. Both sides must number blocks from 0.
      if (BlockHeader::ComputeCrc(version, i, payload, want) != block.crc) {
        failPhysical(kCorrupt, "block " + std::to_string(i) + " checksum mismatch", off);
        return false;
      }
      done += want;
      off += kBlockHeaderSize + want;
    }
    // Nothing of the stream is published before this point. After an earlier return `in` still has
    // its empty range and `length` is 0, so a failed open hands out no values.
    length = static_cast<std::size_t>(len);
    inputSize = src.size;
    sections[0].end = length;
    in.base_ = logical.get();
    in.pos_ = 0;
    in.end_ = length;
    // From here on failures are reported as coming from reading, not from opening.
    opened = true;
    return true;
  }

  void openStreamBuf(std::basic_streambuf<char>* sb) {
    if (!sb) {
      failPhysical(kUnreadable, "no stream buffer to read from", 0);
      return;
    }
    if (auto* buf = dynamic_cast<IdxBuf*>(sb)) {
      // The buffer's content is in memory already: its blocks are checked where they lie.
      std::size_t from = std::min(buf->inputPosition(), buf->size());
      // The offset is not added to a null pointer. With 500 bytes in the buffer and a read
      // position of 120, the container is the 380 bytes from there on.
      const auto* p = reinterpret_cast<const unsigned char*>(buf->data());
      MemorySource src(p ? p + from : p, buf->size() - from);
      verify(src);
      buf->pubseekoff(0, std::ios_base::end, std::ios_base::in);
      return;
    }
    // A stream that can seek tells its size and is read block by block in place.
    const std::streamoff start = sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    const std::streamoff end =
        start < 0 ? std::streamoff(-1) : std::streamoff(sb->pubseekoff(0, std::ios_base::end, std::ios_base::in));
    // Getting back to `start` is part of the test, since StreamSource counts on standing there. A
    // buffer that cannot seek answers -1 and is read into memory as a whole instead.
    if (start >= 0 && end >= start && sb->pubseekpos(start, std::ios_base::in) == std::streampos(start)) {
      StreamSource src(*sb, start, static_cast<std::uint64_t>(end - start));
      verify(src);
      sb->pubseekoff(0, std::ios_base::end, std::ios_base::in);
      return;
    }
    std::string raw;
    try {
      char chunk[kReadChunk];
      for (;;) {
        std::streamsize got = sb->sgetn(chunk, sizeof chunk);
        if (got <= 0) break;
        if (raw.size() + static_cast<std::size_t>(got) > kMaxFileBytes) {
          failPhysical(kUnreadable, "input exceeds the limit of " + std::to_string(kMaxFileBytes) +
                                        " bytes",
                       kMaxFileBytes);
          return;
        }
        raw.append(chunk, static_cast<std::size_t>(got));
      }
    } catch (const std::bad_alloc&) {
      failPhysical(kUnreadable, "out of memory while reading the input", raw.size());
      return;
    } catch (const std::length_error&) {
      failPhysical(kUnreadable, "the input is beyond this process", raw.size());
      return;
    }
    MemorySource src(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    verify(src);
  }

  void openPath(const std::string& path) {
    std::string err;
    std::unique_ptr<os::File> f;
    try {
      f = os::File::open(path, os::File::kRead, &err);
    } catch (const std::bad_alloc&) {
      f.reset();
      err = "out of memory";
    }
    if (!f) {
      failPhysical(kUnreadable, err.empty() ? "cannot read the file" : err, 0);
      return;
    }
    const std::int64_t size = f->size(&err);
    if (size < 0) {
      failPhysical(kUnreadable, err.empty() ? "cannot read the file's size" : err, 0);
      return;
    }
    FileSource src(*f, static_cast<std::uint64_t>(size));
    if (!verify(src)) return;
    // Later reads are served from `logical`, so the file is not kept open. A failed close still
    // fails the reader, although the content was verified.
    if (!f->close(&err)) failPhysical(kUnreadable, err.empty() ? "closing the file failed" : err, 0);
  }

  // ---- sections ----
  bool push(std::size_t end, Kind kind, std::size_t at) {
    // One entry is the top level, so kMaxDepth frames may be open and the next is refused before
    // the recursion goes deeper.
    if (sections.size() - 1 >= kMaxDepth) {
      failAt(kCorrupt, "frames nest deeper than " + std::to_string(kMaxDepth), at);
      return false;
    }
    sections.push_back({end, kind});
    // `in.end_` must change together with the stack, here, in pop and in the exception handler of
    // operator>>. Moving `in.pos_` past the frame's header is left to the caller.
    in.end_ = end;
    return true;
  }

  // `resumeAt` is the end of the frame being closed, so the reader stays in step even when user
  // code consumed less than the frame held.
  void pop(std::size_t resumeAt) {
    sections.pop_back();
    in.end_ = sections.back().end;
    in.pos_ = resumeAt;
  }

  bool skipItem() {
    std::size_t n = ItemSize(logical.get(), in.pos_, in.end_);
    if (n == 0) {
      if (in.pos_ >= in.end_) failAt(kMismatch, "skip past the end of the section", in.pos_);
      else
        failAt(kCorrupt, std::string("malformed ") + TagName(logical[in.pos_]) + " item", in.pos_);
      return false;
    }
    in.pos_ += n;
    return true;
  }

  // Reads one framed object: a tag, a 4-byte length, then that many bytes. The object's readIdx
  // runs inside a section limited to those bytes and may come back here for nested objects. What
  // it leaves unread goes to readTail, so an object can read a stream that holds more than it asks
  // for.
  void readObject(IdxObject& object) {
    sync();
    if (failed) return;
    std::size_t pos = in.pos_;
    if (pos >= in.end_ || logical[pos] != kTagObject) {
      mismatch(kTagObject);
      return;
    }
    std::size_t left = in.end_ - pos;
    // The first test keeps the load inside the section and the subtraction from wrapping. With 20
    // bytes left and a 5-byte frame header, a length of 15 fits and 16 is refused.
    if (left < kObjectFrameHeader || Load32(&logical[pos + 1]) > left - kObjectFrameHeader) {
      failAt(kCorrupt, "object frame overruns its section", pos);
      return;
    }
    std::size_t frameEnd = pos + kObjectFrameHeader + Load32(&logical[pos + 1]);
    if (!push(frameEnd, Kind::object, pos)) return;
    in.pos_ = pos + kObjectFrameHeader;
    object.readIdx(file);
    sync();
    if (!failed && in.pos_ < frameEnd) readTail(object, frameEnd);
    // Also runs after a failure, so the stack is back at its depth on entry. An exception skips
    // it, and operator>> then cuts the stack back.
    pop(frameEnd);
    if (sections.size() == 1) releaseReadPart();
  }

  // The reader only moves forward: what lies before the top level's position is never read
  // again, so a large stream gives its pages back as it goes, and a model read from a file
  // does not hold the whole file beside itself at its end.
  void releaseReadPart() {
    // The first test guards the unsigned subtraction. With `released` at 0 nothing happens before
    // position 262,144. `released` grows by what releasePages returns, so a part it did not give
    // back is offered again next time.
    if (in.pos_ <= released || in.pos_ - released < kReleaseStep) return;
    released += os::releasePages(logical.get() + released, in.pos_ - released);
  }

  // After readIdx: what it left of its own data is skipped, then the sub-object and
  // derived-command frames are dispatched. Items of unknown meaning are skipped.
  void readTail(IdxObject& object, std::size_t frameEnd) {
    // Taken per depth because readObject below can recurse into this function, and the inner call
    // must not disturb the commands collected here.
    CommandLevels::Level level(commandLevels, sections.size());
    CommandLevels::Commands& commands = level.commands;
    bool collected = false;
    const unsigned char* base = logical.get();
    while (!failed && in.pos_ < frameEnd) {
      std::size_t at = in.pos_;
      unsigned char tag = base[at];
      if (tag != kTagSubObject && tag != kTagCommand) {
        if (!skipItem()) return;
        continue;
      }
      // Measured before the item is used: the loads below then stay within the frame, and `at + n`
      // is where reading resumes whatever the sub-object or command consumed.
      std::size_t n = ItemSize(base, at, frameEnd);
      if (n == 0) {
        failAt(kCorrupt, std::string("malformed ") + TagName(tag), at);
        return;
      }
      if (tag == kTagSubObject) {
        auto number = static_cast<std::int32_t>(Load32(base + at + 1));
        const auto& subs = object.registeredObjects();
        // A binary search, so registeredObjects() must be sorted by number. With 1, 4 and 7
        // registered, number 5 stops at the entry for 7, fails the comparison below, and its item
        // is skipped.
        auto it = std::lower_bound(
            subs.begin(), subs.end(), number,
            [](const std::pair<int, IdxObject*>& e, std::int32_t k) { return e.first < k; });
        if (it != subs.end() && it->first == number && it->second) {
          in.pos_ = at + kSubObjectPrefix;
          readObject(*it->second);
        }
      } else {
        std::uint32_t position = Load32(base + at + 1);
        // Collected at the first command frame and then reused. The writer puts sub-objects ahead
        // of commands, so by now they have been read and the object can base its commands on them.
        if (!collected) {
          object.collectDerivedCommands(commands);
          collected = true;
        }
        // The position is an index into the collected commands; if there is no command at it, the
        // frame is skipped.
        IdxIOCommand* command = position < commands.length() ? commands(position).get() : nullptr;
        if (command && push(at + n, Kind::command, at)) {
          in.pos_ = at + kCommandFrameHeader;
          bool ok = command->readData(object, position, file);
          sync();
          if (!ok && !failed)
            failAt(kMismatch,
                   "the derived command at position " + std::to_string(position) + " failed to read",
                   at);
          pop(at + n);
        }
      }
      if (failed) return;
      in.pos_ = at + n;
    }
  }

  // The caller must have checked pos < in.end_, because the tag at `pos` is read here. At the top
  // level and inside a command these tags end nothing.
  bool ownDataEnds(std::size_t pos) const {
    return sections.back().kind == Kind::object &&
           (logical[pos] == kTagSubObject || logical[pos] == kTagCommand);
  }

  IdxIFile& file;
  std::string name;
  std::unique_ptr<unsigned char[]> logical;
  std::size_t length = 0;
  std::uint64_t inputSize = 0;  // bytes of the container, once verified
  std::uint32_t headerCrc = 0;
  In in;
  std::vector<Section> sections;  // [0] is the top level
  // The derived commands of the objects being read, one vector per nesting depth
  // (sections.size() of the object being read).
  CommandLevels commandLevels;
  // Logical bytes from the front handed back to the system (releaseReadPart), and how many
  // read bytes make that worth a call.
  std::size_t released = 0;
  static constexpr std::size_t kReleaseStep = std::size_t(1) << 18;
  bool opened = false;  // the input passed verification
  bool failed = false;
  std::string error;
  std::uint64_t errorOffset = 0;
  vstreamType type = portableBinary;
  // Stays 0 until the header is decoded; size limits, trailer layout, block checksums and offset
  // conversion depend on it.
  std::uint16_t version = 0;
};

IdxIFile::IdxIFile(std::basic_streambuf<char>* sb, const std::string& name)
    : impl_(new Impl(*this, name)), vis_(&impl_->in) {
  impl_->openStreamBuf(sb);
}

// The stream type passed in is ignored, as in the int overload below: the header says what the
// file was written as.
IdxIFile::IdxIFile(std::basic_streambuf<char>* sb, vstreamType, const std::string& name)
    : IdxIFile(sb, name) {}

IdxIFile::IdxIFile(std::basic_streambuf<char>* sb, int, const std::string& name)
    : IdxIFile(sb, name) {}

IdxIFile::IdxIFile(const std::string& path) : impl_(new Impl(*this, path)), vis_(&impl_->in) {
  impl_->openPath(path);
}

IdxIFile::~IdxIFile() = default;

bool IdxIFile::good() const {
  impl_->sync();
  return !impl_->failed;
}
const std::string& IdxIFile::errorMessage() const { return impl_->error; }
std::uint64_t IdxIFile::errorOffset() const { return impl_->errorOffset; }
const std::string& IdxIFile::name() const { return impl_->name; }
IdxFile::vstreamType IdxIFile::streamType() const { return impl_->type; }
std::uint16_t IdxIFile::formatVersion() const { return impl_->version; }
std::uint64_t IdxIFile::logicalSize() const { return impl_->length; }
std::uint64_t IdxIFile::fileSize() const { return impl_->inputSize; }

IdxIFile& IdxIFile::operator>>(IdxObject& object) {
  Impl& m = *impl_;
  std::size_t depth = m.sections.size();
  try {
    m.readObject(object);
  } catch (...) {
    // A failure noted earlier is kept. A caller may catch the exception and go on, but the file
    // stays failed, with its sections as they were before the call.
    m.failAt(kMismatch, "an exception escaped while an object was being read", m.in.pos_);
    m.sections.resize(depth);
    m.in.end_ = m.sections.back().end;
    throw;
  }
  return *this;
}

IdxIFile& IdxIFile::operator>>(IdxBuf& buffer) {
  impl_->sync();
  std::size_t n = 0;
  const unsigned char* p = impl_->in.takeCounted(kTagBytes, 1, SIZE_MAX, &n);
  // Without a pointer the buffer is emptied, so its former content cannot be taken for data from
  // the file.
  if (p) buffer.assign(p, n);
  else buffer.clear();
  return *this;
}

IdxIFile& IdxIFile::operator>>(std::string& s) {
  s.clear();
  vistream().getString(s);
  if (!good()) s.clear();
  return *this;
}

bool IdxIFile::atEnd() const {
  Impl& m = *impl_;
  m.sync();
  // Also true after a failure, so a loop that reads until atEnd() stops.
  return m.failed || m.in.pos_ >= m.in.end_ || m.ownDataEnds(m.in.pos_);
}

IdxIFile::Item IdxIFile::peek() const {
  const Impl& m = *impl_;
  if (atEnd()) return Item::end;
  switch (m.logical[m.in.pos_]) {
    case kTagI8: return Item::i8;
    case kTagU8: return Item::u8;
    case kTagI16: return Item::i16;
    case kTagU16: return Item::u16;
    case kTagI32: return Item::i32;
    case kTagU32: return Item::u32;
    case kTagI64: return Item::i64;
    case kTagU64: return Item::u64;
    case kTagBool: return Item::boolean;
    case kTagF64: return Item::f64;
    case kTagBytes: return Item::bytes;
    case kTagString: return Item::string;
    case kTagWString: return Item::wstring;
    case kTagObject: return Item::object;
    default: return Item::other;
  }
}

bool IdxIFile::skip() {
  Impl& m = *impl_;
  m.sync();
  if (m.failed) return false;
  // Without this test a loop of skips in readIdx would run on into the sub-object and command
  // frames, which readTail has to dispatch.
  if (m.in.pos_ < m.in.end_ && m.ownDataEnds(m.in.pos_)) {
    m.failAt(kMismatch, "skip past the end of the object's own data", m.in.pos_);
    return false;
  }
  return m.skipItem();
}

bool IdxIFile::readRawRemainder(std::string& out) {
  Impl& m = *impl_;
  out.clear();
  m.sync();
  if (m.failed) return false;
  // Runs to the end of the whole section, so within an object the sub-object and command frames
  // are taken along as bytes and readTail finds nothing left to dispatch.
  std::size_t from = m.in.pos_, to = m.in.end_;
  unsigned depth = 0;
  std::size_t badAt = 0;
  if (!idx::detail::ValidateItems(m.logical.get(), from, to, &depth, &badAt)) {
    m.failAt(kCorrupt, "malformed item", badAt);
    return false;
  }
  // Nesting inside the bytes adds to the frames open here: two open frames and items nested three
  // deep count as five.
  if (m.sections.size() - 1 + depth > kMaxDepth) {
    m.failAt(kCorrupt, "frames nest deeper than " + std::to_string(kMaxDepth), from);
    return false;
  }
  out.assign(reinterpret_cast<const char*>(m.logical.get() + from), to - from);
  m.in.pos_ = to;
  return true;
}
