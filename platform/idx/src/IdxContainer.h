// Internal to the indexed-file library: the container around the logical stream (file header,
// block headers, trailer) encoded and decoded in one place, for the writer and the reader
// alike. Byte format in docs/file-format.md; sizes and magics in idx/IdxFormat.h.
#ifndef PLATFORM_IDX_SRC_IDXCONTAINER_H
#define PLATFORM_IDX_SRC_IDXCONTAINER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <modeldb/platform/idx/Crc32c.h>
#include <modeldb/platform/idx/IdxFormat.h>

#include "IdxTokens.h"

namespace idx {
namespace detail {

// magic[8] | u16 version | u16 flags | u32 stream type | u32 masked CRC-32C of the bytes before.
struct FileHeader {
  static constexpr std::size_t kMagicAt = 0;
  static constexpr std::size_t kVersionAt = 8;
  static constexpr std::size_t kFlagsAt = 10;
  static constexpr std::size_t kStreamTypeAt = 12;
  static constexpr std::size_t kCrcAt = format::kHeaderCrcOffset;
  static_assert(kCrcAt + 4 == format::kHeaderSize, "the checksum ends the header");

  std::uint16_t version = 0;
  std::uint16_t flags = 0;
  std::uint32_t streamType = 0;
  std::uint32_t crc = 0;

  // The checksum that format::kHeaderSize bytes at `p` should carry.
  static std::uint32_t ComputeCrc(const void* p) {
    return crc32c::Mask(crc32c::Value(p, kCrcAt));
  }
  // Writes the header (magic included) to format::kHeaderSize bytes at `p`, computing and
  // keeping its checksum.
  void EncodeTo(char* p) {
    std::memcpy(p + kMagicAt, format::kFileMagic, sizeof format::kFileMagic);
    Store16(p + kVersionAt, version);
    Store16(p + kFlagsAt, flags);
    Store32(p + kStreamTypeAt, streamType);
    crc = ComputeCrc(p);
    Store32(p + kCrcAt, crc);
  }
  // The fields of format::kHeaderSize bytes at `p`, checked for nothing.
  static FileHeader Decode(const unsigned char* p) {
    return {Load16(p + kVersionAt), Load16(p + kFlagsAt), Load32(p + kStreamTypeAt),
            Load32(p + kCrcAt)};
  }
};

// u32 payload length | u32 masked CRC-32C of (block index, payload); the index is u32 in
// version 1 and u64 from version 2 on.
struct BlockHeader {
  static constexpr std::size_t kLengthAt = 0;
  static constexpr std::size_t kCrcAt = 4;
  static_assert(kCrcAt + 4 == format::kBlockHeaderSize, "the checksum ends the block header");

  std::uint32_t length = 0;
  std::uint32_t crc = 0;

  // The checksum of block number `index` of a file of `version` whose payload is `n` bytes at
  // `payload`.
  static std::uint32_t ComputeCrc(std::uint16_t version, std::uint64_t index, const void* payload,
                                  std::size_t n) {
    char at[8];
    Store64(at, index);
    return crc32c::Mask(
        crc32c::Extend(crc32c::Value(at, format::BlockIndexSize(version)), payload, n));
  }
  void EncodeTo(char* p) const {
    Store32(p + kLengthAt, length);
    Store32(p + kCrcAt, crc);
  }
  static BlockHeader Decode(const unsigned char* p) {
    return {Load32(p + kLengthAt), Load32(p + kCrcAt)};
  }
};

// u64 logical length | block count (u32 in version 1, u64 from version 2 on) | u32 masked CRC-32C
// of (the bytes before it, u32 header CRC) | magic[8].
struct Trailer {
  static constexpr std::size_t kLengthAt = 0;
  static constexpr std::size_t kBlockCountAt = 8;
  // Where the checksum and the magic lie in a trailer of `version`.
  static constexpr std::size_t CrcAt(std::uint16_t version) {
    return format::TrailerSize(version) - 12;
  }
  static constexpr std::size_t MagicAt(std::uint16_t version) {
    return format::TrailerSize(version) - sizeof format::kTrailerMagic;
  }
  std::uint64_t logicalLength = 0;
  std::uint64_t blockCount = 0;
  std::uint32_t crc = 0;

  // The checksum that the trailer of `version` at `p` should carry in a file whose header
  // checksum is `headerCrc`.
  static std::uint32_t ComputeCrc(std::uint16_t version, const void* p, std::uint32_t headerCrc) {
    char hc[4];
    Store32(hc, headerCrc);
    return crc32c::Mask(crc32c::Extend(crc32c::Value(p, CrcAt(version)), hc, sizeof hc));
  }
  // Writes the trailer of `version` (magic included) to format::TrailerSize(version) bytes at
  // `p`, computing and keeping its checksum.
  void EncodeTo(std::uint16_t version, char* p, std::uint32_t headerCrc) {
    Store64(p + kLengthAt, logicalLength);
    if (version == format::kVersion1) Store32(p + kBlockCountAt, static_cast<std::uint32_t>(blockCount));
    else Store64(p + kBlockCountAt, blockCount);
    crc = ComputeCrc(version, p, headerCrc);
    Store32(p + CrcAt(version), crc);
    std::memcpy(p + MagicAt(version), format::kTrailerMagic, sizeof format::kTrailerMagic);
  }
  static Trailer Decode(std::uint16_t version, const unsigned char* p) {
    const std::uint64_t count =
        version == format::kVersion1 ? Load32(p + kBlockCountAt) : Load64(p + kBlockCountAt);
    return {Load64(p + kLengthAt), count, Load32(p + CrcAt(version))};
  }
  static bool HasMagic(std::uint16_t version, const unsigned char* p) {
    return std::memcmp(p + MagicAt(version), format::kTrailerMagic,
                       sizeof format::kTrailerMagic) == 0;
  }
};

static_assert(Trailer::MagicAt(format::kVersion1) == 16 && Trailer::MagicAt(format::kVersion2) == 20,
              "the magic ends the trailer");

// The number of blocks that carry `logical` bytes (the last one partly filled).
inline std::uint64_t BlocksFor(std::uint64_t logical) {
  return (logical + format::kBlockPayload - 1) / format::kBlockPayload;
}

// The size of the file of `version` that holds `logical` bytes.
inline std::uint64_t PhysicalSize(std::uint64_t logical, std::uint16_t version) {
  return format::kHeaderSize + BlocksFor(logical) * format::kBlockHeaderSize + logical +
         format::TrailerSize(version);
}

// The byte offset in the file of logical offset `at` (within the `logical` bytes of a file of
// `version`; at or past their end: where the trailer begins).
inline std::uint64_t PhysicalOffset(std::uint64_t at, std::uint64_t logical,
                                    std::uint16_t version) {
  if (at >= logical) return PhysicalSize(logical, version) - format::TrailerSize(version);
  const std::uint64_t block = at / format::kBlockPayload;
  return format::kHeaderSize + block * (format::kBlockPayload + format::kBlockHeaderSize) +
         format::kBlockHeaderSize + at % format::kBlockPayload;
}

}  // namespace detail
}  // namespace idx

#endif  // PLATFORM_IDX_SRC_IDXCONTAINER_H
