// os::FileBuf through the standard streams, with faults injected into its file.
#include <gtest/gtest.h>

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"
#include "modeldb/platform/os/Fault.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/os/FileBuf.h"
#include "modeldb/platform/os/Fs.h"

namespace {

namespace fault = os::fault;
using std::ios_base;

// Drives os::FileBuf through std::istream, std::ostream and direct streambuf calls, then reads the
// file back with os::readFile and compares it with known bytes. Write helpers return the result of
// close(), because that is where a write that failed inside the buffer comes to light. The fault
// injector is state shared between tests, so the fixture clears it before and after a test body.
// Tests that read a prepared file arm their fault after preparing it, so the setup cannot use the
// fault up.
constexpr ios_base::openmode kIn = ios_base::in | ios_base::binary;
// trunc drops old contents, which lets the loops below reuse one path for round after round.
constexpr ios_base::openmode kOut = ios_base::out | ios_base::trunc | ios_base::binary;

// Deterministic bytes that differ at every offset a buffer boundary could fall on.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  // 131 is odd, so i * 131 alone repeats every 256 bytes; i / 251 shifts the sequence to break
  // that period. Offsets 0, 256 and 8192 give 0, 1 and 32, so a block that is repeated or swapped
  // at a buffer boundary shows up as a mismatch.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

class FileBufTest : public ::testing::Test {
 protected:
  void SetUp() override { fault::reset(); }
  // Clearing again here matters when an ASSERT leaves a test early with a fault still armed.
  void TearDown() override { fault::reset(); }

  std::string Contents(const std::string& p) {
    std::string out;
    // A failed read marks the test as failed but still returns, so the caller's comparison runs
    // too.
    EXPECT_TRUE(os::readFile(p, out));
    return out;
  }
  // Writes `data` in pieces of `piece` bytes (0: all at once) through an ostream; the result of
  // close().
  bool WriteThrough(const std::string& p, const std::string& data, std::size_t piece) {
    os::FileBuf buf;
    if (!buf.open(p, kOut)) return false;
    std::ostream out(&buf);
    // With empty data the piece stays 0, but the loop below then has no turns, so it cannot spin.
    if (piece == 0) piece = data.size();
    for (std::size_t at = 0; at < data.size(); at += piece) {
      // The minimum cuts the last piece: 100000 bytes in pieces of 3000 make 33 full pieces and
      // one of 1000. The stream state is not checked here, since a failed write has to show in
      // close().
      out.write(data.data() + at, static_cast<std::streamsize>(std::min(piece, data.size() - at)));
    }
    return buf.close() != nullptr;
  }

  TestScratchDir dir_;
};

TEST_F(FileBufTest, OneMegabyteRoundTripsInEveryChunking) {
  const std::string data = Pattern(1 << 20);
  // The sizes lie below, at and above 8192, the buffer size named in the write-count test further
  // down. Piece 1 changes the reading side alone: the file is then written in one go.
  for (std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(100), std::size_t(8192),
                            std::size_t(9000), std::size_t(70000)}) {
    SCOPED_TRACE(piece);
    const std::string p = dir_ / "mb.bin";
    ASSERT_TRUE(WriteThrough(p, data, piece == 1 ? 0 : piece));
    ASSERT_EQ(Contents(p), data);
    os::FileBuf buf;
    ASSERT_TRUE(buf.open(p, kIn));
    std::istream in(&buf);
    std::string back;
    // The loop variable is an int because the pattern contains the byte 0xFF, which must stay
    // distinct from EOF.
    if (piece == 1) {
      // Byte by byte through sgetc/sbumpc.
      for (int c; (c = buf.sbumpc()) != EOF;) back.push_back(static_cast<char>(c));
    } else {
      std::vector<char> chunk(piece == 0 ? data.size() : piece);
      // A short last read sets failbit but still delivers bytes, so gcount() keeps the tail. With
      // 70000-byte chunks, 14 full reads are followed by one of 68576 bytes; the next one gets
      // nothing and ends the loop.
      while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        back.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
      }
    }
    EXPECT_EQ(back.size(), data.size());
    // Comparing to a bool keeps a mismatch from printing a megabyte of bytes.
    EXPECT_TRUE(back == data);
    // Reaching the end of the file is not an error.
    EXPECT_FALSE(buf.hadError());
    EXPECT_TRUE(buf.close());
  }
}

