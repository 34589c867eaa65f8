#include "host/HostInit.h"

#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbInit.h"
#include "DbNodeFactory.h"
#include "host/HostAspects.h"
#include "host/HostDocuments.h"
#include "host/HostNodes.h"

void hostInit() {
  static bool done = false;
  if (done) return;
  done = true;
  dbInit();
  // Each allocator registers a clone of itself on construction (documents replace what is
  // there; nodes and aspects take free identifiers only).
  RTObjAllocator<DbNode, HostFrame> frames(kHostFrameType);
  RTObjAllocator<DbNode, HostItem> items(kHostItemType);
  RTObjAllocator<DbObjAspect, HostTimingAspect> timing(kHostTimingAspect);
  RTObjAllocator<DbObjAspect, HostCapabilityAspect> capability(kHostCapabilityAspect);
  RTObjAllocator<DbObjAspect, HostPlacementAspect> placement(kHostPlacementAspect);
  RTObjAllocator<ApiDocument, HostModelDocument> models(kHostModelDocType);
  RTObjAllocator<ApiDocument, HostLibraryDocument> libraries(kHostLibraryDocType);
}
