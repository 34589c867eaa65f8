// The byte format as documented (golden bytes against an independent encoder), detection of
// every damaged byte and every truncation at open, hostile logical streams, and the limits.
#include <gtest/gtest.h>

#include <string>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFormat.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/tools/ApiErr.h>

#include "IdxTestSupport.h"

namespace {

using namespace idxtest;
namespace fmt = idx::format;

// One bool of its own, as sub-object 3 of Framed.
struct OneBool : IdxObject {
  bool v = true;
  RWvostream& write(RWvostream& os) const override { return os << v; }
};

// Own data 1, sub-object 3, and a command at position 2 storing 7.
struct Framed : IdxObject {
  OneBool sub;
  // The number 3 given here is the one that SubObjectFrame(3, ...) expects in the written bytes.
  Framed() { registerObject(3, sub); }
  RWvostream& write(RWvostream& os) const override { return os << 1; }

  class Seven : public IdxIOCommand {
    // Framed is only written in these tests, so reading has nothing to restore and just reports
    // success.
    bool readData(IdxObject&, unsigned, IdxIFile&) override { return true; }
    bool writeData(const IdxObject&, unsigned, IdxOFile& file) override {
      int seven = 7;
      // The int is wrapped as an object, so the command's payload is a whole object frame, not a
      // bare tagged int.
      file << IdxSpecificObject<int>(seven);
      return file.good();
    }
  };

 protected:
  void getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& c) override {
    // Positions 0 and 1 stay empty. The expected bytes hold a single command frame, numbered 2, so
    // an empty slot must write nothing and must not shift the positions after it.
    c.resize(3);
    c[2] = RTAutoPtr<IdxIOCommand>(new Seven);
  }
};

TEST(IdxFormatTest, TheWriterProducesTheDocumentedBytes) {
  EXPECT_EQ(testWriteIdxFile([](IdxOFile& f) { f << 5; }), Encapsulate(TagI32(5)));

  // Own data comes first, then sub-objects, then commands. The int takes 5 bytes, the sub-object
  // frame 5 + 5 + 2 = 12 and the command frame 9 + 10 = 19, so the outer frame announces 36 bytes.
  std::string expected = ObjectFrame(TagI32(1) + SubObjectFrame(3, "\x09\x01") +
                                     CommandFrame(2, ObjectFrame(TagI32(7))));
  EXPECT_EQ(testWriteIdxFile([](IdxOFile& f) { f << Framed(); }), Encapsulate(expected));

  // A logical stream one byte longer than a block takes a second block.
  std::string payload(fmt::kBlockPayload + 1 - fmt::kCountedHeader, 'b');
  // The tag and count in front of the payload take up kCountedHeader bytes of the stream, which is
  // why that much was subtracted from the payload size.
  EXPECT_EQ(testWriteIdxFile([&](IdxOFile& f) { f.vostream().putBytes(payload.data(), payload.size()); }),
            Encapsulate(Counted(fmt::kTagBytes, static_cast<std::uint32_t>(payload.size()), payload)));

  // The stream type travels in the header.
  IdxBuf buf;
  { IdxOFile f(&buf, 17); }
  // The writer's scope has to end before the buffer is compared: nothing calls close here, so it
  // is the destructor that completes the file.
  EXPECT_EQ(buf.str(), Encapsulate("", 17));
}

// Both container versions, written and read: version 1 (32-bit block count and block index)
// for readers that know no later, and the current one.
TEST(IdxFormatTest, EachVersionIsWrittenAsDocumentedAndRead) {
  // With its counted header the byte item fills two blocks and 7 bytes of a third. The 5-byte int
  // that follows brings the third block to 12 bytes, so the test covers full blocks, a partial one
  // and an item that crosses block borders.
  std::string payload(2 * fmt::kBlockPayload + 7 - fmt::kCountedHeader, 'v');
  const std::string logical =
      Counted(fmt::kTagBytes, static_cast<std::uint32_t>(payload.size()), payload) + TagI32(-3);
  for (std::uint16_t version : {fmt::kVersion1, fmt::kVersion2}) {
    SCOPED_TRACE("version " + std::to_string(version));
    IdxBuf buf;
    {
      IdxOFile f(&buf, "v", IdxFile::portableBinary, version);
      EXPECT_EQ(f.formatVersion(), version);
      f.vostream().putBytes(payload.data(), payload.size());
      f << -3;
      ASSERT_TRUE(f.close()) << f.errorMessage();
    }
    // Checked before reading, so a writer and a reader that share the same mistake cannot pass by
    // agreeing with each other.
    ASSERT_EQ(buf.str(), Encapsulate(logical, 82, version));
    IdxIFile in(&buf, "v");
    ASSERT_TRUE(in.good()) << in.errorMessage();
    EXPECT_EQ(in.formatVersion(), version);
    EXPECT_EQ(in.fileSize(), buf.size());
    std::string got;
    int last = 0;
    // Items are read in the order they were written. Getting -3 afterwards also shows that the
    // long item was consumed to its exact end.
    in.vistream().getBytes(got);
    in >> last;
    EXPECT_TRUE(in.good()) << in.errorMessage();
    EXPECT_EQ(got, payload);
    EXPECT_EQ(last, -3);
  }
  // Declared ahead of the writer so that it is already in place for a report made while the writer
  // is constructed.
  ApiErrCapture quiet;
  IdxBuf none;
  IdxOFile unknown(&none, "v", IdxFile::portableBinary, fmt::kCurrentVersion + 1);
  EXPECT_FALSE(unknown.good());
  // Close must fail too, so a caller that checks only the result of close still learns that no
  // file was written.
  EXPECT_FALSE(unknown.close());
}

