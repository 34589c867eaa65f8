// Prototype directories on disk: where their files lie, copying the enhanced united
// representation out of them, and removing their files or the whole tree. Everything that
// reaches the file system goes through platform/os with native paths.
//
// The names of the files to remove come from documents and files, so they are outside input:
// nothing they name may lie outside the prototype, and no removal follows a link.
#include "DbPhysicalPrototypeAccess.h"

#include <string>
#include <vector>

#include <api/ApiDocumentRef.h>
#include <os/Fs.h>
#include <tools/ApiErr.h>
#include <tools/ApiSysFile.h>

#include "DbDocAccess.h"
#include "DbDocument.h"

namespace {

// The position this file gives in its reports: its path from the project's src folder, so that
// reports do not depend on where the library was built.
constexpr bool startsWith(const char* s, const char* prefix) {
  for (; *prefix; ++s, ++prefix) {
    if (*s != *prefix) return false;
  }
  return true;
}
constexpr const char* projectRelative(const char* file) {
  const char* found = file;
  for (const char* p = file; *p; ++p) {
    if (startsWith(p, "src/PDM/") || startsWith(p, "src\\PDM\\")) found = p;
  }
  return found;
}
constexpr const char* kSourceFile = projectRelative(__FILE__);

const char kFileDoesNotExist[] = "DATABASE_FILE_DOES_NOT_EXIST";
const char kFileNameRefused[] = "DATABASE_FILE_NAME_REFUSED";
const char kPrototypePathRefused[] = "DATABASE_PROTOTYPE_PATH_REFUSED";
// The line that the missing-file report has always named: hosts that sort reports by position
// rely on it, so it stays put wherever the code moves.
constexpr int kMissingFileReportLine = 371;

void report(const char* code, const char* function, int line, std::string const& message) {
  apiErr << ApiErrCode(code) << ApiErrPosition(kSourceFile, function, line)
         << ApiErrMessage::Severity(3) << message << endErr;
}

std::string native(RWClassicCString const& path) { return os::toNativePath(path.std()); }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDrivePrefix(std::string const& s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// The parts of `s` between separators, empty parts dropped.
std::vector<std::string> split(std::string const& s) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : s) {
    if (isSeparator(c)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool hasWildcard(std::string const& s) { return s.find_first_of("*?") != std::string::npos; }

// Why the file name `name` could reach outside the directory it is joined to; empty when it
// cannot.
std::string whyOutside(std::string const& name) {
  if (name.empty()) return "the name is empty";
  if (isSeparator(name[0])) return "the name is an absolute or UNC path";
  if (isDrivePrefix(name)) return "the name has a drive prefix";
  if (name.find('\0') != std::string::npos) return "the name holds a NUL character";
  if (hasWildcard(name)) return "the name holds a wildcard";
  for (std::string const& part : split(name)) {
    if (part == "..") return "the name climbs out with \"..\"";
  }
  return std::string();
}

// Whether `path` names the root of a file system, the working directory or one of its
// parents: removing what is there would reach far beyond any prototype.
bool isRootLike(std::string const& path) {
  std::string rest = path;
  std::size_t prefixParts = 0;  // parts that belong to the root itself
  bool absolute = false;
  if (rest.size() >= 2 && isSeparator(rest[0]) && isSeparator(rest[1])) {
    prefixParts = 2;  // \\server\share
    absolute = true;
  } else if (isDrivePrefix(rest)) {
    rest = rest.substr(2);
    absolute = !rest.empty() && isSeparator(rest[0]);
  } else {
    absolute = !rest.empty() && isSeparator(rest[0]);
  }
  std::vector<std::string> parts = split(rest);
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string const& part = parts[i];
    if (i < prefixParts) continue;
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  for (std::string const& part : kept) {
    if (part != "..") return false;
  }
  return true;
}

// What a directory search says about the entry at `path` itself (not followed when a link).
bool lookUp(std::string const& path, os::FindData& out) {
  std::string p = path;
  while (p.size() > 1 && isSeparator(p.back())) p.pop_back();
  std::vector<std::string> parts = split(p);
  if (parts.empty() || hasWildcard(parts.back()) || parts.back() == "." || parts.back() == "..") {
    return false;
  }
  os::FindHandle h = os::findFirstFile(os::toNativePath(p), out);
  if (h == os::kInvalidFindHandle) return false;
  os::findClose(h);
  return out.name == parts.back();
}

bool isLink(std::string const& path) {
  os::FindData entry;
  return lookUp(path, entry) && entry.isSymlink;
}

// Removes a link itself, whether it points to a file or a directory.
bool removeLink(std::string const& path) {
  return os::deleteFile(path) || os::removeDirectory(path);
}

}  // namespace

// ------------------------------------------------------------------ DbPhysicalPrototypeAccess

DbPhysicalPrototypeAccess::DbPhysicalPrototypeAccess() : DbDocAccess(), prototypePath_() {}

DbPhysicalPrototypeAccess::DbPhysicalPrototypeAccess(DbPhysicalPrototypeAccess const& other) =
    default;

DbPhysicalPrototypeAccess& DbPhysicalPrototypeAccess::operator=(
    DbPhysicalPrototypeAccess const& other) = default;

DbPhysicalPrototypeAccess::~DbPhysicalPrototypeAccess() = default;

DbDocAccess::AccessType DbPhysicalPrototypeAccess::type() const {
  return physicalPrototypeAccessType;
}

void DbPhysicalPrototypeAccess::setData(ApiDocument const& document, RWClassicCString) {
  prototypePath_ = RWClassicCString();
  auto const* pathDocument = dynamic_cast<DbPathDocument const*>(&document);
  if (!pathDocument) return;
  pathDocument->getFullPath(prototypePath_);
  if (pathDocument->isFolder()) prototypePath_ += "/";
}

bool DbPhysicalPrototypeAccess::getPrototypeFullPath(RWClassicCString& out) const {
  out = prototypePath_;
  return true;
}

bool DbPhysicalPrototypeAccess::getFileFullPath(ApiDocument::FileType fileType,
                                                RWClassicCString& out) const {
  out = prototypePath_ + "." + DbDocument::typeToString(fileType);
  return true;
}

bool DbPhysicalPrototypeAccess::getDocumentFullPath(ApiDocumentRef const& target,
                                                    RWClassicCString& out) const {
  auto* document = dynamic_cast<DbDocument*>(target.get());
  if (!document) return false;
  RTAutoPtr<DbDocAccess> access = document->docAccess(ApiDocument::fileType6);
  auto* stringAccess = dynamic_cast<DbStringAccess*>(access.get());
  if (!stringAccess) return false;
  stringAccess->getFullPathString(out);
  return true;
}

bool DbPhysicalPrototypeAccess::getDocumentFileFullPath(ApiDocumentRef const& target,
                                                        ApiDocument::FileType fileType,
                                                        RWClassicCString& out) const {
  RWClassicCString path;
  if (!getDocumentFullPath(target, path)) return false;
  out = path + "/." + DbDocument::typeToString(fileType);
  return true;
}

bool DbPhysicalPrototypeAccess::copyEnhancedUnitedRep(ApiDocumentRef const& target) {
  RWClassicCString from;
  getFileFullPath(ApiDocument::gmsimperfFile, from);
  RWClassicCString to;
  if (!getDocumentFileFullPath(target, ApiDocument::gmsimperfFile, to)) return false;
  return DbManipulateFiles().copyFile(from, to);
}

bool DbPhysicalPrototypeAccess::removeFileFromPrototype(RWClassicCString const& fileName) const {
  static const char kFunction[] = "DbPhysicalPrototypeAccess::removeFileFromPrototype";
  if (prototypePath_.isNull()) {
    // "/" + name would be a path from the root.
    report(kPrototypePathRefused, kFunction, __LINE__,
           "no prototype path to remove \"" + fileName.std() + "\" from");
    return false;
  }
  const std::string why = whyOutside(fileName.std());
  if (!why.empty()) {
    report(kFileNameRefused, kFunction, __LINE__, why + ": " + fileName.std());
    return false;
  }
  const RWClassicCString full = prototypePath_ + "/" + fileName;
  // A link among the name's directories would carry the removal elsewhere.
  const std::vector<std::string> parts = split(fileName.std());
  std::string prefix = prototypePath_.std();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    prefix += "/" + parts[i];
    if (isLink(prefix)) {
      report(kFileNameRefused, kFunction, __LINE__,
             "the name passes through a link: " + fileName.std());
      return false;
    }
  }

  if (ApiSysFileAccess::exists(RWClassicCString(native(full)))) {
    const bool normal = os::setFileAttributesNormal(native(full));
    return normal && os::deleteFile(native(full));
  }
  report(kFileDoesNotExist, kFunction, kMissingFileReportLine, full.std());
  return true;
}

bool DbPhysicalPrototypeAccess::removePhysicalPrototype() {
  static const char kFunction[] = "DbPhysicalPrototypeAccess::removePhysicalPrototype";
  if (prototypePath_.isNull() || isRootLike(prototypePath_.std())) {
    report(kPrototypePathRefused, kFunction, __LINE__,
           "not removed, the prototype path is empty or a root: \"" + prototypePath_.std() +
               "\"");
    return false;
  }
  // A prototype path that is a link: the link goes, what it points to stays.
  if (isLink(prototypePath_.std())) {
    std::string link = native(prototypePath_);
    while (link.size() > 1 && isSeparator(link.back())) link.pop_back();
    return removeLink(link);
  }
  return removePhysicalPrototypeWithHierarchy(prototypePath_);
}

bool DbPhysicalPrototypeAccess::removePhysicalPrototypeWithHierarchy(
    RWClassicCString const& path) const {
  return emptyDirectory(path) && os::removeDirectory(native(path));
}

bool DbPhysicalPrototypeAccess::emptyDirectory(RWClassicCString const& path) const {
  os::FindData entry;
  os::FindHandle search = os::findFirstFile(native(path + "\\*"), entry);
  if (search == os::kInvalidFindHandle) return false;
  bool ok = true;
  for (;;) {
    const RWClassicCString entryPath = path + "\\" + RWClassicCString(entry.name);
    bool removed = true;
    if (entry.isSymlink) {
      // Never followed: the link itself is removed, what it points to stays.
      removed = removeLink(native(entryPath));
    } else if (entry.isDirectory) {
      if (entry.name != "." && entry.name != "..") {
        removed = removePhysicalPrototypeWithHierarchy(entryPath);
      }
    } else {
      removed = os::setFileAttributesNormal(native(entryPath)) && os::deleteFile(native(entryPath));
    }
    if (!removed) {
      ok = false;
      break;
    }
    if (!os::findNextFile(search, entry)) {
      ok = os::lastError() == os::kErrorNoMoreFiles;
      break;
    }
  }
  os::findClose(search);
  return ok;
}
