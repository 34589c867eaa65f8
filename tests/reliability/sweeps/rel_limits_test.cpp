// Every bound the readers of stored files enforce, walked at N-1, N and N+1: below and at the
// bound the bounded step goes through, one past it the read is refused cleanly (the file fails
// with a report, nothing beyond the file is allocated). The files are built byte by byte here,
// container included, so that they can say what no writer would.
//
// The nesting of instances (60) and the length of a chain of libraries (16) are walked where
// a whole model is saved and reopened through the library (tests/io/io_limits_test.cpp).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/Crc32c.h>
#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/bitvec.h>
#include <modeldb/platform/rw/vstream.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "reliability/harness/rel_scratch.h"
#include "reliability/harness/rel_tally.h"

namespace {

namespace fmt = idx::format;

// ---- bytes of the format, written from docs/file-format.md ----

std::string u16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v)) + u16(static_cast<std::uint16_t>(v >> 16)); }
std::string u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v)) + u32(static_cast<std::uint32_t>(v >> 32)); }
std::string masked(std::string const& bytes) {
  return u32(idx::crc32c::Mask(idx::crc32c::Value(bytes.data(), bytes.size())));
}

// The header of a container of `version`.
std::string headerOf(std::uint16_t version) {
  std::string head(reinterpret_cast<char const*>(fmt::kFileMagic), sizeof fmt::kFileMagic);
  head += u16(version) + u16(0) + u32(0);
  return head + masked(head);
}

// A container of `version` around `logical`, with the trailer's logical length given
// explicitly. Version 1 counts blocks in 32 bits, later versions in 64.
std::string containerClaiming(std::string const& logical, std::uint64_t claimed,
                              std::uint16_t version = fmt::kCurrentVersion) {
  const bool v1 = version == fmt::kVersion1;
  auto count32or64 = [v1](std::uint64_t n) { return v1 ? u32(static_cast<std::uint32_t>(n)) : u64(n); };
  const std::string head = headerOf(version);
  std::string out = head;
  std::uint64_t blocks = 0;
  for (std::size_t at = 0; at < logical.size(); at += fmt::kBlockPayload, ++blocks) {
    const std::string payload = logical.substr(at, fmt::kBlockPayload);
    out += u32(static_cast<std::uint32_t>(payload.size())) + masked(count32or64(blocks) + payload) +
           payload;
  }
  const std::uint64_t count = (claimed + fmt::kBlockPayload - 1) / fmt::kBlockPayload;
  const std::string tail = u64(claimed) + count32or64(count);
  out += tail + masked(tail + head.substr(fmt::kHeaderCrcOffset, 4));
  out.append(reinterpret_cast<char const*>(fmt::kTrailerMagic), sizeof fmt::kTrailerMagic);
  return out;
}
std::string container(std::string const& logical) { return containerClaiming(logical, logical.size()); }

std::string tag(std::uint8_t t) { return std::string(1, static_cast<char>(t)); }
std::string i32(std::int32_t v) { return tag(fmt::kTagI32) + u32(static_cast<std::uint32_t>(v)); }
std::string counted(std::uint8_t t, std::uint64_t count, std::string const& data) {
  return tag(t) + u32(static_cast<std::uint32_t>(count)) + data;
}
std::string object(std::string const& payload) { return counted(fmt::kTagObject, payload.size(), payload); }
std::string command(std::uint32_t position, std::string const& payload) {
  return tag(fmt::kTagCommand) + u32(position) + u32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// ---- readers ----

// Objects within objects (own data: an i32, then perhaps the next object) and, when it has a
// command frame, a command that reads the object inside it.
struct Nest : IdxObject {
  int* deepest;
  int depth;
  Nest(int* d, int level) : deepest(d), depth(level) {}
  IdxIFile& readIdx(IdxIFile& file) override {
    if (depth > *deepest) *deepest = depth;
    int v = 0;
    file >> v;
    if (file.peek() == IdxIFile::Item::object) {
      Nest inner(deepest, depth + 1);
      file >> inner;
    }
    return file;
  }
  struct Inner : IdxIOCommand {
    int* deepest;
    int depth;
    Inner(int* d, int level) : deepest(d), depth(level) {}
    bool readData(IdxObject&, unsigned, IdxIFile& file) override {
      if (depth > *deepest) *deepest = depth;
      if (file.peek() != IdxIFile::Item::object) return true;
      Nest inner(deepest, depth + 1);
      file >> inner;
      return file.good();
    }
    bool writeData(IdxObject const&, unsigned, IdxOFile&) override { return false; }
  };

 protected:
  void getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& c) override {
    c.resize(1);
    c[0] = RTAutoPtr<IdxIOCommand>(new Inner(deepest, depth + 1));
  }
};