TEST(IdxFormatTest, ValuesHaveFixedWidthsLittleEndian) {
  std::string bytes = testWriteIdxFile([](IdxOFile& f) {
    // The casts pick the overload and with it the stored width: 0x0102 as 16 bits becomes tag 03,
    // then 02 01.
    f << static_cast<std::int16_t>(0x0102) << static_cast<std::uint64_t>(0x0102030405060708ULL)
      << 1.0 << RWClassicCString("ab");
    // The count is in 16-bit units, not bytes: one unit, 0x4e2d, is stored as the two bytes 2d 4e.
    // The temporary vector lives until the end of the statement, so the pointer stays valid during
    // the call.
    f.vostream().putWString(std::vector<std::uint16_t>{0x4e2d}.data(), 1);
  });
  // Lengths are passed explicitly where a literal may hold zero bytes, since construction from a
  // plain literal stops at the first one. The double 1.0 is 0x3FF0000000000000, so its F0 3F comes
  // last.
  std::string logical = std::string("\x03\x02\x01", 3) +
                        std::string("\x08\x08\x07\x06\x05\x04\x03\x02\x01", 9) +
                        std::string("\x0A\x00\x00\x00\x00\x00\x00\xF0\x3F", 9) +
                        Counted(fmt::kTagString, 2, "ab") +
                        Counted(fmt::kTagWString, 1, "\x2d\x4e");
  EXPECT_EQ(bytes, Encapsulate(logical));
}

