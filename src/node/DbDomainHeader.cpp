#include "DbDomain.h"

#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>

DbDomainHeader::DbDomainHeader()
    : keyGenerator_(),
      nodeContainer_(),
      removedNodeContainer_(),
      bufferObject_(),
      doesContainInstMgrs_(notDetermined) {
  registerObject(0, bufferObject_);
}

DbDomainHeader& DbDomainHeader::operator=(DbDomainHeader const& other) {
  if (this != &other) IdxObject::copy(other);
  return *this;
}

DbDomainHeader::~DbDomainHeader() {
  // The owning domain's maps (and the database's) may already be gone: the nodes do not visit
  // them here. Nothing else holds the nodes, so no map keeps a pointer that outlives them.
  nodeContainer_.clearAndDestroy();
  removedNodeContainer_.clearAndDestroy();
}

IdxOFile& DbDomainHeader::writeIdx(IdxOFile& file) const { return file << keyGenerator_; }

IdxIFile& DbDomainHeader::readIdx(IdxIFile& file) { return file >> keyGenerator_; }

void DbDomainHeader::leaveIdentityMaps() {
  for (DbNodeContainer* c : {&nodeContainer_, &removedNodeContainer_}) {
    DbNodeContainerIterator it(*c);
    while (it()) it.currentNode()->leaveIdentityMaps();
  }
}

void DbDomainHeader::clear() {
  leaveIdentityMaps();
  nodeContainer_.clearAndDestroy();
  removedNodeContainer_.clearAndDestroy();
  keyGenerator_.setMaxKey(ApiProtoKey(0));
  bufferObject_.buffer().clear();
}

bool DbDomainHeader::copySpecificData(IdxObject const& other) {
  DbDomainHeader const* o = dynamic_cast<DbDomainHeader const*>(&other);
  if (!o) return false;
  // Read from `other` before any node here is destroyed: `other` may belong to one of them.
  const unsigned int otherLive = o->nodeContainer_.numberOfNodes();
  keyGenerator_ = o->keyGenerator_;
  leaveIdentityMaps();
  nodeContainer_.clearAndDestroy();
  nodeContainer_.adjustSize(otherLive);
  removedNodeContainer_.clearAndDestroy();
  return true;
}

std::basic_streambuf<char>* DbDomainHeader::getIStreamBuf() {
  return bufferObject_.buffer().resetAsInputStreamBuf();
}

std::basic_streambuf<char>* DbDomainHeader::getOStreamBuf() {
  return bufferObject_.buffer().resetAsOutputStreamBuf();
}

void DbDomainHeader::refreshDoesContainInstMgrs() {
  // The container counts its instance managers: no walk over the live nodes.
  doesContainInstMgrs_ = nodeContainer_.numberOfInstanceMgrs() > 0 ? containsInstanceManagers
                                                                     : containsNoInstanceManagers;
}
