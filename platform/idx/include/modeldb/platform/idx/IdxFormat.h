// Every constant of the indexed-file byte format: magics, versions, sizes, limits and item tags.
// The grammar they belong to is docs/file-format.md; change both together.
#ifndef PLATFORM_IDX_IDXFORMAT_H
#define PLATFORM_IDX_IDXFORMAT_H

#include <cstddef>
#include <cstdint>

namespace idx {
namespace format {

// ---- Versions ---------------------------------------------------------------------------------
// 1: first format. 20-byte header, 64 KiB blocks with CRC-32C, 24-byte trailer, tagged items.
constexpr std::uint16_t kVersion1 = 1;
// 2: 64-bit sizes: the trailer's block count and the block index under each block's checksum
//    are u64 (a 28-byte trailer), and a file may exceed 1 GiB, up to kMaxFileBytes.
constexpr std::uint16_t kVersion2 = 2;
constexpr std::uint16_t kCurrentVersion = kVersion2;

// ---- File header (20 bytes) -------------------------------------------------------------------
// magic[8] | u16 version | u16 flags | u32 stream type | u32 masked CRC-32C of the 16 bytes before.
// The CR LF, SUB and LF in the magic catch text-mode transfers and truncation at a ^Z.
constexpr unsigned char kFileMagic[8] = {0x89, 'I', 'D', 'X', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kHeaderCrcOffset = 16;
// No flag is defined yet; a reader refuses a file with any flag set, since it cannot know
// what the flag would change.
constexpr std::uint16_t kKnownFlags = 0;

// ---- Blocks -----------------------------------------------------------------------------------
// u32 payload length | u32 masked CRC-32C of (u32 block index, payload) | payload.
// Every block but the last carries exactly kBlockPayload bytes; the last carries 1..kBlockPayload.
// An empty logical stream has no block at all.
constexpr std::size_t kBlockHeaderSize = 8;
constexpr std::size_t kBlockPayload = 64 * 1024;

// ---- Trailer (the last bytes of the file) ------------------------------------------------------
// Version 1: u64 logical length | u32 block count | u32 masked CRC-32C of (those 12 bytes, u32
// header CRC) | magic[8]: 24 bytes.
// Version 2: u64 logical length | u64 block count | u32 masked CRC-32C of (those 16 bytes, u32
// header CRC) | magic[8]: 28 bytes.
constexpr unsigned char kTrailerMagic[8] = {0x89, 'I', 'D', 'X', 'E', 'O', 'F', '\n'};
constexpr std::size_t kTrailerSizeV1 = 24;
constexpr std::size_t kTrailerSizeV2 = 28;
// The trailer of a file of `version` (a version this library reads).
constexpr std::size_t TrailerSize(std::uint16_t version) {
  return version == kVersion1 ? kTrailerSizeV1 : kTrailerSizeV2;
}
// Index of a block, as its checksum covers it: u32 in version 1, u64 from version 2 on.
constexpr std::size_t BlockIndexSize(std::uint16_t version) { return version == kVersion1 ? 4 : 8; }

// ---- Checksums --------------------------------------------------------------------------------
// Stored CRCs are masked (rotated and offset) so that a CRC computed over bytes that themselves
// hold CRCs (a file stored inside a file) does not degenerate.
constexpr std::uint32_t kCrcMaskDelta = 0x6d646278u;

// ---- Limits -----------------------------------------------------------------------------------
// Largest file a reader accepts, and therefore the largest a writer produces. A reader holds the
// whole logical stream in memory, so a process reads no file larger than it can allocate (a
// 32-bit process far less than this); the bound keeps a damaged size from passing for a real one.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t(1) << 36;  // 64 GiB
// Largest file of version 1.
constexpr std::uint64_t kMaxFileBytesV1 = std::uint64_t(1) << 30;  // 1 GiB
// The largest file of `version`.
constexpr std::uint64_t MaxFileBytes(std::uint16_t version) {
  return version == kVersion1 ? kMaxFileBytesV1 : kMaxFileBytes;
}
// Deepest nesting of object and command frames (top level is depth 0).
constexpr unsigned kMaxDepth = 64;
// Longest byte block or string (in bytes; a wide string's units count twice). Every count is
// also checked against what remains of the enclosing section before anything is allocated.
constexpr std::uint64_t kMaxBlobBytes = kMaxFileBytesV1;

// ---- Item tags (one byte each) ----------------------------------------------------------------
// Value tokens: the tag, then the value little-endian at its fixed width.
constexpr std::uint8_t kTagI8 = 0x01;
constexpr std::uint8_t kTagU8 = 0x02;
constexpr std::uint8_t kTagI16 = 0x03;
constexpr std::uint8_t kTagU16 = 0x04;
constexpr std::uint8_t kTagI32 = 0x05;
constexpr std::uint8_t kTagU32 = 0x06;
constexpr std::uint8_t kTagI64 = 0x07;
constexpr std::uint8_t kTagU64 = 0x08;
constexpr std::uint8_t kTagBool = 0x09;    // one byte, 0 or 1
constexpr std::uint8_t kTagF64 = 0x0A;     // IEEE-754 binary64 bits
// Counted tokens: the tag, a u32 count, then the data.
constexpr std::uint8_t kTagBytes = 0x0B;    // count bytes
constexpr std::uint8_t kTagString = 0x0C;   // count 8-bit characters
constexpr std::uint8_t kTagWString = 0x0D;  // count 16-bit units, each little-endian
// Frames.
constexpr std::uint8_t kTagObject = 0x20;     // u32 payload length | payload
constexpr std::uint8_t kTagSubObject = 0x21;  // i32 number | object frame
constexpr std::uint8_t kTagCommand = 0x22;    // u32 position | u32 payload length | payload

constexpr std::size_t kObjectFrameHeader = 5;   // tag, u32 length
constexpr std::size_t kSubObjectPrefix = 5;     // tag, i32 number (then an object frame)
constexpr std::size_t kCommandFrameHeader = 9;  // tag, u32 position, u32 length
constexpr std::size_t kCountedHeader = 5;       // tag, u32 count

}  // namespace format
}  // namespace idx

#endif  // PLATFORM_IDX_IDXFORMAT_H
