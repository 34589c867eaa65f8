// Binary virtual streams: exact encoding, round trips, truncation, hostile counts, range
// checks and the sticky failure state.
#include <modeldb/platform/rw/bstream.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/wstring.h>

#include "rw_test_util.h"

namespace {

using rwtest::AllocProbe;
using rwtest::bytes;
using rwtest::hex;
using rwtest::MemReader;
using rwtest::MemWriter;

// One value type: how it is written, the exact bytes, and a read that must give it back.
struct Row {
  const char* name;
  std::function<void(RWvostream&)> write;
  // Hex pairs separated by spaces; bytes() turns them into the raw input.
  const char* encoded;
  std::function<bool(RWvistream&)> readBack;  // true when the value read equals the one written
};

// Builds a readBack function from an expected value and a pointer to a getter. Both are captured
// by value because the returned function outlives this call.
template <class T, class Get>
std::function<bool(RWvistream&)> expect(T want, Get get) {
  return [want, get](RWvistream& is) {
    T got{};
    (is.*get)(got);
    return got == want;
  };
}

// Three 16-bit units, 0x41, 0xe9 and 0x4e2d, the same ones the "wstring" row writes as numbers.
const std::u16string kWide = u"A\u00e9\u4e2d";

// Numbers are little-endian, and counted blocks put a 32-bit count before the payload: "ab"
// becomes 02 00 00 00 61 62. Wide strings count 16-bit units, not bytes, so a count of 3 is
// followed by 6 bytes. A new row needs a value other than zero or empty: a failed read leaves just
// that, and the truncation test expects readBack to return false.
const Row kRows[] = {
    {"i8", [](RWvostream& o) { o.putI8(-2); }, "fe", expect<std::int8_t>(-2, &RWvistream::getI8)},
    {"u8", [](RWvostream& o) { o.putU8(0xab); }, "ab", expect<std::uint8_t>(0xab, &RWvistream::getU8)},
    {"i16", [](RWvostream& o) { o.putI16(-32768); }, "00 80",
     expect<std::int16_t>(-32768, &RWvistream::getI16)},
    {"u16", [](RWvostream& o) { o.putU16(0x1234); }, "34 12",
     expect<std::uint16_t>(0x1234, &RWvistream::getU16)},
    {"i32", [](RWvostream& o) { o.putI32(INT32_MIN); }, "00 00 00 80",
     expect<std::int32_t>(INT32_MIN, &RWvistream::getI32)},
    {"u32", [](RWvostream& o) { o.putU32(0xdeadbeef); }, "ef be ad de",
     expect<std::uint32_t>(0xdeadbeef, &RWvistream::getU32)},
    {"i64", [](RWvostream& o) { o.putI64(-1); }, "ff ff ff ff ff ff ff ff",
     expect<std::int64_t>(-1, &RWvistream::getI64)},
    {"u64", [](RWvostream& o) { o.putU64(0x0102030405060708ull); }, "08 07 06 05 04 03 02 01",
     expect<std::uint64_t>(0x0102030405060708ull, &RWvistream::getU64)},
    {"bool", [](RWvostream& o) { o.putBool(true); }, "01", expect<bool>(true, &RWvistream::getBool)},
    {"f64", [](RWvostream& o) { o.putF64(1.5); }, "00 00 00 00 00 00 f8 3f",
     expect<double>(1.5, &RWvistream::getF64)},
    {"bytes", [](RWvostream& o) { o.putBytes("\x00\x01\xff", 3); }, "03 00 00 00 00 01 ff",
     [](RWvistream& is) {
       std::string s;
       is.getBytes(s);
       // The explicit length is needed because the data starts with a zero byte; without it the
       // string would be empty.
       return s == std::string("\x00\x01\xff", 3);
     }},
    {"bytesExact", [](RWvostream& o) { o.putBytes("xy", 2); }, "02 00 00 00 78 79",
     [](RWvistream& is) {
       char b[2] = {0, 0};
       is.getBytesExact(b, 2);
       return b[0] == 'x' && b[1] == 'y';
     }},
    {"string", [](RWvostream& o) { o.putString("ab", 2); }, "02 00 00 00 61 62",
     [](RWvistream& is) {
       std::string s;
       is.getString(s);
       return s == "ab";
     }},
    {"wstring",
     [](RWvostream& o) {
       const std::uint16_t u[] = {0x41, 0xe9, 0x4e2d};
       o.putWString(u, 3);
     },
     "03 00 00 00 41 00 e9 00 2d 4e",
     [](RWvistream& is) {
       std::u16string s;
       is.getWString(s);
       return s == kWide;
     }},
    {"cstring", [](RWvostream& o) { RWClassicCString("path/x").saveOn(o); },
     "06 00 00 00 70 61 74 68 2f 78",
     [](RWvistream& is) {
       // Starts non-empty, so the restore has to replace the old text rather than append to it.
       RWClassicCString s("junk");
       s.restoreFrom(is);
       return s == "path/x";
     }},
    {"wstring class", [](RWvostream& o) { RWClassicWString(kWide).saveOn(o); },
     "03 00 00 00 41 00 e9 00 2d 4e",
     [](RWvistream& is) {
       RWClassicWString s(u"junk");
       s.restoreFrom(is);
       return s == RWClassicWString(kWide);
     }},
};

class BinaryStreamTest : public ::testing::TestWithParam<Row> {};

TEST_P(BinaryStreamTest, WritesExactBytesAndReadsThemBack) {
  const Row& row = GetParam();
  MemWriter w;
  row.write(w.os());
  ASSERT_TRUE(w.os().good());
  EXPECT_EQ(hex(w.str()), hex(bytes(row.encoded)));

  MemReader r(w.str());
  EXPECT_TRUE(row.readBack(r.is()));
  EXPECT_TRUE(r.is().good());
  // The read must consume exactly what was written, with no byte left over.
  EXPECT_EQ(r.is().remainingHint(), 0u);
}

TEST_P(BinaryStreamTest, EveryTruncationFailsCleanly) {
  const Row& row = GetParam();
  const std::string full = bytes(row.encoded);
  // Tries every proper prefix, the empty one included. For the 6-byte "string" row these are
  // lengths 0 to 5, so the cut falls inside the count as well as inside the payload.
  for (std::size_t len = 0; len < full.size(); ++len) {
    MemReader r(full.substr(0, len));
    // readBack does the reading, so it has to run before fail() is checked.
    EXPECT_FALSE(row.readBack(r.is())) << "truncated to " << len;
    EXPECT_TRUE(r.is().fail()) << "truncated to " << len;
  }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, BinaryStreamTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) {
                           // Parameterized test names may hold only letters, digits and
                           // underscores, so "wstring class" becomes wstring_class.
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

TEST(BinaryStreamOperators, BuiltinTypesTravelAtFixedWidths) {
  MemWriter w;
  // long and unsigned long take 8 bytes in the stream whatever their size in memory, and a float
  // is written as an 8-byte double.
  w.os() << 'c' << static_cast<unsigned char>(200) << true << static_cast<short>(-3)
         << static_cast<unsigned short>(60000) << -4 << 4000000000u << -5L << 6UL << -7LL
         << 8ULL << 2.25 << 0.5f;
  // 1+1+1 + 2+2 + 4+4 + 8+8+8+8 + 8+8
  ASSERT_EQ(w.str().size(), 63u);

  MemReader r(w.str());
  char c;
  unsigned char uc;
  bool b;
  short s;
  unsigned short us;
  int i;
  unsigned u;
  long l;
  unsigned long ul;
  long long ll;
  unsigned long long ull;
  double d;
  float f;
  // The reads must follow the order of the writes, since the 63 bytes are all payload and hold no
  // type marks.
  r.is() >> c >> uc >> b >> s >> us >> i >> u >> l >> ul >> ll >> ull >> d >> f;
  ASSERT_TRUE(r.is().good());
  EXPECT_EQ(c, 'c');
  EXPECT_EQ(uc, 200);
  EXPECT_TRUE(b);
  EXPECT_EQ(s, -3);
  EXPECT_EQ(us, 60000);
  EXPECT_EQ(i, -4);
  EXPECT_EQ(u, 4000000000u);
  EXPECT_EQ(l, -5L);
  EXPECT_EQ(ul, 6UL);
  EXPECT_EQ(ll, -7LL);
  EXPECT_EQ(ull, 8ULL);
  EXPECT_EQ(d, 2.25);
  // 0.5 is exact in both float and double, so widening and narrowing it loses nothing and plain
  // equality holds.
  EXPECT_EQ(f, 0.5f);
}

TEST(BinaryStreamRangeChecks, LongReadsRefuseValuesTheTypeCannotHold) {
  // 2^40 fits a 64-bit long but not a 32-bit one, so the expected outcome below depends on the
  // platform's long.
  const std::int64_t big = std::int64_t(1) << 40;
  MemWriter w;
  w.os().putI64(big);
  MemReader r(w.str());
  // A start value other than zero shows that a refused read sets the target to 0 instead of
  // leaving it alone.
  long l = 99;
  r.is() >> l;
  if (sizeof(long) < 8) {
    EXPECT_TRUE(r.is().fail());
    EXPECT_EQ(l, 0);
  } else {
    EXPECT_TRUE(r.is().good());
    EXPECT_EQ(l, static_cast<long>(big));
  }
}

TEST(BinaryStreamRangeChecks, UnsignedLongReadsRefuseValuesTheTypeCannotHold) {
  MemWriter w;
  // All 64 bits set: this equals ULONG_MAX where unsigned long has 64 bits and cannot be held
  // where it has 32.
  w.os().putU64(std::numeric_limits<std::uint64_t>::max());
  MemReader r(w.str());
  unsigned long ul = 99;
  r.is() >> ul;
  if (sizeof(unsigned long) < 8) {
    EXPECT_TRUE(r.is().fail());
    EXPECT_EQ(ul, 0u);
  } else {
    EXPECT_TRUE(r.is().good());
    EXPECT_EQ(ul, ULONG_MAX);
  }
}

TEST(BinaryStreamRangeChecks, FloatReadsRefuseFiniteValuesBeyondFloatRange) {
  struct Case {
    double stored;
    bool ok;
  };
  // 1e300 is finite but far above FLT_MAX, about 3.4e38, so narrowing it has no valid result.
  // Infinity exists as a float and passes. 1e-300 is too small for a float, yet being too small is
  // not a range failure; only the stream state is checked for the accepted values.
  const Case cases[] = {{1e300, false},
                        {-1e300, false},
                        {static_cast<double>(FLT_MAX), true},
                        {std::numeric_limits<double>::infinity(), true},
                        {1e-300, true}};
  for (const Case& c : cases) {
    MemWriter w;
    w.os().putF64(c.stored);
    MemReader r(w.str());
    float f = 7;
    r.is() >> f;
    EXPECT_EQ(r.is().good(), c.ok) << c.stored;
    if (!c.ok) {
      EXPECT_EQ(f, 0.0f);
    }
  }
  MemWriter w;
  // NaN is tested apart from the table because it compares unequal even to itself and needs
  // isnan().
  w.os().putF64(std::nan(""));
  MemReader r(w.str());
  float f = 0;
  r.is() >> f;
  EXPECT_TRUE(r.is().good());
  EXPECT_TRUE(std::isnan(f));
}

TEST(BinaryStreamFailure, IsStickyForReads) {
  // A bool byte of 2 fails; the valid u32 after it must not be read.
  MemReader r(bytes("02 01 00 00 00"));
  // Starts true, so the check below shows that the failed read cleared it.
  bool b = true;
  r.is().getBool(b);
  EXPECT_TRUE(r.is().fail());
  EXPECT_FALSE(b);
  std::uint32_t v = 77;
  r.is().getU32(v);
  EXPECT_EQ(v, 0u);
  std::string s = "x";
  r.is().getString(s);
  EXPECT_TRUE(s.empty());
  // clear() resets the state but not the position. The bool read consumed the 02, and the two
  // reads after it consumed nothing, so 01 00 00 00 comes next and reads as 1.
  r.is().clear();
  r.is().getU32(v);
  EXPECT_TRUE(r.is().good());
  EXPECT_EQ(v, 1u);
}

// A buffer that accepts only `room` bytes.
class SmallBuf : public std::streambuf {
 public:
  explicit SmallBuf(std::size_t room) : room_(room) {}
  std::string data;

 protected:
  // No put area is ever set up, so each byte written arrives here and the limit is exact to the
  // byte.
  int_type overflow(int_type c) override {
    // An eof argument carries no character to store; not_eof() returns a value that signals
    // success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    // Returning eof is how a stream buffer reports that it did not take the byte.
    if (data.size() >= room_) return traits_type::eof();
    data += traits_type::to_char_type(c);
    return c;
  }

 private:
  std::size_t room_;
};

TEST(BinaryStreamFailure, IsStickyForWrites) {
  SmallBuf buf(3);
  RWbostream os(&buf);
  os.putU16(1);
  EXPECT_TRUE(os.good());
  os.putU16(2);  // only one byte fits
  EXPECT_TRUE(os.fail());
  EXPECT_TRUE(os.bad());
  os.putU8(3);  // dropped although there would be room
  // Two bytes come from the first putU16 and one from the second, which was cut off halfway.
  EXPECT_EQ(buf.data.size(), 3u);
}

TEST(BinaryStreamFailure, NullBufferFailsEveryOperation) {
  RWbostream os(static_cast<std::streambuf*>(nullptr));
  os.putI32(1);
  EXPECT_TRUE(os.fail());
  RWbistream is(static_cast<std::streambuf*>(nullptr));
  std::int32_t v = 5;
  is.getI32(v);
  EXPECT_TRUE(is.fail());
  EXPECT_EQ(v, 0);
  // Without a buffer the hint is 0, unlike the SIZE_MAX that an unseekable buffer gives further
  // down.
  EXPECT_EQ(is.remainingHint(), 0u);
}

// Counted reads whose count is absurd must fail without allocating anything near the count.
struct HostileCase {
  const char* name;
  std::function<void(RWvistream&)> read;
};

// Each target lives inside its lambda, so the tests look only at the stream state and at the
// largest allocation made during the read. Both the seekable and the unseekable test run this
// list; a new counted read belongs here.
const HostileCase kHostile[] = {
    {"bytes", [](RWvistream& is) { std::string s; is.getBytes(s); }},
    {"string", [](RWvistream& is) { std::string s; is.getString(s); }},
    {"wstring", [](RWvistream& is) { std::u16string s; is.getWString(s); }},
    {"cstring", [](RWvistream& is) { RWClassicCString s; s.restoreFrom(is); }},
    {"wstring class", [](RWvistream& is) { RWClassicWString s; s.restoreFrom(is); }},
};

TEST(BinaryStreamHostileCounts, ProbeSeesAllocations) {
  // Guards the tests below against passing only because the probe is blind.
#ifdef _WIN32
  // A program's own operator new does not reach into DLLs (the C++ runtime's included), so the
  // probe cannot see the library's allocations here.
  GTEST_SKIP() << "operator new is replaced per module on Windows";
#endif
  std::size_t largest;
  {
    AllocProbe probe;
    std::string big(100000, 'x');
    // Taken before the expectation below, so that only the string's own allocation is measured.
    largest = probe.largest();
    EXPECT_EQ(big.size(), 100000u);
  }
  // At least, not exactly: a string also needs room for its terminator and may round its capacity
  // up.
  EXPECT_GE(largest, 100000u);
}

// The input's remaining size is known here, so a count above it can be refused before any buffer
// is made. The 1024-byte limit leaves room for small side allocations.
TEST(BinaryStreamHostileCounts, SeekableInputFailsWithoutAllocating) {
  const std::string input = bytes("ff ff ff ff 61 62 63 64");  // count 0xFFFFFFFF, 4 bytes left
  for (const HostileCase& c : kHostile) {
    MemReader r(input);
    std::size_t largest;
    {
      AllocProbe probe;
      c.read(r.is());
      largest = probe.largest();
    }
    EXPECT_TRUE(r.is().fail()) << c.name;
    EXPECT_LT(largest, 1024u) << c.name;
  }
}

TEST(BinaryStreamHostileCounts, UnseekableInputReadsInBoundedChunks) {
  const std::string input = bytes("ff ff ff ff 61 62 63 64");
  for (const HostileCase& c : kHostile) {
    rwtest::PipeBuf pipe(input);
    RWbistream is(&pipe);
    // SIZE_MAX means the remaining size is unknown, so the count cannot be checked up front and
    // the target has to grow as data arrives.
    EXPECT_EQ(is.remainingHint(), SIZE_MAX);
    std::size_t largest;
    {
      AllocProbe probe;
      c.read(is);
      largest = probe.largest();
    }
    EXPECT_TRUE(is.fail()) << c.name;
    // The limit is looser than for seekable input because a chunk may be allocated before the end
    // of input shows. It is still far below the roughly 4 GiB that the count claims.
    EXPECT_LE(largest, 256u * 1024u) << c.name;
  }
}

TEST(BinaryStreamHostileCounts, MaxLenRefusesLongerBlocks) {
  MemReader r(bytes("03 00 00 00 61 62 63"));
  std::string s = "keep?";
  // The block is complete and well formed, so the limit of 2 against a count of 3 is the sole
  // reason to fail. The old text is cleared, not kept.
  r.is().getString(s, 2);
  EXPECT_TRUE(r.is().fail());
  EXPECT_TRUE(s.empty());
}

TEST(BinaryStreamHostileCounts, ExactBlockOfAnotherSizeFails) {
  MemReader r(bytes("03 00 00 00 61 62 63"));
  char b[2] = {'x', 'x'};
  // The stored count must equal the requested size; taking the first 2 of 3 bytes is not accepted.
  r.is().getBytesExact(b, 2);
  EXPECT_TRUE(r.is().fail());
}

TEST(BinaryStreamLargeBlocks, ReadAcrossManyChunks) {
  // The length is odd, so it is no multiple of any even chunk size and a chunked read must end on
  // a partial chunk.
  std::string big(300 * 1024 + 7, '\0');
  // 31 is odd, so i * 31 runs through all 256 byte values before it repeats. Data shifted by
  // anything but a multiple of 256 therefore compares unequal.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  MemWriter w;
  w.os().putBytes(big.data(), big.size());
  rwtest::PipeBuf pipe(w.str());  // unknown size: the chunked path
  RWbistream is(&pipe);
  std::string back;
  is.getBytes(back);
  ASSERT_TRUE(is.good());
  EXPECT_EQ(back, big);
}

}  // namespace
