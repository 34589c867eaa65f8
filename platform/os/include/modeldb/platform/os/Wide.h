// Conversion of 8-bit text (paths) to 16-bit wide text, in the manner of
// MultiByteToWideChar(CP_ACP = 0, MB_PRECOMPOSED = 1).
#ifndef PLATFORM_OS_WIDE_H
#define PLATFORM_OS_WIDE_H

#include <cstddef>
#include <string>

namespace os {

// Converts `in` into `out` (UTF-16 code units, no terminator stored). On Windows the system's
// ANSI code page decides; elsewhere `in` is taken as UTF-8, and each ill-formed part becomes one
// U+FFFD. Fails, leaving `out` empty, when the result plus its terminator would need more than
// `maxChars` units: a result is never cut short.
bool multiByteToWide(const std::string& in, std::u16string& out, std::size_t maxChars);

}  // namespace os

#endif  // PLATFORM_OS_WIDE_H
