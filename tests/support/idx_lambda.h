// Indexed objects and files made on the spot from functions: hand-made records, damaged and
// unusual files. Header-only and standing on the indexed-file library alone, so that the
// platform tests use it as well as the library's.
#ifndef MODELDB_TESTS_SUPPORT_IDX_LAMBDA_H
#define MODELDB_TESTS_SUPPORT_IDX_LAMBDA_H

#include <functional>
#include <string>
#include <utility>

#include <modeldb/platform/idx/IdxBuf.h>
#include <modeldb/platform/idx/IdxFile.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxObject.h>
#include <modeldb/platform/rw/vstream.h>

// An object whose own data is whatever a function writes: through the file (sub-objects and
// derived commands included) or as values on the stream; none writes nothing. Nothing is read
// back into it.
class TestIdxObject : public IdxObject {
 public:
  TestIdxObject() = default;
  explicit TestIdxObject(std::function<void(IdxOFile&)> writeIdx)
      : writeIdx_(std::move(writeIdx)) {}
  explicit TestIdxObject(std::function<void(RWvostream&)> write) : write_(std::move(write)) {}

  RWvostream& write(RWvostream& os) const override {
    if (write_) write_(os);
    return os;
  }
  IdxOFile& writeIdx(IdxOFile& file) const override {
    if (writeIdx_) {
      writeIdx_(file);
      return file;
    }
    return IdxObject::writeIdx(file);
  }

 private:
  std::function<void(IdxOFile&)> writeIdx_;
  std::function<void(RWvostream&)> write_;
};

// Writes one indexed file into `out` (replacing what it held) with `body`, and closes it.
// Whether the file was written completely; the reason in *error when not.
inline bool testWriteIdxFile(IdxBuf& out, std::function<void(IdxOFile&)> const& body,
                             std::string* error = nullptr) {
  out.resetAsOutputStreamBuf();
  IdxOFile file(&out, IdxFile::portableBinary, "test");
  body(file);
  const bool ok = file.close();
  if (error) *error = ok ? std::string() : file.errorMessage();
  return ok;
}
// The same as bytes: those of the complete file, or empty.
inline std::string testWriteIdxFile(std::function<void(IdxOFile&)> const& body,
                                    std::string* error = nullptr) {
  IdxBuf out(64);
  return testWriteIdxFile(out, body, error) ? out.str() : std::string();
}

// Reads the indexed file in `in` from its start with `body`, which runs only when the file
// opens. Whether the file is still good afterwards; its error message in *error.
inline bool testReadIdxFile(IdxBuf& in, std::function<void(IdxIFile&)> const& body,
                            std::string* error = nullptr) {
  in.resetAsInputStreamBuf();
  IdxIFile file(&in, "test");
  if (file.good()) body(file);
  if (error) *error = file.errorMessage();
  return file.good();
}
inline bool testReadIdxFile(std::string const& bytes,
                            std::function<void(IdxIFile&)> const& body,
                            std::string* error = nullptr) {
  IdxBuf in;
  in.assign(bytes);
  return testReadIdxFile(in, body, error);
}

#endif  // MODELDB_TESTS_SUPPORT_IDX_LAMBDA_H
