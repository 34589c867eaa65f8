// Pieces shared by the benchmark programs.
#ifndef MODELDB_BENCH_SUPPORT_H
#define MODELDB_BENCH_SUPPORT_H

#include <api/ApiDocument.h>

namespace bench {

// A document told apart by one number: enough for the manager to key databases by document.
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

}  // namespace bench

#endif  // MODELDB_BENCH_SUPPORT_H
