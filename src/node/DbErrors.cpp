/*
 * Passes an error sink on to ApiErrStream and returns setSink's result.
 */
#include "DbErrors.h"

DbErrorSink dbSetErrorSink(DbErrorSink sink) { return ApiErrStream::setSink(std::move(sink)); }