// A small saved file (objects with values of every type, sub-objects, commands, a buffer),
// damaged one way at a time and reopened.
class IdxCorruptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Composite c;
    Composite::Fill(c, 1);
    IdxBuf payload;
    payload.sputn("payload", 7);
    file_ = testWriteIdxFile([&](IdxOFile& f) {
      f << AllValues::Sample(1) << c << payload << AllValues::Sample(2) << 3;
    });
    // An empty string is how a failed write shows. Without this stop, the loops over the file's
    // bytes would run zero times and pass.
    ASSERT_FALSE(file_.empty());
  }

  // The file with another version and flags in its header, both checksums that cover them
  // recomputed: it differs from an intact file in those fields alone.
  std::string Reheader(std::uint16_t version, std::uint16_t flags) const {
    namespace crc = idx::crc32c;
    std::string header = file_.substr(0, sizeof fmt::kFileMagic);
    Put16(header, version);
    Put16(header, flags);
    // The header holds 12 bytes at this point, 8 of magic and 2 each for version and flags. The
    // fields from there up to the checksum are copied unchanged.
    header += file_.substr(header.size(), fmt::kHeaderCrcOffset - header.size());
    const std::uint32_t headerCrc = crc::Mask(crc::Value(header.data(), header.size()));
    Put32(header, headerCrc);
    const std::size_t trailerSize = fmt::TrailerSize(fmt::kCurrentVersion);
    // The 12 bytes left off are the trailer's 4-byte checksum and its closing magic, both appended
    // again below.
    std::string trailer = file_.substr(file_.size() - trailerSize, trailerSize - 12);
    std::string covered = trailer;
    // The trailer checksum also covers the header checksum, which is added to the checksummed
    // bytes but not to the trailer itself. A changed header therefore needs a new trailer checksum
    // as well.
    Put32(covered, headerCrc);
    Put32(trailer, crc::Mask(crc::Value(covered.data(), covered.size())));
    trailer.append(reinterpret_cast<const char*>(fmt::kTrailerMagic), sizeof fmt::kTrailerMagic);
    const std::size_t blocks = file_.size() - fmt::kHeaderSize - trailerSize;
    return header + file_.substr(fmt::kHeaderSize, blocks) + trailer;
  }

  std::string Corrupt(std::size_t offset, unsigned char mask) const {
    std::string s = file_;
    // The mask must not be 0, or the result would equal the intact file.
    s[offset] = static_cast<char>(s[offset] ^ mask);
    return s;
  }

  // Which part of the file an offset lies in: 0 header, 1 + k block k, -1 trailer.
  long Region(std::uint64_t offset) const {
    if (offset < fmt::kHeaderSize) return 0;
    // This has to come before the division, which would otherwise count trailer bytes as part of a
    // block.
    if (offset >= file_.size() - fmt::TrailerSize(fmt::kCurrentVersion)) return -1;
    // Blocks have a fixed stride of header plus payload. The first byte after block 0, when that
    // block is full, gives 1 + 1 = 2, which stands for block 1.
    return 1 + static_cast<long>((offset - fmt::kHeaderSize) /
                                 (fmt::kBlockPayload + fmt::kBlockHeaderSize));
  }

  // Opens `bytes`; true when the open is refused with one report naming an offset.
  ::testing::AssertionResult Refused(const std::string& bytes) const {
    // The capture must exist before the reader, because opening, and so the report, happens in the
    // reader's constructor.
    ApiErrCapture capture;
    IdxBuf buf;
    Load(buf, bytes);
    IdxIFile f(&buf, "damaged");
    if (f.good()) return ::testing::AssertionFailure() << "opened";
    if (capture.count() != 1) return ::testing::AssertionFailure() << capture.count() << " reports";
    const ApiErrReport r = capture.reports()[0];
    if (r.code != "IDX_FILE_CORRUPT" || r.severity != 3 ||
        r.message.find("'damaged'") == std::string::npos ||
        r.message.find("byte offset " + std::to_string(f.errorOffset())) == std::string::npos)
      return ::testing::AssertionFailure() << r.text();
    // Set only when the refusal was as expected. After a failed result it still holds the value of
    // an earlier call, so callers assert on the result before using it.
    lastOffset_ = f.errorOffset();
    return ::testing::AssertionSuccess();
  }

  std::string file_;
  mutable std::uint64_t lastOffset_ = 0;
};

TEST_F(IdxCorruptionTest, TheIntactFileOpens) {
  IdxBuf buf;
  Load(buf, file_);
  IdxIFile f(&buf);
  EXPECT_TRUE(f.good()) << f.errorMessage();
}

TEST_F(IdxCorruptionTest, EverySingleByteChangeIsRefusedAtOpen) {
  // The masks flip the lowest bit, all bits and the highest bit, so each one changes every byte it
  // is applied to.
  for (unsigned char mask : {0x01, 0xFF, 0x80}) {
    for (std::size_t i = 0; i < file_.size(); ++i) {
      ASSERT_TRUE(Refused(Corrupt(i, mask))) << "byte " << i << " ^ " << int(mask);
      // Being refused is not enough: the reported offset must lie in the header, block or trailer
      // that was actually damaged.
      EXPECT_EQ(Region(lastOffset_), Region(i)) << "byte " << i << " reported at " << lastOffset_;
    }
  }
}