// `n` frames, outermost first, each object frame holding an i32 and the next frame (through a
// command frame when `commands`).
std::string frames(int n, bool commands) {
  std::string inner;
  for (int k = n; k >= 1; --k) {
    const bool isCommand = commands && k % 2 == 0;
    inner = isCommand ? command(0, inner) : object(i32(k) + inner);
  }
  return inner;
}

enum class Seen { passed, refused, broken };

struct Probe {
  Seen seen;
  std::string detail;
};

// Opens `bytes` from memory and runs `read` on it; `passed` says whether the bounded step went
// through. A refusal must leave the file failed with a report.
Probe open(std::string const& bytes, std::function<bool(IdxIFile&)> const& read) {
  ApiErrCapture capture;
  IdxBuf buf;
  buf.assign(bytes);
  IdxIFile file(&buf, std::string("limit"));
  const bool passed = file.good() && read(file);
  if (passed) return {Seen::passed, std::string()};
  if (!file.good() && capture.count() >= 1) return {Seen::refused, file.errorMessage()};
  return {Seen::broken, "refused without failing the file or without a report: " + file.errorMessage()};
}

struct LimitRow {
  char const* name;
  std::uint64_t bound;  // N
  // Builds the input for n (N-1, N or N+1) and reads it.
  std::function<Probe(std::uint64_t n)> probe;
  // What must be said when n = N+1 is refused (a part of the report).
  char const* refusal;
};

Probe nested(std::uint64_t n, bool commands) {
  int deepest = 0;
  return open(container(frames(static_cast<int>(n), commands)), [&](IdxIFile& f) {
    Nest top(&deepest, 1);
    f >> top;
    return f.good() && deepest == static_cast<int>(n);
  });
}

// A counted token of `n` units at the top level, with exactly `units` units of data behind it.
Probe countedTop(std::uint8_t t, std::uint64_t n, std::uint64_t units) {
  const std::size_t unit = t == fmt::kTagWString ? 2 : 1;
  const std::string data(static_cast<std::size_t>(units * unit), 'a');
  return open(container(counted(t, n, data)), [&](IdxIFile& f) {
    if (t == fmt::kTagString) {
      std::string s;
      f.vistream().getString(s);
      return f.good() && s.size() == n;
    }
    if (t == fmt::kTagBytes) {
      std::string s;
      f.vistream().getBytes(s);
      return f.good() && s.size() == n;
    }
    std::u16string s;
    f.vistream().getWString(s);
    return f.good() && s.size() == n;
  });
}

constexpr std::uint64_t kData = 100;  // the units behind a counted token

