// The process-wide factories of the node, aspect and storage-access families: integer type
// identifier -> allocator of one concrete class (see rw/RTObjVectorFactory.h).
#ifndef MODELDB_DBNODEFACTORY_H
#define MODELDB_DBNODEFACTORY_H

#include <modeldb/platform/rw/RTObjVectorFactory.h>

#include "DbExport.h"

class DbDocAccess;
class DbNode;
class DbObjAspect;

// The single instance of each family's factory, created on first use, never destroyed. These
// are the only out-of-line members of the three factories (everything else is inline in the
// template), so they alone are exported.
template <>
DB_EXPORT RTObjVectorFactory<DbNode>& RTObjVectorFactory<DbNode>::the();
template <>
DB_EXPORT RTObjVectorFactory<DbObjAspect>& RTObjVectorFactory<DbObjAspect>::the();
template <>
DB_EXPORT RTObjVectorFactory<DbDocAccess>& RTObjVectorFactory<DbDocAccess>::the();

// Nodes by DbNode::Type.
class DB_EXPORT DbNodeFactory : public RTObjVectorFactory<DbNode> {
 public:
  // The same object as RTObjVectorFactory<DbNode>::the().
  static RTObjVectorFactory<DbNode>& the();
};

// Aspects by DbObjAspect::SecondaryType.
class DB_EXPORT DbObjAspectFactory : public RTObjVectorFactory<DbObjAspect> {
 public:
  // The same object as RTObjVectorFactory<DbObjAspect>::the().
  static RTObjVectorFactory<DbObjAspect>& the();
};

// Storage accesses by DbDocAccess::AccessType.
class DB_EXPORT DbDocAccessRawFactory : public RTObjVectorFactory<DbDocAccess> {
 public:
  // The same object as RTObjVectorFactory<DbDocAccess>::the().
  static RTObjVectorFactory<DbDocAccess>& the();
};

#endif  // MODELDB_DBNODEFACTORY_H