TEST_F(FileBufTest, CharactersThroughOverflowLandInOrder) {
  const std::string p = dir_ / "chars";
  os::FileBuf buf;
  ASSERT_TRUE(buf.open(p, kOut));
  std::ostream out(&buf);
  const std::string data = Pattern(20000);
  // put() fills the buffer one byte at a time and calls overflow() when it is full. With 8192
  // bytes of buffer, 20000 characters cross that boundary twice and leave 3616 for close() to
  // write.
  for (char c : data) out.put(c);
  ASSERT_TRUE(buf.close());
  EXPECT_TRUE(Contents(p) == data);
}

TEST_F(FileBufTest, SeeksToStartEndAndBetween) {
  const std::string p = dir_ / "seek";
  const std::string data = Pattern(30000);
  ASSERT_TRUE(WriteThrough(p, data, 0));
  os::FileBuf buf;
  ASSERT_TRUE(buf.open(p, kIn));
  std::istream in(&buf);
  EXPECT_EQ(in.seekg(0, ios_base::end).tellg(), std::streampos(30000));
  EXPECT_EQ(in.get(), EOF);
  // The failed get() set failbit, and seekg() does nothing while that is set.
  in.clear();
  in.seekg(0);
  EXPECT_EQ(in.tellg(), std::streampos(0));
  // get() returns 0 to 255, so the expected char is made unsigned first; a byte above 127 could
  // otherwise compare as negative.
  EXPECT_EQ(in.get(), static_cast<unsigned char>(data[0]));
  in.seekg(20000);
  char c;
  in.get(c);
  EXPECT_EQ(c, data[20000]);
  EXPECT_EQ(in.tellg(), std::streampos(20001));
  // The offset counts from the logical position 20001, not from where read-ahead left the file, so
  // the same byte comes back.
  in.seekg(-1, ios_base::cur);
  in.get(c);
  EXPECT_EQ(c, data[20000]);
  in.seekg(-5, ios_base::end);
  std::string tail(5, '\0');
  in.read(&tail[0], 5);
  EXPECT_EQ(tail, data.substr(29995));
  // Going straight to the buffer leaves the stream's state alone, so the next seekg() works
  // without a clear().
  EXPECT_EQ(buf.pubseekoff(-1, ios_base::beg), std::streampos(std::streamoff(-1)));
  in.seekg(100);
  EXPECT_EQ(buf.in_avail(), 30000 - 100) << "nothing buffered: the rest of the file";
  in.seekg(0, ios_base::end);
  EXPECT_EQ(buf.in_avail(), -1);
}

TEST_F(FileBufTest, SwitchesBetweenReadingAndWritingAtTheLogicalPosition) {
  const std::string p = dir_ / "rw";
  ASSERT_TRUE(WriteThrough(p, "0123456789", 0));
  os::FileBuf buf;
  ASSERT_TRUE(buf.open(p, ios_base::in | ios_base::out | ios_base::binary));
  std::iostream io(&buf);
  char two[2];
  io.read(two, 2);  // the buffer has read ahead to the end
  // The switch to writing must happen at position 2, where the reader stands, and not at 10, where
  // the read-ahead stopped.
  io.seekp(io.tellg());
  io.write("ab", 2);
  io.seekg(0, ios_base::end);
  io.write("XY", 2);
  // Seeking back has to keep the pending "XY" for the file and drop nothing of "ab". Position 3
  // then holds 'b', followed by the untouched '4'.
  io.seekg(3);
  EXPECT_EQ(io.get(), 'b');
  EXPECT_EQ(io.get(), '4');
  ASSERT_TRUE(buf.close());
  EXPECT_EQ(Contents(p), "01ab456789XY");
}

TEST_F(FileBufTest, AppendModeWritesAtTheEnd) {
  const std::string p = dir_ / "app";
  ASSERT_TRUE(WriteThrough(p, "start", 0));
  os::FileBuf buf;
  ASSERT_TRUE(buf.open(p, ios_base::app | ios_base::binary));
  std::ostream out(&buf);
  out << "+more";
  ASSERT_TRUE(buf.close());
  EXPECT_EQ(Contents(p), "start+more");
}

