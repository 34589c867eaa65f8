// Library start-up and shut-down. The host calls dbInit once before using the library and
// dbUninit once at unload; later calls of either do nothing.
#ifndef MODELDB_DBINIT_H
#define MODELDB_DBINIT_H

#include "DbExport.h"

// Initialises the platform libraries, registers the library's concrete classes in their
// factories and creates the object observers' process-wide lock. Acts on its first call only.
// Not synchronised: call it from one thread before anything else.
extern "C" DB_EXPORT void dbInit();

// Deletes the object observers' lock. Acts on its first call only; factory registrations stay.
DB_EXPORT void dbUninit();

#endif  // MODELDB_DBINIT_H
