// ApiObjType: an object's API type, the set of type codes that its aspects and attributes
// contribute. ApiObjTypeFilter: the host's test on such a type.
#ifndef PLATFORM_API_APIOBJTYPE_H
#define PLATFORM_API_APIOBJTYPE_H

#include <iosfwd>
#include <vector>

class ApiObjType {
 public:
  ApiObjType() = default;

  // Adds code; adding a code already present changes nothing.
  void add(int code);
  // Adds every code of other.
  void add(const ApiObjType& other);
  bool contains(int code) const;
  bool empty() const { return codes_.empty(); }
  void clear() { codes_.clear(); }
  // The codes in ascending order.
  const std::vector<int>& codes() const { return codes_; }

  // Same set of codes (the order of adding does not matter).
  friend bool operator==(const ApiObjType& a, const ApiObjType& b) { return a.codes_ == b.codes_; }
  friend bool operator!=(const ApiObjType& a, const ApiObjType& b) { return a.codes_ != b.codes_; }

 private:
  std::vector<int> codes_;  // sorted, without duplicates
};

std::ostream& operator<<(std::ostream& os, const ApiObjType& t);

// Slot order: 0 apply, 1 destructor.
class ApiObjTypeFilter {
 public:
  // Whether an object of API type `type` passes.
  virtual bool apply(const ApiObjType& type) const = 0;
  virtual ~ApiObjTypeFilter();
};

// Passes the types that contain one code.
class ApiObjTypeCodeFilter : public ApiObjTypeFilter {
 public:
  explicit ApiObjTypeCodeFilter(int code) : code_(code) {}
  bool apply(const ApiObjType& type) const override { return type.contains(code_); }
  ~ApiObjTypeCodeFilter() override;
  int code() const { return code_; }
  void setCode(int code) { code_ = code; }

 private:
  int code_;
};

#endif  // PLATFORM_API_APIOBJTYPE_H
