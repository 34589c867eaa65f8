#include <api/ApiExternalBufferAccess.h>

ApiExternalBufferAccess::ApiExternalBufferAccess() = default;
ApiExternalBufferAccess::~ApiExternalBufferAccess() = default;
