/*
 * Sends one error to the platform's error stream, putting code, position and severity before the
 * text and closing with endErr.
 */
#include "IdxReport.h"

#include <modeldb/platform/tools/ApiErr.h>

namespace idx {
namespace detail {

void Report(const char* code, const char* file, const char* function, int line,
            const std::string& message) {
  apiErr << ApiErrCode(code) << ApiErrPosition(file, function, line)
         << ApiErrMessage::Severity(3) << message << endErr;
}

}  // namespace detail
}  // namespace idx
