// ApiBufferId: the host's name for a buffer file of a document (a suffix of its path).
#ifndef PLATFORM_API_APIBUFFERID_H
#define PLATFORM_API_APIBUFFERID_H

#include <string>
#include <utility>

#include <modeldb/platform/rw/cstring.h>

class ApiBufferId {
 public:
  ApiBufferId() = default;
  explicit ApiBufferId(std::string id) : id_(std::move(id)) {}
  explicit ApiBufferId(const char* id) : id_(id ? id : "") {}
  explicit ApiBufferId(const RWClassicCString& id) : id_(id.std()) {}

  // The identifier as the text that is appended to a path.
  RWClassicCString toString() const { return RWClassicCString(id_); }
  const std::string& str() const { return id_; }
  bool isNull() const { return id_.empty(); }

  friend bool operator==(const ApiBufferId& a, const ApiBufferId& b) { return a.id_ == b.id_; }
  friend bool operator!=(const ApiBufferId& a, const ApiBufferId& b) { return a.id_ != b.id_; }

 private:
  std::string id_;
};

#endif  // PLATFORM_API_APIBUFFERID_H
