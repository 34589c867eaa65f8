// The derived I/O commands that nodes and domain headers store beside their own data. The
// positions are part of the stored form: a node uses 1 (global unique id) and 2 (relative
// string id), a domain header 1 (contains-instance-managers flag).
#include "DbDomain.h"
#include "DbIOCommands.h"
#include "DbNode.h"

void DbNode::getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& commands) {
  if (commands.length() < 3) commands.resize(3);
  commands(1).reset(new DbNodeGlobalUniqueIdIOCommand());
  commands(2).reset(new DbNodeRelStringIdIOCommand());
}

void DbDomainHeader::getDerivedCommands(RWTValVector<RTAutoPtr<IdxIOCommand>>& commands) {
  commands.resize(2);
  commands(1).reset(new DbContainsInstMgrsIOCommand());
}
