// modeldb.h: the whole exported interface of the model library in one include.
#ifndef MODELDB_MODELDB_H
#define MODELDB_MODELDB_H

#include "DbAction.h"
#include "DbDatabase.h"
#include "DbDatabaseDocumentModeler.h"
#include "DbDatabaseMgr.h"
#include "DbDatabaseVersion.h"
#include "DbDisplayNamesMap.h"
#include "DbDomain.h"
#include "DbExport.h"
#include "DbIOCommands.h"
#include "DbIdentityMaps.h"
#include "DbIdxBufObj.h"
#include "DbInit.h"
#include "DbInstanceMgr.h"
#include "DbIterator.h"
#include "DbNode.h"
#include "DbNodeFactory.h"
#include "DbNodeFilter.h"
#include "DbObj.h"
#include "DbObjAspect.h"
#include "DbObjObserver.h"

#endif  // MODELDB_MODELDB_H
