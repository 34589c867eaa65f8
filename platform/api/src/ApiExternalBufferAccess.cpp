/*
 * Defines the defaulted constructor and destructor; os::FileBuf does the file work.
 */
#include <modeldb/platform/api/ApiExternalBufferAccess.h>

ApiExternalBufferAccess::ApiExternalBufferAccess() = default;
ApiExternalBufferAccess::~ApiExternalBufferAccess() = default;
