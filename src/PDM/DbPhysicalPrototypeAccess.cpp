// Prototype directories on disk: where their files lie, copying the enhanced united
// representation out of them, and removing their files or the whole tree. Everything that
// reaches the file system goes through platform/os with native paths.
//
// The names of the files to remove come from documents and files, so they are outside input:
// nothing they name may lie outside the prototype, and no removal follows a link. Every removal
// works through directories held open (os::Dir): a name read from a listing is used as the one
// component it is, and nothing swapped for a link meanwhile can carry a removal elsewhere.
#include "DbPhysicalPrototypeAccess.h"

#include <memory>
#include <string>
#include <vector>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/tools/ApiErr.h>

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
// The line the report of a missing file has always given, whatever line of this file makes it.
constexpr int kFileDoesNotExistLine = 371;
const char kFileNameRefused[] = "DATABASE_FILE_NAME_REFUSED";
const char kPrototypePathRefused[] = "DATABASE_PROTOTYPE_PATH_REFUSED";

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
  const std::vector<std::string> parts = split(name);
  for (std::string const& part : parts) {
    if (part == "..") return "the name climbs out with \"..\"";
  }
  if (parts.empty() || parts.back() == "." || isSeparator(name.back())) {
    return "the name names no file";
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

// How a directory failed to open, from the code it left.
bool wasMissing() {
  const std::uint32_t e = os::lastError();
  return e == os::kErrorFileNotFound || e == os::kErrorPathNotFound;
}
bool wasLink() { return os::lastError() == os::kErrorInvalidName; }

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
  auto missing = [&] {
    report(kFileDoesNotExist, kFunction, kFileDoesNotExistLine, full.std());
    return true;
  };
  // The prototype folder and every directory of the name, each opened without following a
  // link and held open while the next one is opened inside it.
  std::unique_ptr<os::Dir> dir = os::Dir::open(native(prototypePath_));
  if (!dir) {
    if (wasMissing()) return missing();
    if (wasLink()) {
      report(kPrototypePathRefused, kFunction, __LINE__,
             "the prototype folder is a link: " + prototypePath_.std());
    }
    return false;
  }
  const std::vector<std::string> parts = split(fileName.std());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == ".") continue;
    std::unique_ptr<os::Dir> next = dir->openChild(parts[i]);
    if (!next) {
      if (wasMissing() || os::lastError() == os::kErrorDirectory) return missing();
      if (wasLink()) {
        report(kFileNameRefused, kFunction, __LINE__,
               "the name passes through a link: " + fileName.std());
      }
      return false;
    }
    dir = std::move(next);
  }
  os::Dir::Kind kind;
  if (!dir->kindOf(parts.back(), &kind)) return false;
  switch (kind) {
    case os::Dir::Kind::missing: return missing();
    case os::Dir::Kind::directory: return false;  // a file is to be removed, not a folder
    default: return dir->removeFile(parts.back());
  }
}

bool DbPhysicalPrototypeAccess::removePhysicalPrototype() {
  static const char kFunction[] = "DbPhysicalPrototypeAccess::removePhysicalPrototype";
  if (prototypePath_.isNull() || isRootLike(prototypePath_.std())) {
    report(kPrototypePathRefused, kFunction, __LINE__,
           "not removed, the prototype path is empty or a root: \"" + prototypePath_.std() +
               "\"");
    return false;
  }
  // The prototype is the last name of its path, looked at from the folder that holds it: a
  // prototype path that is a link loses the link, and what it points to stays.
  std::string name;
  std::unique_ptr<os::Dir> parent = os::Dir::openParent(native(prototypePath_), &name);
  return parent && removePhysicalPrototypeWithHierarchy(*parent, name);
}

bool DbPhysicalPrototypeAccess::removePhysicalPrototypeWithHierarchy(
    os::Dir const& parent, std::string const& name) const {
  os::Dir::Kind kind;
  if (!parent.kindOf(name, &kind)) return false;
  if (kind == os::Dir::Kind::link) return parent.removeFile(name);
  if (kind != os::Dir::Kind::directory) return false;
  std::unique_ptr<os::Dir> dir = parent.openChild(name);
  if (!dir) {
    // Swapped for a link since it was looked at: that link goes, nothing behind it.
    return wasLink() && parent.removeFile(name);
  }
  if (!emptyDirectory(*dir)) return false;
  dir.reset();  // a directory held open cannot be removed on Windows
  return parent.removeDirectory(name);
}

bool DbPhysicalPrototypeAccess::emptyDirectory(os::Dir const& dir) const {
  std::vector<os::Dir::Entry> entries;
  if (!dir.list(entries)) return false;
  for (os::Dir::Entry const& entry : entries) {
    // A name from a listing is one component as it stands; anything else is never re-split.
    if (!os::Dir::isComponent(entry.name)) return false;
    const bool removed = entry.kind == os::Dir::Kind::directory
                             ? removePhysicalPrototypeWithHierarchy(dir, entry.name)
                             : dir.removeFile(entry.name);
    if (!removed) return false;
  }
  return true;
}
