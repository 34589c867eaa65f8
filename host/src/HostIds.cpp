#include "host/HostIds.h"

#include <memory>

#include <idx/IdxBuf.h>
#include <idx/IdxIFile.h>
#include <idx/IdxOFile.h>
#include <idx/IdxSpecific.h>

#include "DbDomain.h"
#include "DbIOCommands.h"

bool hostAssignIds(std::vector<HostIdAssignment> const& assignments) {
  // Every identifier goes into one in-memory file, in order, and is read back by the same
  // command that reads it from a saved model.
  IdxBuf buf(64);
  std::vector<bool> takesId(assignments.size()), takesRel(assignments.size());
  {
    IdxOFile out(&buf, IdxFile::portableBinary, "identifiers");
    for (std::size_t i = 0; i < assignments.size(); ++i) {
      HostIdAssignment const& a = assignments[i];
      if (!a.node) continue;
      takesId[i] = !a.id.isNull() && a.node->globalUniqueId().isNull();
      takesRel[i] = !a.relStringId.isNull() && a.node->relStringId().isNull();
      if (takesId[i]) {
        ApiGlobalUniqueId id = a.id;
        out << IdxSpecificObject<ApiGlobalUniqueId>(id);
      }
      if (takesRel[i]) {
        RWClassicCString rel = a.relStringId;
        out << IdxSpecificObject<RWClassicCString>(rel);
      }
    }
    if (!out.close()) return false;
  }
  buf.resetAsInputStreamBuf();
  IdxIFile in(&buf, "identifiers");
  if (!in.good()) return false;
  DbNodeGlobalUniqueIdIOCommand idCommand;
  DbNodeRelStringIdIOCommand relCommand;
  for (std::size_t i = 0; i < assignments.size(); ++i) {
    if (takesId[i] && !idCommand.readData(*assignments[i].node, 1, in)) return false;
    if (takesRel[i] && !relCommand.readData(*assignments[i].node, 2, in)) return false;
  }
  return in.good();
}

bool hostRefreshContainsInstMgrs(DbDomain const& domain) {
  domain.refreshContainsInstanceMgrs();
  return true;
}

bool hostSetContainsInstMgrs(DbDomain& domain, int value) {
  return domain.restoreContainsInstanceMgrs(
      static_cast<DbDomainHeader::DoesContainInstanceManagersEnum>(value));
}
