// Test-only access to the private parts of foreign-node data and foreign aspects.
#ifndef MODELDB_TESTS_SUPPORT_FOREIGN_PEER_H
#define MODELDB_TESTS_SUPPORT_FOREIGN_PEER_H

#include <cstddef>

#include "DbForeign.h"

struct DbForeignTestPeer {
  static void setHeader(DbForeignNodeData& d, DbNodeHeader const& h) { d.setHeader(h); }
  static std::size_t readContextCount(DbForeignAspect const& a) {
    return a.readContextDomains_.entries();
  }
  static std::size_t readContextCapacity(DbForeignAspect const& a) {
    return a.readContextDomains_.capacity();
  }
};

#endif  // MODELDB_TESTS_SUPPORT_FOREIGN_PEER_H
