// CRC-32C against published check values, the hardware path against the portable one, and the
// stored (masked) form.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <modeldb/platform/idx/Crc32c.h>

namespace {

namespace crc = idx::crc32c;

struct Vector {
  std::string data;
  std::uint32_t crc;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }
std::string Ascending(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i));
  return s;
}
std::string Descending(std::size_t n) {
  std::string s;
  for (std::size_t i = n; i-- > 0;) s.push_back(static_cast<char>(i));
  return s;
}

TEST(Crc32cTest, MatchesPublishedCheckValues) {
  const std::vector<Vector> vectors = {
      {"", 0x00000000u},
      {"123456789", 0xE3069283u},
      {"a", 0xC1D04330u},
      {Repeat('\0', 32), 0x8A9136AAu},
      {Repeat('\xFF', 32), 0x62A8AB43u},
      {Ascending(32), 0x46DD794Eu},
      {Descending(32), 0x113FDB5Cu},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(crc::Value(v.data.data(), v.data.size()), v.crc) << "length " << v.data.size();
    EXPECT_EQ(crc::ExtendPortable(0, v.data.data(), v.data.size()), v.crc);
  }
}

TEST(Crc32cTest, ExtendingEqualsOneRunAndBothPathsAgree) {
  std::mt19937 rng(42);
  std::string data(70000, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  // Every length up to a few words, every alignment, and long runs.
  for (std::size_t start = 0; start < 9; ++start) {
    // Long runs take the interleaved path of the hardware CRC (three 4 KiB streams at a time).
    for (std::size_t n : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 1000u, 4991u,
                          12287u, 12288u, 12289u, 24583u, 65540u}) {
      const char* p = data.data() + start;
      std::uint32_t whole = crc::Value(p, n);
      EXPECT_EQ(crc::ExtendPortable(0, p, n), whole) << start << "+" << n;
      for (std::size_t cut : {std::size_t(0), n / 3, n / 2, n}) {
        EXPECT_EQ(crc::Extend(crc::Value(p, cut), p + cut, n - cut), whole);
      }
    }
  }
}

TEST(Crc32cTest, MaskChangesTheValueAndUnmaskInvertsIt) {
  for (std::uint32_t v : {0u, 1u, 0xE3069283u, 0xFFFFFFFFu, 0x80000000u}) {
    EXPECT_NE(crc::Mask(v), v);
    EXPECT_EQ(crc::Unmask(crc::Mask(v)), v);
    EXPECT_NE(crc::Mask(crc::Mask(v)), crc::Mask(v));
  }
}

}  // namespace
