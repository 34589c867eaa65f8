// The guarded narrowing of a size to int: a value above 2147483647 is logged (ApiLogLogger,
// level 2, "Data lost from converting size_t to int.") and then truncated as static_cast<int>
// truncates it; smaller values pass unchanged.
#ifndef PLATFORM_TOOLS_APISIZECONVERSION_H
#define PLATFORM_TOOLS_APISIZECONVERSION_H

#include <cstddef>

class ApiSizeConversion {
 public:
  // The message logged for a value that does not fit.
  static constexpr const char* kDataLostMessage = "Data lost from converting size_t to int.";

  // Takes every size (std::size_t widens to it losslessly on every platform), so 64-bit values
  // can be tested where std::size_t has 32 bits. The result keeps the low 32 bits.
  static int toInt(unsigned long long n);
};

// The same for a std::size_t.
inline int apiSizeToInt(std::size_t n) { return ApiSizeConversion::toInt(n); }

#endif  // PLATFORM_TOOLS_APISIZECONVERSION_H
