// Internal to the library: the readable name of a class, for reports that name a host's class.
#ifndef MODELDB_SRC_NODE_DBCLASSNAME_H
#define MODELDB_SRC_NODE_DBCLASSNAME_H

#include <string>
#include <typeinfo>

// The class's name as written in the source ("HostFrame", "ns::Part"), or the compiler's own
// name for it when it cannot be read back.
std::string dbClassName(std::type_info const& type);
// The same from the compiler's name of a class (std::type_info::name()).
std::string dbClassName(const char* compilerName);

#endif  // MODELDB_SRC_NODE_DBCLASSNAME_H
