// The DLL's entry point, and the pieces of the exported interface that only a Windows DLL needs.
// Loading the library does nothing but switch off the thread attach and detach notifications,
// which it has no use for: start-up is dbInit's, called by the host.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "DbDatabaseVersion.h"
#include "DbDisplayNamesMap.h"
#include "DbDomain.h"
#include "DbForeign.h"
#include "DbIdentityMaps.h"
#include "DbIdxBufList.h"
#include "DbNodeFilter.h"
#include "DbObjAspect.h"

// C linkage: the C runtime's DLL start-up calls DllMain by its plain name.
extern "C" BOOL WINAPI DllMain(HINSTANCE hinst, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(hinst);
  return TRUE;
}

// A user of the DLL reaches an exported class's static constants through the import table as
// soon as it takes their address (binds one to a const reference, as a test assertion does).
// The compiler only emits, and so exports, such an inline constant in a translation unit that
// defines it: these definitions put every one of them in the export table.
constexpr std::size_t DbDatabaseVersion::maxVersionNumber_;
constexpr std::size_t DbDisplayNamesToNodeListsMap::initialBuckets_;
constexpr std::size_t DbDisplayNamesToNodeListsMap::initialSetBuckets_;
constexpr unsigned int DbNodeContainer::kInitialBuckets;
constexpr unsigned int DbNodeContainerIterator::kBeforeFirst;
constexpr int DbForeignNodeData::maxBuffers;
constexpr DbNode::Type DbForeign::unknownType;
constexpr DbObjAspect::Type DbForeignAspect::unknownType;
constexpr DbObjAspect::SecondaryType DbForeignAspect::unknownSecondaryType;
constexpr std::size_t DbNodeRelStringIdToNodeMap::initialBuckets_;
constexpr std::size_t DbIdxBufList::kBuckets;
constexpr unsigned int DbTypeFilter::kNumNodeTypes;
constexpr unsigned int DbAspectContainer::hierarchySize;
constexpr unsigned int DbAspectContainer::initialLength;

#endif  // _WIN32
