// The iterators a node and a domain hand out over their children (slot 13).
#include "DbDomain.h"
#include "DbIterator.h"
#include "DbNode.h"

DbIterator* DbNode::createIterator(DbNodeFilter const* filter) {
  return new DbNodeIterator(filter);
}

DbIterator* DbDomain::createIterator(DbNodeFilter const* filter) {
  return new DbDomainIterator(filter, nodeContainer());
}
