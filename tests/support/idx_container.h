// An intact indexed file around any logical stream, encoded byte by byte from
// docs/file-format.md and independently of the library's writer, so that hand-made and hostile
// streams get past the checksums. Header-only and standing on the format's constants and its
// checksum alone, so that the fuzz targets use it as well as the tests.
#ifndef MODELDB_TESTS_SUPPORT_IDX_CONTAINER_H
#define MODELDB_TESTS_SUPPORT_IDX_CONTAINER_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <modeldb/platform/idx/Crc32c.h>
#include <modeldb/platform/idx/IdxFormat.h>

namespace idxcontainer {

inline void Put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
inline void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void Put64(std::string& s, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A complete, intact file of container `version` and `streamType` around `logical`.
inline std::string Encapsulate(const std::string& logical, std::uint32_t streamType = 82,
                               std::uint16_t version = idx::format::kCurrentVersion) {
  namespace f = idx::format;
  namespace crc = idx::crc32c;
  const bool v1 = version == f::kVersion1;
  std::string out(reinterpret_cast<const char*>(f::kFileMagic), sizeof f::kFileMagic);
  Put16(out, version);
  Put16(out, 0);
  Put32(out, streamType);
  std::uint32_t headerCrc = crc::Mask(crc::Value(out.data(), out.size()));
  Put32(out, headerCrc);
  std::uint64_t count = 0;
  for (std::size_t off = 0; off < logical.size(); off += f::kBlockPayload, ++count) {
    std::size_t n = std::min(f::kBlockPayload, logical.size() - off);
    std::string index;
    if (v1) Put32(index, static_cast<std::uint32_t>(count));
    else Put64(index, count);
    Put32(out, static_cast<std::uint32_t>(n));
    Put32(out, crc::Mask(crc::Extend(crc::Value(index.data(), index.size()), logical.data() + off, n)));
    out.append(logical, off, n);
  }
  std::string t;
  Put64(t, logical.size());
  if (v1) Put32(t, static_cast<std::uint32_t>(count));
  else Put64(t, count);
  std::string hc;
  Put32(hc, headerCrc);
  Put32(t, crc::Mask(crc::Extend(crc::Value(t.data(), t.size()), hc.data(), 4)));
  t.append(reinterpret_cast<const char*>(f::kTrailerMagic), sizeof f::kTrailerMagic);
  return out + t;
}

}  // namespace idxcontainer

#endif  // MODELDB_TESTS_SUPPORT_IDX_CONTAINER_H
