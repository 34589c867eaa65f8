// File helpers: existence checks (through platform/os) and the parts of a path. Paths may use
// '/' or '\\' as separators, in any mix.
#ifndef PLATFORM_TOOLS_APISYSFILE_H
#define PLATFORM_TOOLS_APISYSFILE_H

#include "modeldb/platform/rw/cstring.h"

class ApiSysFileAccess {
 public:
  // Whether anything (file or directory) exists at `path`.
  static bool exists(const RWClassicCString& path);
  // Whether a file that is not a directory exists at `path`.
  static bool fileExists(const RWClassicCString& path);
  // Whether a directory exists at `path`.
  static bool directoryExists(const RWClassicCString& path);
};

// A file's name without its directory, split at its last dot.
class ApiSysFileName {
 public:
  ApiSysFileName() = default;
  explicit ApiSysFileName(const RWClassicCString& name) : name_(name) {}

  const RWClassicCString& name() const { return name_; }
  // The part after the last '.', empty when there is none (".gm" has the extension "gm").
  RWClassicCString extension() const;
  // The part before the last '.', the whole name when there is none.
  RWClassicCString baseName() const;

 private:
  RWClassicCString name_;
};

class ApiSysFilePath {
 public:
  ApiSysFilePath() = default;
  explicit ApiSysFilePath(const RWClassicCString& path) : path_(path) {}

  const RWClassicCString& path() const { return path_; }
  // The part after the last '/' or '\\'; the whole path when it has none ("" when it ends with
  // a separator).
  RWClassicCString fileName() const;
  // The part before the last separator, without it; a root keeps its separator ("/", "C:\\");
  // empty when there is no separator.
  RWClassicCString directory() const;
  // The file name's extension (ApiSysFileName::extension).
  RWClassicCString extension() const;

 private:
  RWClassicCString path_;
};

#endif  // PLATFORM_TOOLS_APISYSFILE_H
