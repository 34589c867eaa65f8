// Pieces of the os seam that are the same on every platform.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>

#include "OsInternal.h"
#include "modeldb/platform/os/File.h"
#include "modeldb/platform/os/Fs.h"

namespace os {
namespace internal {

bool fail(std::string* err, const char* op, const std::string& path, const std::string& reason) {
  if (err) *err = std::string(op) + " '" + path + "': " + reason;
  return false;
}

bool allowed(fault::Op op) {
  if (fault::allow(op)) return true;
  setLastError(kErrorGenFailure);
  return false;
}

std::size_t writablePrefix(std::size_t n, bool* torn) {
  *torn = false;
  // The injector counts in unsigned long, which may be narrower than std::size_t.
  const std::size_t limit = static_cast<std::size_t>(std::min<std::uintmax_t>(
      std::numeric_limits<unsigned long>::max(), std::numeric_limits<std::size_t>::max()));
  if (n > limit) return n;
  return static_cast<std::size_t>(fault::allowWriteBytes(static_cast<unsigned long>(n), torn));
}

std::string garbage(std::size_t n) {
  constexpr std::size_t kMaxGarbage = 65536;  // a damaged tail, not a copy of the whole write
  std::string g(n < kMaxGarbage ? n : kMaxGarbage, '\0');
  for (std::size_t i = 0; i < g.size(); ++i) {
    g[i] = static_cast<char>(fault::garbageByte(static_cast<unsigned long>(i)));
  }
  return g;
}

}  // namespace internal

std::string toNativePath(const std::string& path) {
  std::string out = path;
#ifdef _WIN32
  const char from = '/', to = '\\';
#else
  const char from = '\\', to = '/';
#endif
  for (char& c : out) {
    if (c == from) c = to;
  }
  return out;
}

bool readFile(const std::string& path, std::string& out, std::string* err, std::size_t maxBytes) {
  out.clear();
  std::unique_ptr<File> f = File::open(path, File::kRead, err);
  if (!f) return false;
  const std::int64_t size = f->size(err);
  if (size < 0) return false;
  if (static_cast<std::uint64_t>(size) > maxBytes) {
    return internal::fail(err, "read", path,
                          "file of " + std::to_string(size) + " bytes exceeds the limit of " +
                              std::to_string(maxBytes));
  }
  try {
    // The size is a hint: the file may grow or shrink while it is read.
    out.resize(static_cast<std::size_t>(size));
    std::size_t have = 0;
    for (;;) {
      if (have == out.size()) {
        // Usually the file ends exactly where its size said: probe with a small buffer before
        // growing, so that reading a file costs one pass and no extra memory.
        char probe[4096];
        std::size_t probed = 0;
        if (!f->read(probe, sizeof probe, &probed, err)) break;
        if (probed == 0) {
          if (f->close(err)) return true;
          break;
        }
        if (probed > maxBytes - out.size()) {
          internal::fail(err, "read", path,
                         "file exceeds the limit of " + std::to_string(maxBytes) + " bytes");
          break;
        }
        out.append(probe, probed);
        have = out.size();
        if (probed < sizeof probe) continue;
        if (out.size() >= maxBytes) {
          // One more byte beyond the limit means the file is too large.
          char extra;
          std::size_t got = 0;
          if (!f->read(&extra, 1, &got, err)) break;
          if (got == 0) {
            if (f->close(err)) return true;
            break;
          }
          internal::fail(err, "read", path,
                         "file exceeds the limit of " + std::to_string(maxBytes) + " bytes");
          break;
        }
        std::size_t grow = out.size() < 4096 ? 4096 : out.size();
        if (grow > maxBytes - out.size()) grow = maxBytes - out.size();
        out.resize(out.size() + grow);
      }
      std::size_t got = 0;
      if (!f->read(&out[have], out.size() - have, &got, err)) break;
      have += got;
      if (have < out.size()) {  // end of file
        out.resize(have);
        if (f->close(err)) return true;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    internal::fail(err, "read", path, "out of memory");
  }
  out.clear();
  return false;
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t n,
                         std::string* err) {
  const std::string tmp = path + ".tmp";
  {
    std::unique_ptr<File> f = File::open(tmp, File::kWriteTruncate, err);
    if (!f) return false;
    if (!f->write(data, n, err) || !f->sync(err) || !f->close(err)) {
      f.reset();
      unlinkFile(tmp);
      return false;
    }
  }
  if (renamePath(tmp, path, err) != 0) {
    unlinkFile(tmp);
    return false;
  }
  std::string dir;
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) {
    dir = ".";
  } else {
    dir = path.substr(0, cut == 0 ? 1 : cut);
  }
  if (!syncDirectory(dir, err)) return false;
  return true;
}

}  // namespace os
