/*
 * Gives nodes their identifiers and passes on to a domain the requests about its
 * contains-instance-managers flag.
 */
#include "host/HostIds.h"

#include "DbDomain.h"
#include "DbNode.h"

bool hostAssignIds(std::vector<HostIdAssignment> const& assignments) {
  // The assignments below stand to the left of "&& all", so one failure is remembered but does not
  // keep the later ones from being tried.
  bool all = true;
  for (HostIdAssignment const& a : assignments) {
    if (!a.node) continue;
    // An identifier a node has already is kept, not an error: identifiers never change.
    if (!a.id.isNull() && a.node->globalUniqueId().isNull())
      all = a.node->assignGlobalUniqueId(a.id) && all;
    if (!a.relStringId.isNull() && a.node->relStringId().isNull())
      all = a.node->assignRelStringId(a.relStringId) && all;
  }
  return all;
}

bool hostRefreshContainsInstMgrs(DbDomain const& domain) {
  domain.refreshContainsInstanceMgrs();
  return true;
}

bool hostSetContainsInstMgrs(DbDomain& domain, int value) {
  return domain.restoreContainsInstanceMgrs(
      static_cast<DbDomainHeader::DoesContainInstanceManagersEnum>(value));
}
