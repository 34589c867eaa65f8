// Library start-up: the platform, the registration table, the observers' lock.
#include "DbInit.h"

#include <api/ApiDocumentFactory.h>
#include <api/ApiInit.h>
#include <attr/Attr.h>
#include <rw/RTObjVectorFactory.h>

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

// The library's concrete classes, in registration order. Each row constructs a temporary
// allocator, which registers a clone of itself with its family's factory (documents with
// force, the others with add); the results are not used. A row whose class is not part of the
// library yet is kept as a marked place, to be filled in this order.
void registerLibraryClasses() {
  // Documents (ApiDocumentFactory, force).
  RTObjAllocator<ApiDocument, DbNullDocument>(4);                                        //  1
  RTObjAllocator<ApiDocument, DbInternalDocument>(3);                                    //  2
  RTObjAllocator<ApiDocument, DbInMemoryDocument>(6);                                    //  3
  RTObjAllocator<ApiDocument, DbEnhancedUnitedRepDocument>(13);                          //  4
  // Storage accesses (DbDocAccessRawFactory, add).
  RTObjAllocator<DbDocAccess, DbBackedUpExternalBufferAccess>(5);                        //  5
  RTObjAllocator<DbDocAccess, DbInMemoryBufferAccess>(8);                                //  6
  RTObjAllocator<DbDocAccess, DbInternalBufferAccess>(4);                                //  7
  RTObjAllocator<DbDocAccess, DbSpecifiedExternalBufferAccess>(10);                      //  8
  RTObjAllocator<DbDocAccess, DbStringAccess>(1);                                        //  9
  RTObjAllocator<DbDocAccess, DbPhysicalPrototypeAccess>(11);                            // 10
  RTObjAllocator<DbDocAccess, DbIStreamAccess>(12);                                      // 11
  // Nodes (DbNodeFactory, add).
  RTObjAllocator<DbNode, DbInstanceMgr>(2);                                              // 12
  RTObjAllocator<DbNode, DbForeign>(3);                                                  // 13
  // Aspects (DbObjAspectFactory, add).
  RTObjAllocator<DbObjAspect, DbForeignAspect>(7);                                       // 14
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
