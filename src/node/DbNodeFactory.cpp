// The single instances of the library's three factories. They are created on first use and
// never destroyed, so that allocators stay reachable from static destructors of other modules.
#include "DbNodeFactory.h"

template <>
RTObjVectorFactory<DbNode>& RTObjVectorFactory<DbNode>::the() {
  static RTObjVectorFactory<DbNode>* instance = new RTObjVectorFactory<DbNode>();
  return *instance;
}

template <>
RTObjVectorFactory<DbObjAspect>& RTObjVectorFactory<DbObjAspect>::the() {
  static RTObjVectorFactory<DbObjAspect>* instance = new RTObjVectorFactory<DbObjAspect>();
  return *instance;
}

template <>
RTObjVectorFactory<DbDocAccess>& RTObjVectorFactory<DbDocAccess>::the() {
  static RTObjVectorFactory<DbDocAccess>* instance = new RTObjVectorFactory<DbDocAccess>();
  return *instance;
}

RTObjVectorFactory<DbNode>& DbNodeFactory::the() { return RTObjVectorFactory<DbNode>::the(); }

RTObjVectorFactory<DbObjAspect>& DbObjAspectFactory::the() {
  return RTObjVectorFactory<DbObjAspect>::the();
}

RTObjVectorFactory<DbDocAccess>& DbDocAccessRawFactory::the() {
  return RTObjVectorFactory<DbDocAccess>::the();
}
