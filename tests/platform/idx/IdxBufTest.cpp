// IdxBuf as a stream buffer: content, the two positions, resets, seeks, copies and growth.
#include <gtest/gtest.h>

#include <istream>
#include <ostream>
#include <string>

#include <modeldb/platform/idx/IdxBuf.h>

namespace {

// Drains from the current get position in pieces of at most 7 bytes: "hello world" arrives as 7,
// then 4, then 0, which ends the loop. The get position stays at the end, and the tests rely on
// that.
std::string ReadAll(std::basic_streambuf<char>* sb) {
  std::string out;
  char c[7];
  for (std::streamsize n; (n = sb->sgetn(c, sizeof c)) > 0;) out.append(c, static_cast<std::size_t>(n));
  return out;
}

TEST(IdxBufTest, WrittenBytesAreTheContentAndReadableAtOnce) {
  IdxBuf buf(4);  // smaller than what is written: it must grow
  EXPECT_TRUE(buf.empty());
  EXPECT_EQ(buf.sputn("hello ", 6), 6);
  buf.sputc('w');
  EXPECT_EQ(buf.sputn("orld", 4), 4);
  EXPECT_EQ(buf.size(), 11u);
  EXPECT_EQ(buf.str(), "hello world");
  // str() has not moved the get position, so all 11 bytes are still there to be read.
  EXPECT_EQ(ReadAll(&buf), "hello world");
  buf.sputn("!", 1);
  EXPECT_EQ(ReadAll(&buf), "!");  // reading continues where it stopped
}

TEST(IdxBufTest, ResetsSelectWhatIsReadAndWritten) {
  IdxBuf buf;
  buf.sputn("abcdef", 6);
  ReadAll(&buf);
  // Resetting for input rewinds the get position and keeps the content, so the same bytes can be
  // read twice.
  EXPECT_EQ(buf.resetAsInputStreamBuf(), &buf);
  EXPECT_EQ(ReadAll(&buf), "abcdef");

  // Resetting for output drops the content as well: after it the size is 0 and "xy" stands alone.
  EXPECT_EQ(buf.resetAsOutputStreamBuf(), &buf);
  EXPECT_EQ(buf.size(), 0u);
  buf.sputn("xy", 2);
  EXPECT_EQ(buf.str(), "xy");
  buf.resetAsInputStreamBuf();
  EXPECT_EQ(ReadAll(&buf), "xy");

  buf.clear();
  EXPECT_TRUE(buf.empty());
  EXPECT_EQ(buf.inputPosition(), 0u);
  EXPECT_EQ(buf.outputPosition(), 0u);
  EXPECT_EQ(ReadAll(&buf), "");
}

TEST(IdxBufTest, AssignPositionsBothSidesAtTheStart) {
  IdxBuf buf;
  buf.assign(std::string("0123456789"));
  EXPECT_EQ(buf.size(), 10u);
  EXPECT_EQ(ReadAll(&buf), "0123456789");
  buf.sputn("ab", 2);  // overwrites: the put position is at the start
  // Two of the ten bytes are replaced and the size stays 10; the read before had moved only the
  // get position.
  EXPECT_EQ(buf.str(), "ab23456789");
  buf.pubseekoff(0, std::ios_base::end, std::ios_base::out);
  buf.sputn("!", 1);  // appends
  EXPECT_EQ(buf.str(), "ab23456789!");
}

// One seek on a buffer of ten bytes, and the position it must return.
struct SeekCase {
  std::ios_base::seekdir dir;
  long long off;
  std::ios_base::openmode which;
  long long expected;  // -1: refused
};

TEST(IdxBufTest, SeeksWithinTheContentOnEachSide) {
  const SeekCase cases[] = {
      {std::ios_base::beg, 3, std::ios_base::in, 3},
      {std::ios_base::end, -2, std::ios_base::in, 8},
      {std::ios_base::end, 0, std::ios_base::out, 10},
      {std::ios_base::beg, 10, std::ios_base::in | std::ios_base::out, 10},
      {std::ios_base::beg, 11, std::ios_base::in, -1},   // beyond the content
      {std::ios_base::beg, -1, std::ios_base::out, -1},  // before the start
      {std::ios_base::cur, 0, std::ios_base::in | std::ios_base::out, -1},  // ambiguous
  };
  // A new buffer for each case keeps the positions of one seek from influencing the next.
  for (const auto& c : cases) {
    IdxBuf buf;
    buf.assign(std::string("0123456789"));
    auto pos = buf.pubseekoff(c.off, c.dir, c.which);
    EXPECT_EQ(static_cast<long long>(pos), c.expected) << c.off;
    // The returned number alone could be right by accident, so the input side is read as well: two
    // before the end is 8 and must yield "89".
    if (c.expected >= 0 && (c.which & std::ios_base::in)) {
      EXPECT_EQ(ReadAll(&buf), std::string("0123456789").substr(static_cast<std::size_t>(c.expected)));
    }
  }
  IdxBuf buf;
  buf.assign(std::string("0123456789"));
  // Positions count from zero, so the X replaces the character '4' and nothing moves.
  EXPECT_EQ(static_cast<long long>(buf.pubseekpos(4, std::ios_base::out)), 4);
  buf.sputc('X');
  EXPECT_EQ(buf.str(), "0123X56789");
}

TEST(IdxBufTest, CopiesAreDeepAndEqualityComparesContent) {
  IdxBuf a;
  a.sputn("shared?", 7);
  IdxBuf b(a);
  EXPECT_EQ(a, b);
  b.sputn("!", 1);
  EXPECT_EQ(a.str(), "shared?");
  EXPECT_EQ(b.str(), "shared?!");
  EXPECT_NE(a, b);
  a = b;
  EXPECT_EQ(a, b);
  // Clearing b after the assignment shows that a holds bytes of its own.
  b.clear();
  EXPECT_EQ(a.str(), "shared?!");

  IdxBuf moved(std::move(a));
  EXPECT_EQ(moved.str(), "shared?!");
  EXPECT_EQ(ReadAll(&moved), "shared?!");
}

TEST(IdxBufTest, WorksUnderStandardStreams) {
  IdxBuf buf;
  std::ostream os(&buf);
  os << "n=" << 42 << ' ' << 2.5;
  // Both streams share one buffer: the reader gets the text without a flush or reset, and the
  // extraction of key stops at the space.
  std::istream is(&buf);
  std::string key;
  double d = 0;
  is >> key >> d;
  EXPECT_EQ(key, "n=42");
  EXPECT_EQ(d, 2.5);
}

TEST(IdxBufTest, ManySmallWritesKeepEveryByte) {
  // Starting from a capacity of 1 forces repeated growth, and the cycling letters make a lost or
  // shifted byte visible.
  IdxBuf buf(1);
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    char c = static_cast<char>('a' + i % 26);
    buf.sputc(c);
    expected.push_back(c);
  }
  EXPECT_EQ(buf.str(), expected);
}

}  // namespace
