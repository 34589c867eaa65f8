// Library paths relative to the file that names them. The work is on the text of the paths
// alone, never on the file system: a path is stored relative exactly when reading it back
// against the same referring file gives the library's path again, whatever the files are.
#include <string>
#include <vector>

#include "DbIo.h"

namespace {

// A path cut into its root ("/", "C:/", "//server/share/", or empty for a relative path) and
// its parts, with "." parts dropped and ".." parts taken back wherever a part before them
// allows (above the root there is nothing: "/.." is "/").
struct Path {
  std::string root;
  std::vector<std::string> parts;
  char separator = '/';  // the one the path was written with ('\\' when it used only that)
};

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Path parse(std::string const& text) {
  Path p;
  if (text.find('\\') != std::string::npos && text.find('/') == std::string::npos)
    p.separator = '\\';
  std::size_t i = 0;
  if (text.size() >= 2 && isDriveLetter(text[0]) && text[1] == ':') {
    // A drive, with or without a separator after it, is a root of its own.
    p.root = text.substr(0, 2) + p.separator;
    i = 2;
  } else if (text.size() >= 2 && isSeparator(text[0]) && isSeparator(text[1])) {
    // "//server/share": the server and the share belong to the root.
    std::size_t end = 2;
    for (int k = 0; k < 2 && end < text.size(); ++k) {
      while (end < text.size() && !isSeparator(text[end])) ++end;
      if (k == 0 && end < text.size()) ++end;
    }
    p.root = std::string(2, p.separator) + text.substr(2, end - 2) + p.separator;
    for (char& c : p.root)
      if (isSeparator(c)) c = p.separator;
    i = end;
  } else if (!text.empty() && isSeparator(text[0])) {
    p.root = std::string(1, p.separator);
  }
  std::string part;
  auto take = [&p](std::string const& name) {
    if (name.empty() || name == ".") return;
    if (name == ".." && !p.parts.empty() && p.parts.back() != "..") {
      p.parts.pop_back();
    } else if (name != ".." || p.root.empty()) {
      p.parts.push_back(name);
    }
  };
  for (; i < text.size(); ++i) {
    if (isSeparator(text[i])) {
      take(part);
      part.clear();
    } else {
      part += text[i];
    }
  }
  take(part);
  return p;
}

std::string join(Path const& p, std::size_t from, char separator) {
  std::string s;
  for (std::size_t i = from; i < p.parts.size(); ++i) {
    if (!s.empty()) s += separator;
    s += p.parts[i];
  }
  return s;
}

bool sameRoot(std::string const& a, std::string const& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (isSeparator(x) && isSeparator(y)) continue;
    // Drive letters and server names do not tell case apart.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The folder a path lies in: the path without its last part.
Path folderOf(Path p) {
  if (!p.parts.empty()) p.parts.pop_back();
  return p;
}

// A folder shared this deep below the root is a project's or a user's, not the machine's
// ("/home", "/tmp", "C:/Users" are shared by unrelated trees).
constexpr std::size_t kCommonRootDepth = 2;

}  // namespace

std::string dbStoredLibraryPath(std::string const& library, std::string const& referring) {
  if (library.empty() || referring.empty()) return library;
  const Path lib = parse(library);
  const Path folder = folderOf(parse(referring));
  if (lib.root.empty() != folder.root.empty()) return library;
  if (!sameRoot(lib.root, folder.root)) return library;
  std::size_t common = 0;
  while (common < lib.parts.size() && common < folder.parts.size() &&
         lib.parts[common] == folder.parts[common])
    ++common;
  const bool below = common == folder.parts.size() && (!folder.root.empty() ? common > 0 : true);
  if (!below) {
    if (!folder.root.empty() && common < kCommonRootDepth) return library;
    // Climbing out of a relative folder back up needs the names of the parts climbed into;
    // a ".." among them hides one.
    for (std::size_t i = common; i < folder.parts.size(); ++i)
      if (folder.parts[i] == "..") return library;
  }
  std::string relative;
  for (std::size_t i = common; i < folder.parts.size(); ++i) relative += "../";
  relative += join(lib, common, '/');
  if (relative.empty()) return "./";
  // A bare name keeps a separator, so that no reader takes it for anything but a path.
  if (relative.find('/') == std::string::npos) relative = "./" + relative;
  return relative;
}

bool dbIsRelativeLibraryPath(std::string const& stored) {
  return !stored.empty() && parse(stored).root.empty();
}

std::string dbResolveLibraryPath(std::string const& stored, std::string const& referring) {
  if (stored.empty() || referring.empty()) return stored;
  const Path s = parse(stored);
  if (!s.root.empty()) return stored;
  // The referring file's folder is kept as its text is, with the separator it ends in: a host
  // that named the library the way it named the model ("<dir>/plant", "<dir>/resources") gets
  // the very same text back, and so the same document and the same database.
  const std::size_t rootEnd = parse(referring).root.size();
  std::size_t cut = referring.size();
  while (cut > rootEnd && !isSeparator(referring[cut - 1])) --cut;
  const char separator = cut > rootEnd ? referring[cut - 1] : '/';
  std::string folder = referring.substr(0, cut > rootEnd ? cut - 1 : rootEnd);
  for (std::string const& part : s.parts) {
    std::size_t last = folder.size();
    while (last > rootEnd && !isSeparator(folder[last - 1])) --last;
    const std::string lastPart = folder.substr(last);
    if (part == ".." && !lastPart.empty() && lastPart != ".." && lastPart != ".") {
      folder.resize(last > rootEnd ? last - 1 : rootEnd);
    } else if (part != ".." || rootEnd == 0) {
      if (!folder.empty() && folder.size() > rootEnd) folder += separator;
      folder += part;
    }
  }
  return folder.empty() ? std::string(".") : folder;
}
