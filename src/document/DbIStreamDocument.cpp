// A stream document's stream, asked of the host's JT stream resolver.
#include <cstdint>
#include <memory>
#include <string>

#include <modeldb/platform/os/IStream.h>
#include <modeldb/platform/os/Wide.h>
#include <modeldb/platform/session/ApiPmSessionManager.h>
#include <modeldb/platform/tools/ApiPerfLog.h>

#include "DbDocument.h"
#include "DbIStream.h"

namespace {

// The resolver's path buffer, terminator included.
constexpr std::size_t kMaxWidePath = 260;

}  // namespace

ATL::CComPtr<IStream> DbIStreamDocument::computeIStream() {
  if (!shouldHaveIStream() && !mightHaveIStream()) return ATL::CComPtr<IStream>();
  const std::int32_t session = ApiPmSessionManager::the().sessionValue_;
  ATL::CComPtr<ILuJTStreamResolver> resolver = DbJtStreamMgr::the().getJtStreamResolver();
  if (!resolver) return ATL::CComPtr<IStream>();

  RWClassicCString fullPath;
  getFullPath(fullPath);
  // A path that does not fit the buffer whole, or that an embedded NUL would cut short, would
  // name another file: the request is not made at all.
  if (fullPath.std().find('\0') != std::string::npos) return ATL::CComPtr<IStream>();
  std::u16string wide;
  if (!os::multiByteToWide(fullPath.std(), wide, kMaxWidePath)) return ATL::CComPtr<IStream>();

  IStream* raw = nullptr;
  HRESULT result;
  {
    std::unique_ptr<ApiPerfLogCall> perfCall;
    if (ApiPerfLogMgr::the().isEnabled()) perfCall.reset(new ApiPerfLogCall("GetStream"));
    result = resolver->requestStream(reinterpret_cast<DbWideChar const*>(wide.c_str()), session,
                                     &raw);
  }
  ATL::CComPtr<IStream> stream;
  if (FAILED(result)) {
    if (raw) raw->Release();
    return stream;
  }
  stream.Attach(raw);
  return stream;
}
