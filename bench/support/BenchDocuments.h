// Documents for the benchmark programs: one told apart by a number (enough for the manager to
// key databases by document) and a path document that storage accesses resolve to files.
#ifndef MODELDB_BENCH_SUPPORT_BENCHDOCUMENTS_H
#define MODELDB_BENCH_SUPPORT_BENCHDOCUMENTS_H

#include <string>
#include <utility>

#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbDocument.h"

namespace bench {

// Equal when the numbers are; a path document by type, without a path.
class BenchDocument : public ApiDocument {
 public:
  explicit BenchDocument(int n = 0) : n_(n) {}
  unsigned int hash() const override { return static_cast<unsigned int>(n_) * 2654435761u; }
  DocType type() const override { return pathDocType; }

 protected:
  bool isEqual(ApiDocument const& other) const override {
    return n_ == static_cast<BenchDocument const&>(other).n_;
  }
  void copyDoc(ApiDocument const& other) override {
    n_ = static_cast<BenchDocument const&>(other).n_;
  }

 private:
  int n_;
};

// A file document (type pathDocType) at `path`, which names no folder: its accesses read and
// write "<path>.<file type>" files.
class BenchPathDocument : public DbPathDocument {
 public:
  BenchPathDocument() = default;
  explicit BenchPathDocument(std::string path) : path_(std::move(path)) {}

  DocType type() const override { return pathDocType; }
  void getPath(RWClassicCString& out) const override { out = path_; }
  void getFullPath(RWClassicCString& out) const override { out = path_; }
  bool isFolder() const override { return false; }

 protected:
  bool isEqual(ApiDocument const& other) const override {
    return path_ == static_cast<BenchPathDocument const&>(other).path_;
  }
  void copyDoc(ApiDocument const& other) override {
    path_ = static_cast<BenchPathDocument const&>(other).path_;
  }

 private:
  std::string path_;
};

}  // namespace bench

#endif  // MODELDB_BENCH_SUPPORT_BENCHDOCUMENTS_H
