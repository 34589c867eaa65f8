// os::RecursiveMutex, multiByteToWide, getEnv, nowNanos and releasePages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "modeldb/platform/os/Env.h"
#include "modeldb/platform/os/Lock.h"
#include "modeldb/platform/os/Memory.h"
#include "modeldb/platform/os/Wide.h"

namespace {

// Re-entry is what these exercise, and clang's analysis does not model it: opted out.
void HolderMayReenterOthersWait() OS_NO_THREAD_SAFETY_ANALYSIS {
  os::RecursiveMutex mu;
  mu.lock();
  ASSERT_TRUE(mu.try_lock()) << "the holding thread takes it again";
  // Starts true, so the check below passes only if the other thread ran and was refused.
  bool otherGot = true;
  // The attempt needs a thread of its own, since the holder would simply re-enter. Joining within
  // the statement orders the write to otherGot before the read that follows.
  std::thread([&] { otherGot = mu.try_lock(); }).join();
  EXPECT_FALSE(otherGot);
  mu.unlock();
  std::thread([&] { otherGot = mu.try_lock(); }).join();
  EXPECT_FALSE(otherGot) << "still held once";
  mu.unlock();
  // Two locks have been matched by two unlocks, so this attempt succeeds. The same thread must
  // unlock again, because only the holder may do so and mu is about to be destroyed.
  std::thread([&]() OS_NO_THREAD_SAFETY_ANALYSIS {
    otherGot = mu.try_lock();
    if (otherGot) mu.unlock();
  }).join();
  EXPECT_TRUE(otherGot);
}

// Two threads add 20000 each, so one lost update would leave the plain long below 40000. The inner
// guard is destroyed first; the mutex must stay held until the outer one goes as well.
void GuardSerialisesThreads() OS_NO_THREAD_SAFETY_ANALYSIS {
  os::RecursiveMutex mu;
  long counter = 0;  // guarded by mu
  auto work = [&]() OS_NO_THREAD_SAFETY_ANALYSIS {
    for (int i = 0; i < 20000; ++i) {
      os::RecursiveMutexLock outer(mu);
      os::RecursiveMutexLock inner(mu);
      ++counter;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(counter, 40000);
}

TEST(RecursiveMutexTest, TheHolderMayReenterOthersWait) { HolderMayReenterOthersWait(); }
TEST(RecursiveMutexTest, GuardSerialisesThreads) { GuardSerialisesThreads(); }

// The name becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores. The input is a std::string so that it can carry a NUL byte.
struct WideCase {
  const char* name;
  std::string in;
  std::u16string want;
};

// The system's 8-bit code page decides on Windows; elsewhere the input is UTF-8.
#ifndef _WIN32
class WideTest : public ::testing::TestWithParam<WideCase> {};

// The output starts non-empty to show that it is replaced rather than appended to. The limit of
// 260 is far above every case, so none can fail for length.
TEST_P(WideTest, ConvertsAndReplacesIllFormedParts) {
  std::u16string out = u"stale";
  ASSERT_TRUE(os::multiByteToWide(GetParam().in, out, 260));
  EXPECT_EQ(out, GetParam().want);
}

// Each ill-formed part becomes one U+FFFD. A sequence that starts well and breaks off counts as
// one part: E2 82 gives one mark, and F0 9F 98 followed by z gives one mark and keeps the z. Bytes
// that cannot continue the lead before them count singly, so E0 80 AF gives three.
INSTANTIATE_TEST_SUITE_P(
    Cases, WideTest,
    ::testing::Values(WideCase{"empty", "", u""}, WideCase{"ascii", "C:/p/.gm", u"C:/p/.gm"},
                      WideCase{"twoByte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
                      WideCase{"threeByte", "\xE2\x82\xAC", u"\u20AC"},
                      WideCase{"fourByteIsAPair", "\xF0\x9F\x98\x80", u"\U0001F600"},
                      WideCase{"embeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
                      WideCase{"loneContinuation", "a\x80z", u"a\uFFFDz"},
                      WideCase{"overlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD"},
                      WideCase{"overlongThree", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                      WideCase{"encodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      WideCase{"aboveMax", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      WideCase{"truncatedIsOne", "\xE2\x82", u"\uFFFD"},
                      WideCase{"truncatedThenAscii", "\xF0\x9F\x98z", u"\uFFFDz"},
                      WideCase{"invalidLead", "\xFF\xFE", u"\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });
#endif

TEST(WideLimitTest, NeverCutsAResultShort) {
  std::u16string out;
  const std::string s(259, 'a');
  EXPECT_TRUE(os::multiByteToWide(s, out, 260)) << "259 units and the terminator fit";
  EXPECT_EQ(out.size(), 259u);
  out = u"stale";
  // 260 units plus the terminator need 261, so the call fails and empties the output instead of
  // returning a shortened text.
  EXPECT_FALSE(os::multiByteToWide(s + "b", out, 260));
  EXPECT_TRUE(out.empty());
#ifndef _WIN32
  // A pair must fit whole: 258 units then a pair would need 261 with the terminator.
  EXPECT_FALSE(os::multiByteToWide(std::string(258, 'a') + "\xF0\x9F\x98\x80", out, 260));
  // 257 units, a pair of 2 and the terminator make exactly 260.
  EXPECT_TRUE(os::multiByteToWide(std::string(257, 'a') + "\xF0\x9F\x98\x80", out, 260));
#endif
  // Even an empty result needs room for its terminator, so a limit of 1 is enough and 0 is not.
  EXPECT_TRUE(os::multiByteToWide("", out, 1));
  EXPECT_FALSE(os::multiByteToWide("", out, 0));
}

// One overload returns whether the variable exists and clears the output when it does not; the
// other returns the given fallback. The second half relies on PATH being set and non-empty where
// the tests run.
TEST(EnvTest, ReadsSetVariablesAndReportsMissingOnes) {
  std::string v = "stale";
  EXPECT_FALSE(os::getEnv("MODELDB_SURELY_UNSET_VARIABLE_42", v));
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(os::getEnv("MODELDB_SURELY_UNSET_VARIABLE_42", "fallback"), "fallback");
  EXPECT_TRUE(os::getEnv("PATH", v));
  EXPECT_FALSE(v.empty());
}

TEST(ClockTest, NeverGoesBackwards) {
  std::int64_t last = os::nowNanos();
  for (int i = 0; i < 1000; ++i) {
    const std::int64_t now = os::nowNanos();
    // Equal readings are accepted, since two calls may fall within one tick of the clock.
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace

// Pages given back are whole pages inside the range; the bytes of the partial pages at either
// end stay as they were. A system that keeps every page gives back nothing.
TEST(ReleasePagesTest, GivesBackOnlyWholePagesInsideTheRange) {
  const std::size_t kSpan = 1 << 20;
  std::unique_ptr<unsigned char[]> block(new unsigned char[kSpan]);
  // A non-zero fill, so that a kept byte which came back as zero would be noticed.
  std::memset(block.get(), 0xA5, kSpan);
  EXPECT_EQ(os::releasePages(block.get() + 10, 100), 0u);  // no whole page inside
  EXPECT_EQ(os::releasePages(nullptr, kSpan), 0u);
  // The range starts 3 bytes into the block and stops 2 bytes before its end, so neither edge
  // coincides with the block's own.
  const std::size_t from = 3, n = kSpan - 5;
  const std::size_t given = os::releasePages(block.get() + from, n);
  EXPECT_LE(given, n);
  const std::size_t end = from + given;  // bytes before `from` and from `end` on are kept
  for (std::size_t i = 0; i < from; ++i) {
    ASSERT_EQ(block[i], 0xA5) << i;
  }
  for (std::size_t i = end; i < kSpan; ++i) {
    ASSERT_EQ(block[i], 0xA5) << i;
  }
  // Giving back nothing is allowed, but a system that gives back anything must return more than
  // 524288 of the 1048576 bytes; a token page would not pass.
  if (given != 0) {
    EXPECT_GT(given, kSpan / 2);
  }
}
