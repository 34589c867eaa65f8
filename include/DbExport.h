// Export control for the model library's public interface.
//
// On ELF the library is built with hidden visibility; only what carries DB_EXPORT is visible.
// On Windows DB_EXPORT is dllexport while the library itself is built and dllimport for its
// users. Class templates that the library instantiates for its users are exported through
// their explicit instantiations.
#ifndef MODELDB_DBEXPORT_H
#define MODELDB_DBEXPORT_H

#if defined(_WIN32)
#  if defined(MODELDB_BUILDING)
#    define DB_EXPORT __declspec(dllexport)
#  else
#    define DB_EXPORT __declspec(dllimport)
#  endif
#else
#  define DB_EXPORT __attribute__((visibility("default")))
#endif

#endif  // MODELDB_DBEXPORT_H
