// CRC-32C: a slicing-by-8 table path that runs everywhere, and the SSE4.2 crc32 instruction on
// x86 CPUs that have it (chosen once at run time, so one binary serves every CPU).
#include <modeldb/platform/idx/Crc32c.h>

#include <array>
#include <cstring>

#include <modeldb/platform/idx/IdxFormat.h>

namespace idx {
namespace crc32c {
namespace {

constexpr std::uint32_t kPolyReflected = 0x82F63B78u;

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolyReflected : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t s = 1; s < 8; ++s)
    for (std::size_t i = 0; i < 256; ++i)
      t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
  return t;
}

constexpr Tables kTables = MakeTables();

inline std::uint32_t Load32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint32_t Portable(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  std::uint32_t c = ~crc;
  while (n >= 8) {
    std::uint32_t lo = c ^ Load32(p);
    std::uint32_t hi = Load32(p + 4);
    c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
        kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
        kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n--) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define IDX_CRC32C_HAVE_SSE42 1

#if defined(__x86_64__)
// The crc32 instruction has a latency of three cycles but can start one per cycle: three
// independent streams over adjacent chunks keep it busy, and their registers are then combined
// by shifting the first two over the bytes that follow them. A shift over a fixed number of zero
// bytes is linear in the register, so it is a table lookup per byte of the register.
constexpr std::size_t kChunk = 4096;

struct Shift {
  std::uint32_t t[4][256];
  // The raw register `r` advanced over `zeros` zero bytes.
  std::uint32_t operator()(std::uint32_t r) const {
    return t[0][r & 0xFF] ^ t[1][(r >> 8) & 0xFF] ^ t[2][(r >> 16) & 0xFF] ^ t[3][r >> 24];
  }
  explicit Shift(std::size_t zeros) {
    std::uint32_t column[32];
    for (int bit = 0; bit < 32; ++bit) {
      std::uint32_t r = 1u << bit;
      for (std::size_t i = 0; i < zeros; ++i) r = kTables[0][r & 0xFF] ^ (r >> 8);
      column[bit] = r;
    }
    for (int k = 0; k < 4; ++k)
      for (int b = 0; b < 256; ++b) {
        std::uint32_t v = 0;
        for (int bit = 0; bit < 8; ++bit)
          if ((b >> bit) & 1) v ^= column[8 * k + bit];
        t[k][b] = v;
      }
  }
};

struct Shifts {
  Shift once{kChunk};
  Shift twice{2 * kChunk};
};

const Shifts& GetShifts() {
  static const Shifts* shifts = new Shifts();  // built once, on the first long run; never freed
  return *shifts;
}
#endif

__attribute__((target("sse4.2"))) std::uint32_t Sse42(std::uint32_t crc, const unsigned char* p,
                                                       std::size_t n) {
  std::uint32_t c = ~crc;
#if defined(__x86_64__)
  if (n >= 3 * kChunk) {
    const Shifts& shifts = GetShifts();
    do {
      std::uint64_t a = c, b = 0, d = 0;
      for (std::size_t i = 0; i < kChunk; i += 8) {
        std::uint64_t va, vb, vd;
        std::memcpy(&va, p + i, 8);
        std::memcpy(&vb, p + kChunk + i, 8);
        std::memcpy(&vd, p + 2 * kChunk + i, 8);
        a = __builtin_ia32_crc32di(a, va);
        b = __builtin_ia32_crc32di(b, vb);
        d = __builtin_ia32_crc32di(d, vd);
      }
      c = shifts.twice(static_cast<std::uint32_t>(a)) ^ shifts.once(static_cast<std::uint32_t>(b)) ^
          static_cast<std::uint32_t>(d);
      p += 3 * kChunk;
      n -= 3 * kChunk;
    } while (n >= 3 * kChunk);
  }
  std::uint64_t c64 = c;
  while (n >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);  // x86 is little-endian: the bytes in stream order
    c64 = __builtin_ia32_crc32di(c64, v);
    p += 8;
    n -= 8;
  }
  c = static_cast<std::uint32_t>(c64);
#endif
  while (n >= 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    c = __builtin_ia32_crc32si(c, v);
    p += 4;
    n -= 4;
  }
  while (n--) c = __builtin_ia32_crc32qi(c, *p++);
  return ~c;
}

bool CpuHasSse42() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2");
}
#endif

}  // namespace

bool HardwareAccelerated() {
#if defined(IDX_CRC32C_HAVE_SSE42)
  static const bool has = CpuHasSse42();
  return has;
#else
  return false;
#endif
}

std::uint32_t Extend(std::uint32_t crc, const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
#if defined(IDX_CRC32C_HAVE_SSE42)
  if (HardwareAccelerated()) return Sse42(crc, p, n);
#endif
  return Portable(crc, p, n);
}

std::uint32_t ExtendPortable(std::uint32_t crc, const void* data, std::size_t n) {
  return Portable(crc, static_cast<const unsigned char*>(data), n);
}

std::uint32_t Mask(std::uint32_t crc) {
  return ((crc >> 15) | (crc << 17)) + format::kCrcMaskDelta;
}

std::uint32_t Unmask(std::uint32_t masked) {
  std::uint32_t rot = masked - format::kCrcMaskDelta;
  return (rot >> 17) | (rot << 15);
}

}  // namespace crc32c
}  // namespace idx
