// ApiExternalBufferAccess: the core API's file buffer (a std::basic_filebuf<char>), which a host
// hands to the model library to be opened on one of a document's buffer files. Its bytes move
// through the platform's file seam, so its failures can be injected like any other file's.
#ifndef PLATFORM_API_APIEXTERNALBUFFERACCESS_H
#define PLATFORM_API_APIEXTERNALBUFFERACCESS_H

#include <modeldb/platform/os/FileBuf.h>

class ApiExternalBufferAccess : public os::FileBuf {
 public:
  ApiExternalBufferAccess();
  ApiExternalBufferAccess(const ApiExternalBufferAccess&) = delete;
  ApiExternalBufferAccess& operator=(const ApiExternalBufferAccess&) = delete;
  // Closes the file if it is open, ignoring failures.
  ~ApiExternalBufferAccess() override;
};

#endif  // PLATFORM_API_APIEXTERNALBUFFERACCESS_H
