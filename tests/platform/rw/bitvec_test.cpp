// RWBitVec: packed bits, resizing, equality and the bounded stored form.
#include <modeldb/platform/rw/bitvec.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "rw_test_util.h"

namespace {

using rwtest::AllocProbe;
using rwtest::bytes;
using rwtest::hex;
using rwtest::MemReader;
using rwtest::MemWriter;

// Checks RWBitVec in memory first and then in its stored form: a 64-bit little-endian bit count, a
// 32-bit byte count and the packed bytes, lowest bit first. The stored-form tests write through
// MemWriter, read back through MemReader and compare whole vectors with operator==. Broken input
// must set the stream's fail state and leave the target as it was.
TEST(BitVec, SetsClearsAndTestsBits) {
  RWBitVec v(10);
  EXPECT_EQ(v.length(), 10u);
  v.setBit(0);
  v.setBit(9);
  v.set(4, true);
  v.clearBit(4);
  EXPECT_TRUE(v(0));
  EXPECT_TRUE(v[9]);
  EXPECT_FALSE(v.testBit(4));
  EXPECT_THROW(v.testBit(10), std::out_of_range);
  EXPECT_THROW(v.setBit(10), std::out_of_range);
  // Bit 0 is the lowest bit of byte 0 and bit 9 is bit 1 of byte 1, which gives 01 and 02.
  EXPECT_EQ(hex(std::string(reinterpret_cast<const char*>(v.data()), v.byteCount())), "01 02");
}

TEST(BitVec, ResizeKeepsOldBitsAndClearsNewOnes) {
  RWBitVec v(55, true);
  // 55 bits need (55 + 7) / 8 = 7 bytes; the last one holds 55 - 48 = 7 bits, hence 0x7f.
  EXPECT_EQ(v.byteCount(), 7u);
  EXPECT_EQ(v.data()[6], 0x7f);  // padding beyond bit 54 stays clear
  v.resize(3);
  EXPECT_EQ(v, RWBitVec(3, true));
  v.resize(12);  // bits 3..11 come back clear, not as the old set bits
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(v(i), i < 3) << i;
  v.resize(0);
  EXPECT_EQ(v, RWBitVec());
  // Both are all clear, so the length alone must tell them apart.
  EXPECT_NE(RWBitVec(8), RWBitVec(9));
  RWBitVec all(9);
  all.setAll(true);
  EXPECT_EQ(all, RWBitVec(9, true));
}

TEST(BitVecStoredForm, IsLengthThenBlockOfBytes) {
  RWBitVec v(10);
  v.setBit(0);
  v.setBit(9);
  MemWriter w;
  v.saveOn(w.os());
  EXPECT_EQ(hex(w.str()), "0a 00 00 00 00 00 00 00 02 00 00 00 01 02");

  MemReader r(w.str());
  // Starts with another length and other bits, so the restore has to replace both.
  RWBitVec back(3, true);
  back.restoreFrom(r.is());
  ASSERT_TRUE(r.is().good());
  EXPECT_EQ(back, v);

  MemWriter latest;
  RWBitVec(55, true).saveOn(latest.os());
  EXPECT_EQ(hex(latest.str()), "37 00 00 00 00 00 00 00 07 00 00 00 ff ff ff ff ff ff 7f");
  MemWriter empty;
  RWBitVec().saveOn(empty.os());
  EXPECT_EQ(hex(empty.str()), "00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(BitVecStoredForm, StoredPaddingBitsAreIgnored) {
  MemReader r(bytes("03 00 00 00 00 00 00 00 01 00 00 00 ff"));
  RWBitVec v;
  v.restoreFrom(r.is());
  ASSERT_TRUE(r.is().good());
  EXPECT_EQ(v, RWBitVec(3, true));
}

TEST(BitVecStoredForm, HostileOrBrokenInputFailsAndLeavesTheVectorUnchanged) {
  struct Case {
    const char* name;
    const char* input;
  };
  // In "bytes beyond input", 0x100000 bits need 0x20000 bytes, which agrees with the stored byte
  // count, yet one byte follows. In "block size mismatch", 16 bits need 2 bytes but the count says
  // 1.
  const Case cases[] = {
      {"length above bound", "01 00 10 00 00 00 00 00 00 00 00 00"},
      {"huge length", "ff ff ff ff ff ff ff ff 00 00 00 00"},
      {"bytes beyond input", "00 00 10 00 00 00 00 00 00 00 02 00 ff"},
      {"block size mismatch", "10 00 00 00 00 00 00 00 01 00 00 00 ff"},
      {"truncated block", "10 00 00 00 00 00 00 00 02 00 00 00 ff"},
      {"truncated length", "10 00 00"},
  };
  for (const Case& c : cases) {
    MemReader r(bytes(c.input));
    RWBitVec v(5, true);
    std::size_t largest;
    {
      AllocProbe probe;
      v.restoreFrom(r.is());
      largest = probe.largest();
    }
    EXPECT_TRUE(r.is().fail()) << c.name;
    EXPECT_EQ(v, RWBitVec(5, true)) << c.name;
    EXPECT_LT(largest, 1024u) << c.name;
  }
}

TEST(BitVecStoredForm, AcceptsTheLargestAllowedLength) {
  RWBitVec v(static_cast<std::size_t>(RWBitVec::kMaxRestoredBits));
  v.setBit(v.length() - 1);
  MemWriter w;
  v.saveOn(w.os());
  MemReader r(w.str());
  RWBitVec back;
  back.restoreFrom(r.is());
  ASSERT_TRUE(r.is().good());
  EXPECT_EQ(back, v);
}

}  // namespace