TEST_F(FileBufTest, UsesTheCallersBlockUntilClose) {
  const std::string p = dir_ / "block";
  const std::string data = Pattern(100000);
  ASSERT_TRUE(WriteThrough(p, data, 0));
  std::unique_ptr<char[]> block(new char[65536]);
  os::FileBuf buf;
  ASSERT_TRUE(buf.open(p, kIn));
  ASSERT_EQ(buf.pubsetbuf(block.get(), 65536), &buf);
  // The block is installed after open() and before the first read; clearing the counters here
  // makes the count below cover that read alone.
  fault::reset();
  EXPECT_EQ(buf.sgetc(), static_cast<unsigned char>(data[0]));
  EXPECT_EQ(fault::count(fault::Op::read), 1u);
  EXPECT_EQ(std::string(block.get(), 100), data.substr(0, 100)) << "read into the caller's block";
  // sgetc() looks without consuming, so the full block is still available.
  EXPECT_EQ(buf.in_avail(), 65536);
  ASSERT_TRUE(buf.close());
  block.reset();  // the next open must not touch the freed block
  ASSERT_TRUE(buf.open(p, kIn));
  EXPECT_EQ(buf.sgetc(), static_cast<unsigned char>(data[0]));
  // The default size shows that close() let go of the caller's block. Until then the caller must
  // keep the block alive.
  EXPECT_EQ(buf.in_avail(), os::FileBuf::kDefaultBufferSize);
  EXPECT_EQ(os::FileBuf().pubsetbuf(nullptr, 10), nullptr) << "only an open buffer takes a block";
}

TEST_F(FileBufTest, UnbufferedWritesGoStraightToTheFile) {
  const std::string p = dir_ / "unbuf";
  os::FileBuf buf;
  ASSERT_TRUE(buf.open(p, kOut));
  ASSERT_TRUE(buf.pubsetbuf(nullptr, 0));
  std::ostream out(&buf);
  out << "abc";
  // The text is read back while the buffer is still open, so neither close() nor a flush can have
  // delivered it.
  EXPECT_EQ(Contents(p), "abc");
  ASSERT_TRUE(buf.close());
  ASSERT_TRUE(buf.open(p, kIn));
  ASSERT_TRUE(buf.pubsetbuf(nullptr, 0));
  EXPECT_EQ(buf.sbumpc(), 'a');
  EXPECT_EQ(buf.sbumpc(), 'b');
  // One character can be put back even without a buffer.
  EXPECT_EQ(buf.sputbackc('b'), 'b');
  EXPECT_EQ(buf.sbumpc(), 'b');
}

TEST_F(FileBufTest, OpenRefusesBadModesMissingFilesAndDoubleOpens) {
  os::FileBuf buf;
  EXPECT_FALSE(buf.open(dir_ / "none", kIn));
  EXPECT_TRUE(buf.hadError());
  // trunc needs out, and app contradicts trunc, so both modes are refused before "x" is opened
  // properly below.
  EXPECT_FALSE(buf.open(dir_ / "x", ios_base::trunc));
  EXPECT_FALSE(buf.open(dir_ / "x", ios_base::out | ios_base::app | ios_base::trunc));
  ASSERT_TRUE(buf.open(dir_ / "x", kOut));
  EXPECT_FALSE(buf.hadError()) << "a new open starts clean";
  // The refused second open leaves the first file open.
  EXPECT_FALSE(buf.open(dir_ / "y", kOut));
  EXPECT_TRUE(buf.is_open());
  EXPECT_EQ(buf.sgetc(), EOF) << "no reading from a file opened for writing";
  ASSERT_TRUE(buf.close());
  EXPECT_FALSE(buf.close());
}

TEST_F(FileBufTest, FaultAtTheNthWriteIsReportedByClose) {
  const std::string data = Pattern(100000);
  // 100000 bytes in pieces of 3000 through an 8192-byte buffer: 17 writes of the file.
  for (unsigned n = 1; n <= 20; ++n) {
    SCOPED_TRACE(n);
    const std::string p = dir_ / "nth";
    fault::reset();
    fault::failAt(fault::Op::write, n);
    const bool closed = WriteThrough(p, data, 3000);
    // A failed write counts too. If 17 writes happen, n = 17 fires and close() must fail, while n
    // = 18 to 20 never fire and the file must be complete. The count has to be taken before the
    // reset below.
    const bool fired = fault::count(fault::Op::write) >= n;
    EXPECT_EQ(closed, !fired);
    fault::reset();
    if (closed) {
      EXPECT_TRUE(Contents(p) == data);
    }
  }
}

