// An object's API type: the parts of its aspects, then of its attributes level by level.
#include <modeldb/platform/attr/Attr.h>

#include <modeldb/platform/api/ApiObjType.h>

#include "DbDomain.h"
#include "DbObj.h"

void DbObj::getApiType(ApiObjType& out) const {
  DbAspectGetApiType collector;
  aspects_.apply(collector);
  collector.getApiType(out);

  // From the innermost enclosing domain (the object itself when it is one) out to the
  // database, which is its own domain. An object not placed in a domain has no attribute
  // levels.
  const DbDomain* d = isDomain() ? dynamic_cast<const DbDomain*>(this) : nullptr;
  if (!d) d = domain();
  while (d) {
    if (const AttrMgr* attrs = getLevelAttrMgr(*d)) {
      AttrIterator next(*attrs);
      while (AttrObj* a = next()) a->addToApiType(out);
    }
    const DbDomain* outer = d->domain();
    if (outer == d) break;
    d = outer;
  }
}
