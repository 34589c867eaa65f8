#include "modeldb/platform/tools/ApiSizeConversion.h"

#include <climits>
#include <cstdint>

#include "modeldb/platform/tools/ApiLogLogger.h"

int ApiSizeConversion::toInt(unsigned long long n) {
  if (n > static_cast<unsigned long long>(INT_MAX)) {
    ApiLogLogger("tools").log(ApiLogLogger::Warning, kDataLostMessage);
  }
  // Two's complement truncation to 32 bits, written out so it does not depend on the compiler.
  const std::uint32_t low = static_cast<std::uint32_t>(n & 0xFFFFFFFFull);
  return low <= static_cast<std::uint32_t>(INT_MAX) ? static_cast<int>(low)
                                                    : -static_cast<int>(~low) - 1;
}