TEST_F(FileBufTest, FailedFlushAndCloseAreReportedAndSticky) {
  struct Row {
    fault::Op op;
    const char* what;
  };
  for (const Row& r : {Row{fault::Op::flush, "flush"}, Row{fault::Op::close, "close"}}) {
    SCOPED_TRACE(r.what);
    fault::reset();
    os::FileBuf buf;
    ASSERT_TRUE(buf.open(dir_ / "fl", kOut));
    std::ostream out(&buf);
    out << "pending";
    fault::failAt(r.op, 1);
    if (r.op == fault::Op::flush) {
      // The fault fires once, yet the second sync must fail as well: the buffer itself remembers
      // that "pending" was lost.
      EXPECT_EQ(buf.pubsync(), -1);
      out << "more";
      EXPECT_EQ(buf.pubsync(), -1) << "the lost bytes keep the buffer failed";
    }
    EXPECT_EQ(buf.close(), nullptr);
    EXPECT_TRUE(buf.hadError());
    EXPECT_NE(buf.errorText().find(r.what), std::string::npos) << buf.errorText();
  }
}

TEST_F(FileBufTest, ReadFaultEndsTheInputAndIsRemembered) {
  const std::string p = dir_ / "rf";
  ASSERT_TRUE(WriteThrough(p, Pattern(20000), 0));
  os::FileBuf buf;
  ASSERT_TRUE(buf.open(p, kIn));
  // The first read fills one buffer and the second fails. To the iterators that looks like a plain
  // end of input, so hadError() is what tells a cut-off file from a short one.
  fault::failAt(fault::Op::read, 2);
  std::istream in(&buf);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(os::FileBuf::kDefaultBufferSize));
  EXPECT_TRUE(buf.hadError());
  EXPECT_EQ(buf.close(), nullptr);
}

TEST_F(FileBufTest, SyncToDiskFlushesAndSyncs) {
  const std::string p = dir_ / "durable";
  os::FileBuf buf;
  ASSERT_TRUE(buf.open(p, kOut));
  std::ostream out(&buf);
  out << "kept";
  EXPECT_TRUE(buf.syncToDisk());
  EXPECT_EQ(Contents(p), "kept");
  fault::failAt(fault::Op::sync, 1);
  EXPECT_FALSE(buf.syncToDisk());
  // A failed disk sync also spoils the later close().
  EXPECT_EQ(buf.close(), nullptr);
  EXPECT_FALSE(os::FileBuf().syncToDisk());
}

TEST_F(FileBufTest, HelpersPickTheRightOpenForAnyFileBuf) {
  const std::string p = dir_ / "h";
  os::FileBuf own;
  // open(), close() and is_open() are not virtual in std::basic_filebuf, so calls through this
  // reference reach the base's own file. The helpers have to find the real type; sputn() needs no
  // help, as it dispatches to a virtual function.
  std::basic_filebuf<char>& asBase = own;
  ASSERT_TRUE(os::openFileBuf(asBase, p, kOut));
  EXPECT_TRUE(os::isFileBufOpen(asBase));
  EXPECT_FALSE(asBase.is_open()) << "the base's own file stays unused";
  asBase.sputn("via os", 6);
  EXPECT_TRUE(os::closeFileBuf(asBase));
  EXPECT_EQ(Contents(p), "via os");

  std::filebuf plain;
  // The backslash path must also work for a plain std::filebuf, so the helper converts the
  // separators for it.
  ASSERT_TRUE(os::openFileBuf(plain, dir_.path() + "\\plain", kOut));
  plain.sputn("std", 3);
  EXPECT_TRUE(os::closeFileBuf(plain));
  EXPECT_EQ(Contents(dir_ / "plain"), "std");
  EXPECT_FALSE(os::closeFileBuf(plain));
}

TEST_F(FileBufTest, DestructorFlushesPendingOutput) {
  const std::string p = dir_ / "dtor";
  {
    // Leaving the block without close() makes the destructor write the four bytes; a failure there
    // would have no return value to show it.
    os::FileBuf buf;
    ASSERT_TRUE(buf.open(p, kOut));
    buf.sputn("tail", 4);
  }
  EXPECT_EQ(Contents(p), "tail");
}

}  // namespace
