/*
 * Asks platform/os whether paths exist, and takes paths apart purely as strings, without looking
 * at the disk. ApiSysFilePath cuts at the last separator, ApiSysFileName at the last dot.
 */
#include "modeldb/platform/tools/ApiSysFile.h"

#include <string>

#include "modeldb/platform/os/Fs.h"

namespace {

std::size_t lastSeparator(const std::string& p) { return p.find_last_of("/\\"); }

}  // namespace

bool ApiSysFileAccess::exists(const RWClassicCString& path) {
  return os::access(path.std(), 0) == 0;
}

bool ApiSysFileAccess::fileExists(const RWClassicCString& path) {
  return os::fileExists(path.std());
}

bool ApiSysFileAccess::directoryExists(const RWClassicCString& path) {
  return os::isDirectory(path.std());
}

// "a.tar.gz" gives "gz"; "a." gives an empty extension, just as "a" does.
RWClassicCString ApiSysFileName::extension() const {
  const std::size_t dot = name_.std().rfind('.');
  return dot == std::string::npos ? RWClassicCString()
                                  : RWClassicCString(name_.std().substr(dot + 1));
}

// ".gm" has an empty base name, since its only dot comes first.
RWClassicCString ApiSysFileName::baseName() const {
  const std::size_t dot = name_.std().rfind('.');
  return dot == std::string::npos ? name_ : RWClassicCString(name_.std().substr(0, dot));
}

RWClassicCString ApiSysFilePath::fileName() const {
  const std::string& p = path_.std();
  const std::size_t cut = lastSeparator(p);
  return cut == std::string::npos ? path_ : RWClassicCString(p.substr(cut + 1));
}

RWClassicCString ApiSysFilePath::directory() const {
  const std::string& p = path_.std();
  const std::size_t cut = lastSeparator(p);
  if (cut == std::string::npos) return RWClassicCString();
  // "/x" and "C:\x" lie in a root, which keeps its separator.
  if (cut == 0 || (cut == 2 && p[1] == ':')) return RWClassicCString(p.substr(0, cut + 1));
  // "a/b/" is cut at index 3 and gives "a/b".
  return RWClassicCString(p.substr(0, cut));
}

// The directory is cut off first, so the dot in "a.b/c" does not count and the extension is empty.
RWClassicCString ApiSysFilePath::extension() const {
  return ApiSysFileName(fileName()).extension();
}
