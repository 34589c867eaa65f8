// Library start-up: the platform, the registration table, the observers' lock.
#include "DbInit.h"

#include <modeldb/platform/api/ApiDocumentFactory.h>
#include <modeldb/platform/api/ApiInit.h>
#include <modeldb/platform/attr/Attr.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbDocAccess.h"
#include "DbDocument.h"
#include "DbForeign.h"
#include "DbIStream.h"
#include "DbInstanceMgr.h"
#include "DbInternalDocument.h"
#include "DbNodeFactory.h"
#include "DbObjObserver.h"
#include "DbPhysicalPrototypeAccess.h"

namespace {

// One-shot flags, independent of each other: neither call acts twice, and dbUninit does not
// re-arm dbInit. Not synchronised (the host starts the library from one thread).
bool initialisationPending = true;
bool uninitialisationPending = true;

void initialisePlatform() {
  apiInit();
  apiInitKeys();
  apiInitIds();
  apiInitDocuments();
  apiInitObjTypes();
  apiInitObservers();
  apiInitVersions();
  apiInitBuffers();
  apiInitErrors();
  attrInit();
}

// The library's concrete classes, in registration order, each under the type its class
// reports. Each row constructs a temporary allocator (in braces: in parentheses a row would
// declare a variable), which registers a clone of itself with its family's factory (documents
// with force, the others with add); the results are not used.
void registerLibraryClasses() {
  // Documents (ApiDocumentFactory, force).
  RTObjAllocator<ApiDocument, DbNullDocument>{ApiDocument::nullDocType};
  RTObjAllocator<ApiDocument, DbInternalDocument>{ApiDocument::internalDocType};
  RTObjAllocator<ApiDocument, DbInMemoryDocument>{ApiDocument::inMemoryDocType};
  RTObjAllocator<ApiDocument, DbEnhancedUnitedRepDocument>{ApiDocument::enhancedUnitedRepDocType};
  // Storage accesses (DbDocAccessRawFactory, add).
  RTObjAllocator<DbDocAccess, DbBackedUpExternalBufferAccess>{
      DbDocAccess::backedUpExternalBufferAccessType};
  RTObjAllocator<DbDocAccess, DbInMemoryBufferAccess>{DbDocAccess::inMemoryBufferAccessType};
  RTObjAllocator<DbDocAccess, DbInternalBufferAccess>{DbDocAccess::internalBufferAccessType};
  RTObjAllocator<DbDocAccess, DbSpecifiedExternalBufferAccess>{
      DbDocAccess::specifiedExternalBufferAccessType};
  RTObjAllocator<DbDocAccess, DbStringAccess>{DbDocAccess::stringAccessType};
  RTObjAllocator<DbDocAccess, DbPhysicalPrototypeAccess>{DbDocAccess::physicalPrototypeAccessType};
  RTObjAllocator<DbDocAccess, DbIStreamAccess>{DbDocAccess::iStreamAccessType};
  // Nodes (DbNodeFactory, add).
  RTObjAllocator<DbNode, DbInstanceMgr>{DbNode::instanceManager};
  RTObjAllocator<DbNode, DbForeign>{DbNode::foreignNode};
  // Aspects (DbObjAspectFactory, add).
  RTObjAllocator<DbObjAspect, DbForeignAspect>{DbObjAspect::foreignSecondaryType};
}

}  // namespace

extern "C" void dbInit() {
  if (!initialisationPending) return;
  initialisePlatform();
  registerLibraryClasses();
  DbObjObserverList::initSynchronization();
  initialisationPending = false;
}

void dbUninit() {
  if (!uninitialisationPending) return;
  DbObjObserverList::uninitSynchronization();
  uninitialisationPending = false;
}