// A reader refuses what it cannot know the meaning of: a newer version, and any flag, even in
// a file whose checksums are all right.
TEST_F(IdxCorruptionTest, UnknownVersionsAndFlagsAreRefusedWithIntactChecksums) {
  struct Row {
    std::uint16_t version;
    std::uint16_t flags;
    const char* reason;  // null: opens
    std::uint64_t offset;
  };
  // The offsets are those of the fields themselves, version at byte 8 and flags at byte 10. The
  // flag values try the lowest and the highest of the 16 bits.
  const Row rows[] = {
      {fmt::kCurrentVersion, 0, nullptr, 0},
      {fmt::kCurrentVersion + 1, 0, "unsupported format version", 8},
      {0xFFFF, 0, "unsupported format version", 8},
      {0, 0, "unsupported format version", 8},
      {fmt::kCurrentVersion, 1, "unknown header flags", 10},
      {fmt::kCurrentVersion, 0x8000, "unknown header flags", 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("version " + std::to_string(row.version) + ", flags " + std::to_string(row.flags));
    const std::string bytes = Reheader(row.version, row.flags);
    if (!row.reason) {
      // This row is the control for the others. If Reheader got a checksum wrong, they could be
      // refused for that and not for the version or flag.
      EXPECT_EQ(bytes, file_) << "Reheader rebuilds an intact file bit for bit";
      continue;
    }
    ASSERT_TRUE(Refused(bytes));
    EXPECT_EQ(lastOffset_, row.offset);
    // Refused keeps only the offset, so the file is opened a second time to look at the wording of
    // the message.
    IdxBuf buf;
    Load(buf, bytes);
    ApiErrCapture quiet;
    IdxIFile f(&buf, "damaged");
    EXPECT_NE(f.errorMessage().find(row.reason), std::string::npos) << f.errorMessage();
  }
}

TEST_F(IdxCorruptionTest, EveryTruncationIsRefusedAtOpen) {
  // Starts at length 0, the empty input, and stops one byte short of the whole file.
  for (std::size_t n = 0; n < file_.size(); ++n) {
    ASSERT_TRUE(Refused(file_.substr(0, n))) << "length " << n;
  }
}

TEST_F(IdxCorruptionTest, ExtraBytesAndSplicedFilesAreRefused) {
  EXPECT_TRUE(Refused(file_ + '\0'));
  // The doubled file starts with a good header and ends with a good trailer, so checking its two
  // ends separately would not reveal it.
  EXPECT_TRUE(Refused(file_ + file_));
  std::string empty = testWriteIdxFile([](IdxOFile&) {});
  EXPECT_TRUE(Refused(file_.substr(0, file_.size() - fmt::TrailerSize(fmt::kCurrentVersion)) +
                      empty.substr(fmt::kHeaderSize)));
}

TEST(IdxFormatTest, BlocksOutOfOrderAreRefused) {
  std::string a(fmt::kBlockPayload, 'a'), b(fmt::kBlockPayload, 'b');
  std::string file = Encapsulate(a + b);
  std::size_t blockSize = fmt::kBlockHeaderSize + fmt::kBlockPayload;
  // Each block moves whole, with its own header, and nothing inside it changes. The expected
  // complaint about block 0 shows that a block's checksum also depends on its position.
  std::string swapped = file.substr(0, fmt::kHeaderSize) + file.substr(fmt::kHeaderSize + blockSize, blockSize) +
                        file.substr(fmt::kHeaderSize, blockSize) +
                        file.substr(fmt::kHeaderSize + 2 * blockSize);
  IdxBuf buf;
  Load(buf, swapped);
  IdxIFile f(&buf);
  EXPECT_FALSE(f.good());
  EXPECT_NE(f.errorMessage().find("block 0 checksum"), std::string::npos) << f.errorMessage();
}

struct HostileCase {
  const char* name;
  std::string logical;
  const char* reason;  // what the report says, where: the first item that breaks a bound
};

std::string Nested(int depth) {
  std::string s = TagI32(1);
  // Wraps from the inside out, adding 5 bytes each time. Nested(65) has its innermost frame at
  // offset 64 * 5 = 320, the offset the depth case expects.
  for (int i = 0; i < depth; ++i) s = ObjectFrame(s);
  return s;
}

// Reads whatever a stream holds, descending into every object.
struct Walker : IdxObject {
  IdxIFile& readIdx(IdxIFile& f) override {
    // Reading an object with >> lands here, so Walk and readIdx call each other once per nesting
    // level, and atEnd then refers to the end of the current object's data.
    Walk(f);
    return f;
  }
  static void Walk(IdxIFile& f) {
    // Relies on atEnd turning true after an error as well; otherwise a damaged item would keep
    // this loop running for ever.
    while (!f.atEnd()) {
      switch (f.peek()) {
        case IdxIFile::Item::object: {
          Walker w;
          f >> w;
          break;
        }
        case IdxIFile::Item::string: {
          std::string s;
          f.vistream().getString(s);
          break;
        }
        // Read as a bool, not skipped, so that the value byte goes through the 0 or 1 check.
        case IdxIFile::Item::boolean: {
          bool b;
          f.vistream().getBool(b);
          break;
        }
        default:
          f.skip();
      }
    }
  }
};

TEST(IdxFormatTest, HostileStreamsFailCleanly) {
  // Offsets count from the start of the logical stream, and a frame header takes 5 bytes. In
  // "frame longer than its parent" the inner frame starts at 5 and claims 6 bytes where its parent
  // has only 5 left; an item after a leading int starts at 5 + 5 = 10.
  const HostileCase cases[] = {
      {"string count beyond the input", Counted(fmt::kTagString, 0xFFFFFFFFu, "abc"),
       "only 3 bytes remain in the section (logical offset 0)"},
      {"wide string count beyond the input", Counted(fmt::kTagWString, 0x80000000u, "ab"),
       "malformed wide string item (logical offset 0)"},
      {"frame length beyond the input", Counted(fmt::kTagObject, 0xFFFFFFF0u, TagI32(1)),
       "object frame overruns its section (logical offset 0)"},
      {"frame longer than its parent", ObjectFrame(Counted(fmt::kTagObject, 6, TagI32(1))),
       "object frame overruns its section (logical offset 5)"},
      {"nesting too deep", Nested(fmt::kMaxDepth + 1),
       "frames nest deeper than 64 (logical offset 320)"},
      {"bool neither 0 nor 1", ObjectFrame("\x09\x02"),
       "bool byte 2 is neither 0 nor 1 (logical offset 5)"},
      {"unknown tag", ObjectFrame(TagI32(1) + "\x7F"),
       "malformed unknown tag item (logical offset 10)"},
      {"sub-object without an object", ObjectFrame(TagI32(1) + "\x21\x01\x00\x00\x00\x05"),
       "malformed sub-object frame (logical offset 10)"},
      {"token cut by its frame", ObjectFrame("\x05\x01\x02"),
       "malformed i32 item (logical offset 5)"},
      {"command longer than its frame", ObjectFrame(TagI32(1) + "\x22\x00\x00\x00\x00\xFF\x00\x00\x00"),
       "malformed derived-command frame (logical offset 10)"},
  };
  for (const auto& c : cases) {
    ApiErrCapture capture;
    IdxBuf buf;
    // Encapsulate supplies correct checksums around the bad stream, so the error has to come from
    // reading the items and not from opening.
    Load(buf, Encapsulate(c.logical));
    IdxIFile f(&buf, c.name);
    ASSERT_TRUE(f.good()) << c.name;  // the container is intact
    Walker::Walk(f);
    EXPECT_FALSE(f.good()) << c.name;
    EXPECT_TRUE(f.atEnd());
    // One report in total, even though the failure passes back through every enclosing Walk.
    EXPECT_EQ(capture.count(), 1u) << c.name;
    EXPECT_NE(f.errorMessage().find(c.reason), std::string::npos) << f.errorMessage();
  }
  // The deepest nesting allowed still reads.
  IdxBuf buf;
  Load(buf, Encapsulate(Nested(fmt::kMaxDepth)));
  IdxIFile f(&buf);
  Walker::Walk(f);
  EXPECT_TRUE(f.good()) << f.errorMessage();
}

// An object that holds itself `depth` times within its own data.
struct Chain : IdxObject {
  int depth;
  explicit Chain(int d) : depth(d) {}
  IdxOFile& writeIdx(IdxOFile& f) const override {
    // Chain(d) writes d nested frames, the innermost one empty, so Chain(kMaxDepth) sits exactly
    // on the limit.
    if (depth > 1) f << Chain(depth - 1);
    return f;
  }
};

TEST(IdxFormatTest, TheWriterKeepsToTheLimitsItsReadersEnforce) {
  std::string error;
  EXPECT_FALSE(testWriteIdxFile([](IdxOFile& f) { f << Chain(fmt::kMaxDepth); }).empty());
  EXPECT_TRUE(testWriteIdxFile([](IdxOFile& f) { f << Chain(fmt::kMaxDepth + 1); }, &error).empty());
  EXPECT_NE(error.find("deeper"), std::string::npos) << error;

  // An object that registers itself would recurse for ever.
  struct SelfContaining : IdxObject {
    SelfContaining() { registerObject(0, *this); }
  } loop;
  // The write has to end in an error at some depth instead of exhausting the stack.
  EXPECT_TRUE(testWriteIdxFile([&](IdxOFile& f) { f << loop; }, &error).empty());

  // A byte block larger than the format allows is refused before its bytes are touched.
  static const char kOne = 'x';
  EXPECT_TRUE(testWriteIdxFile([](IdxOFile& f) {
                // Only one byte really exists behind the pointer, so the size must be refused
                // before anything is copied. The cast comes before the addition, so the sum is
                // formed in size_t.
                f.vostream().putBytes(&kOne, static_cast<std::size_t>(fmt::kMaxBlobBytes) + 1);
              }, &error).empty());
  EXPECT_NE(error.find("longer than the format allows"), std::string::npos) << error;
}

}  // namespace
