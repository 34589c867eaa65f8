// Shared by the access, stream and prototype tests (header-only, so that tests/PDM can use it
// too): a host-like stream document whose flags a test sets, and small file helpers over
// platform/os. The path document is support/path_document.h.
#ifndef MODELDB_TESTS_DOCUMENT_ACCESS_SUPPORT_H
#define MODELDB_TESTS_DOCUMENT_ACCESS_SUPPORT_H

#include <istream>
#include <iterator>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>

#include <modeldb/platform/api/ApiDocumentRef.h>
#include <modeldb/platform/os/File.h>
#include <modeldb/platform/os/Fs.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbDocument.h"
#include "../support/path_document.h"

namespace acctest {

// A host stream document (type 10 unless set): flags and full path as the test sets them.
// Counts how often the library asked for each flag.
class StreamDocument : public DbIStreamDocument {
 public:
  StreamDocument(bool should, bool might, std::string fullPath = "C:/models/part.jt")
      : should_(should), might_(might), fullPath_(std::move(fullPath)) {}

  DocType type() const override { return ApiDocument::streamDocType; }
  void getPath(RWClassicCString& out) const override { out = fullPath_; }
  void getFullPath(RWClassicCString& out) const override { out = fullPath_; }
  bool isFolder() const override { return false; }
  bool shouldHaveIStream() const override { return should_; }
  bool mightHaveIStream() const override { return might_; }

 protected:
  bool isEqual(ApiDocument const& other) const override {
    return fullPath_ == static_cast<StreamDocument const&>(other).fullPath_;
  }
  void copyDoc(ApiDocument const& other) override {
    auto const& o = static_cast<StreamDocument const&>(other);
    should_ = o.should_;
    might_ = o.might_;
    fullPath_ = o.fullPath_;
  }

 private:
  bool should_;
  bool might_;
  std::string fullPath_;
};

// The whole content of the file at `path`, or "<missing>".
inline std::string readAll(std::string const& path) {
  std::string bytes;
  return os::readFile(path, bytes) ? bytes : std::string("<missing>");
}

// Creates (or replaces) the file at `path` with `bytes`. Whether it worked.
inline bool writeAll(std::string const& path, std::string const& bytes) {
  std::unique_ptr<os::File> f = os::File::open(path, os::File::kWriteTruncate);
  return f && f->write(bytes.data(), bytes.size()) && f->close();
}

inline bool exists(std::string const& path) { return os::access(path, 0) == 0; }

// Writes `bytes` through `sb` and flushes. Whether every byte went out.
inline bool put(std::basic_streambuf<char>* sb, std::string const& bytes) {
  if (!sb) return false;
  std::ostream out(sb);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  return bool(out);
}

// Everything `sb` gives from where it stands; "<null>" for no buffer.
inline std::string take(std::basic_streambuf<char>* sb) {
  if (!sb) return "<null>";
  std::istream in(sb);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `path` with every '/' turned into '\', as the format stores paths.
inline std::string backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace acctest

#endif  // MODELDB_TESTS_DOCUMENT_ACCESS_SUPPORT_H
