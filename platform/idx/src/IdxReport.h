// Internal: the one place where the indexed-file library reports on the error stream.
#ifndef PLATFORM_IDX_SRC_IDXREPORT_H
#define PLATFORM_IDX_SRC_IDXREPORT_H

#include <string>

namespace idx {
namespace detail {

// One report: code, position (source file, function, line), severity 3, message.
void Report(const char* code, const char* file, const char* function, int line,
            const std::string& message);

}  // namespace detail
}  // namespace idx

#endif  // PLATFORM_IDX_SRC_IDXREPORT_H
