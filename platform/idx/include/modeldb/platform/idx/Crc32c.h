// CRC-32C (Castagnoli polynomial, reflected, as used by iSCSI and ext4), the checksum of the
// indexed-file format. Uses the SSE4.2 instruction when the CPU has it, slicing-by-8 otherwise;
// both give the same values.
#ifndef PLATFORM_IDX_CRC32C_H
#define PLATFORM_IDX_CRC32C_H

#include <cstddef>
#include <cstdint>

namespace idx {
namespace crc32c {

// The CRC of data[0, n) continued from `crc`, the CRC of the bytes before it (0 to start).
// Extend(Extend(0, a), b) == Value(a followed by b).
std::uint32_t Extend(std::uint32_t crc, const void* data, std::size_t n);

inline std::uint32_t Value(const void* data, std::size_t n) { return Extend(0, data, n); }

// The portable slicing-by-8 path alone (for tests that compare both paths).
std::uint32_t ExtendPortable(std::uint32_t crc, const void* data, std::size_t n);
// Whether Extend uses the CPU instruction on this machine.
bool HardwareAccelerated();

// The form in which CRCs are stored (see kCrcMaskDelta in idx/IdxFormat.h).
std::uint32_t Mask(std::uint32_t crc);
std::uint32_t Unmask(std::uint32_t masked);

}  // namespace crc32c
}  // namespace idx

#endif  // PLATFORM_IDX_CRC32C_H