const LimitRow kRows[] = {
    {"object frames nested", fmt::kMaxDepth, [](std::uint64_t n) { return nested(n, false); },
     "nest deeper than 64"},
    {"object and command frames nested", fmt::kMaxDepth,
     [](std::uint64_t n) { return nested(n, true); }, "nest deeper than 64"},
    {"frames nested, read raw", fmt::kMaxDepth,
     [](std::uint64_t n) {
       return open(container(frames(static_cast<int>(n), false)), [](IdxIFile& f) {
         std::string raw;
         return f.readRawRemainder(raw);
       });
     },
     "malformed item"},  // the raw check reports the frame one too deep as malformed
    {"string count against what remains", kData,
     [](std::uint64_t n) { return countedTop(fmt::kTagString, n, kData); }, "only 100 bytes remain"},
    {"byte block count against what remains", kData,
     [](std::uint64_t n) { return countedTop(fmt::kTagBytes, n, kData); }, "only 100 bytes remain"},
    {"wide string count against what remains", kData,
     [](std::uint64_t n) { return countedTop(fmt::kTagWString, n, kData); }, "only 200 bytes remain"},
    {"string count against the end of its object", kData,
     [](std::uint64_t n) {
       // The object's own data ends where its frame does; an i32 follows the frame.
       const std::string frame = object(counted(fmt::kTagString, n, std::string(kData, 's')));
       bool read = false;
       struct Holder : IdxObject {
         bool* read;
         std::uint64_t n;
         Holder(bool* r, std::uint64_t k) : read(r), n(k) {}
         IdxIFile& readIdx(IdxIFile& file) override {
           std::string s;
           file.vistream().getString(s);
           *read = file.good() && s.size() == n;
           return file;
         }
       } holder(&read, n);
       return open(container(frame + i32(9)), [&](IdxIFile& f) {
         f >> holder;
         return read;  // the bounded read itself; what an object leaves is another matter
       });
     },
     "only 100 bytes remain"},
    {"object frame length against its section", kData,
     [](std::uint64_t n) {
       // A frame that claims n bytes with kData of payload behind its header, then nothing.
       const std::string payload = counted(fmt::kTagBytes, kData - fmt::kCountedHeader,
                                           std::string(kData - fmt::kCountedHeader, 'b'));
       bool entered = false;
       struct Entered : IdxObject {
         bool* entered;
         explicit Entered(bool* e) : entered(e) {}
         IdxIFile& readIdx(IdxIFile& file) override {
           *entered = true;
           return file;
         }
       } o(&entered);
       return open(container(counted(fmt::kTagObject, n, payload)), [&](IdxIFile& f) {
         f >> o;
         return entered;
       });
     },
     "overruns its section"},
    {"stored key components", ApiKey::kMaxStoredComponents,
     [](std::uint64_t n) {
       std::string logical = tag(fmt::kTagU32) + u32(static_cast<std::uint32_t>(n));
       for (std::uint64_t i = 0; i < n; ++i) logical += i32(static_cast<std::int32_t>(i));
       return open(container(logical), [&](IdxIFile& f) {
         ApiKey key;
         key.read(f.vistream());
         return f.good() && key.length() == n;
       });
     },
     "refused"},
    {"stored bit vector length", RWBitVec::kMaxRestoredBits,
     [](std::uint64_t n) {
       const std::string bytes(static_cast<std::size_t>((n + 7) / 8), '\xA5');
       const std::string logical = tag(fmt::kTagU64) + u64(n) + counted(fmt::kTagBytes, bytes.size(), bytes);
       return open(container(logical), [&](IdxIFile& f) {
         RWBitVec v;
         v.restoreFrom(f.vistream());
         return f.good() && v.length() == n;
       });
     },
     "refused"},
    {"logical length in the trailer", fmt::kMaxFileBytes,
     [](std::uint64_t n) {
       // Below and at the limit the claim passes it and is refused for not fitting the file.
       Probe p = open(containerClaiming(i32(1), n), [](IdxIFile&) { return true; });
       if (p.seen == Seen::refused && p.detail.find("describes") != std::string::npos)
         return Probe{Seen::passed, p.detail};
       return p;
     },
     "does not fit its logical length"},
    {"logical length in a version 1 trailer", fmt::kMaxFileBytesV1,
     [](std::uint64_t n) {
       Probe p = open(containerClaiming(i32(1), n, fmt::kVersion1), [](IdxIFile&) { return true; });
       if (p.seen == Seen::refused && p.detail.find("describes") != std::string::npos)
         return Probe{Seen::passed, p.detail};
       return p;
     },
     "does not fit its logical length"},
};

TEST(LimitTable, EveryBoundHoldsAtNAndRefusesOnePast) {
  RelTally tally("limits", "reader bounds");
  for (LimitRow const& row : kRows) {
    for (std::uint64_t n : {row.bound - 1, row.bound, row.bound + 1}) {
      RelCase c(tally, std::string(row.name) + " at " + std::to_string(n) + " (bound " +
                           std::to_string(row.bound) + ")");
      const Probe p = row.probe(n);
      const bool past = n > row.bound;
      if (p.seen == Seen::broken) c.fail(p.detail);
      else if (!past && p.seen != Seen::passed) c.fail("refused within the bound: " + p.detail);
      else if (past && p.seen != Seen::refused) c.fail("accepted past the bound");
      else if (past && p.detail.find(row.refusal) == std::string::npos)
        c.fail("refused for another reason: " + p.detail);
    }
  }
  EXPECT_EQ(tally.illegalCount(), 0u);
}

// The file size limits at N+1 only: a sparse file one byte over is refused before it is read
// (at N the reader would hold the whole file; the trailer rows walk the same limits). A file of
// version 1 may not exceed that version's limit, whatever the current one.
TEST(LimitTable, AFileOneBytePastTheSizeLimitIsRefusedUnread) {
  RelTally tally("limits", "file size");
  RelScratchDir dir("limits");
  struct Row {
    std::string head;
    std::uint64_t size;
  };
  for (Row const& row : {Row{"x", fmt::kMaxFileBytes + 1},
                         Row{headerOf(fmt::kVersion1), fmt::kMaxFileBytesV1 + 1}}) {
    const std::string path = dir.file("huge.gm");
    { std::ofstream(path, std::ios::binary) << row.head; }
    std::error_code ec;
    std::filesystem::resize_file(path, row.size, ec);
    RelCase c(tally, "file of " + std::to_string(row.size) + " bytes");
    if (ec) {
      c.fail("cannot make the sparse file: " + ec.message());
      continue;
    }
    ApiErrCapture capture;
    IdxIFile file(path);
    if (file.good()) c.fail("opened");
    else if (file.errorMessage().find("exceeds the limit") == std::string::npos)
      c.fail("refused for another reason: " + file.errorMessage());
    std::filesystem::remove(path, ec);
  }
  EXPECT_EQ(tally.illegalCount(), 0u);
}

}  // namespace
