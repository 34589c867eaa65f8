// Where the library's reports in words go. The library and the platform pieces it stands on
// report a few failures on one process-wide error stream besides their bool and null results:
//
//   IDX_FILE_CORRUPT, IDX_READ_MISMATCH,     an indexed file read that failed: the file's name
//   IDX_FILE_UNREADABLE                      and the byte offset are in the message
//   IDX_WRITE_FAILED                         an indexed file that could not be written
//   DB_UNKNOWN_DOCUMENT_TYPE                 an instance's record names a document type no class
//                                            is registered for (the instance gets no library)
//   DATABASE_FILE_DOES_NOT_EXIST,            a file of a prototype folder that is missing, or a
//   DATABASE_FILE_NAME_REFUSED,              name or path there that is refused (the message
//   DATABASE_PROTOTYPE_PATH_REFUSED          names the file)
//   DB_CLASS_NOT_REGISTERED                  a node, aspect or access class whose registration
//                                            was refused (its identifier is held by another)
//   DB_OBSERVER_NOT_DUPLICATED               an observer whose class does not override
//                                            duplicate(), refused by the object it was given to
//
// Without a sink of the host's, each report is one line on standard error. A report carries its
// code, its position (the function, and the source file as a path from the project's root such
// as "src/PDM/DbPhysicalPrototypeAccess.cpp", never the folder the library was built in, and
// the line), the severity (3, error) and the message. The persistence component (DbIo.h) puts
// its own failures in its result instead; the file's failure below it is reported here too.
#ifndef MODELDB_DBERRORS_H
#define MODELDB_DBERRORS_H

#include <functional>

#include <modeldb/platform/tools/ApiErr.h>

#include "DbExport.h"

using DbErrorReport = ApiErrReport;
using DbErrorSink = std::function<void(DbErrorReport const& report)>;

// Sends every later report to `sink` (an empty sink restores standard error) and returns the
// sink installed before. Calls of the sink are serialised across threads; a sink may itself
// report.
DB_EXPORT DbErrorSink dbSetErrorSink(DbErrorSink sink);

#endif  // MODELDB_DBERRORS_H
