// The indexed wrappers through which the library hands single values to the indexed-file
// layer, and DbNode::writeTypeAndKey, the host writers' way of storing a node's type and key.
#include <modeldb/platform/api/ApiDocument.h>
#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/cstring.h>

#include "DbIOCommands.h"
#include "DbNode.h"

// The instantiations the library itself uses; each writes and reads the stored form named
// beside it.
template class IdxSpecificObject<int>;                        // one int
template class IdxSpecificObject<unsigned int>;               // one unsigned int
template class IdxSpecificObject<RWClassicCString>;           // saveOn / restoreFrom
template class IdxSpecificObject<ApiGlobalUniqueId>;          // the identifier's operators
template class IdxSpecificObject<ApiDocument::DocType>;       // the document type's operators
template class IdxSpecificObject<DbNode::Type>;               // one int
template class IdxSpecificPair<DbNode::Type, ApiKey>;         // one int, then ApiKey::write

void DbNode::writeTypeAndKey(IdxOFile& file, DbNode const& relativeTo) const {
  DbNode::Type type = writeType();
  ApiKey relative = key_.subKey(relativeTo.key());
  IdxSpecificPair<DbNode::Type, ApiKey> pair(type, relative);
  file << pair;
}
