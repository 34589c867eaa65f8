#include "DbIOCommands.h"

#include <atomic>
#include <typeinfo>

#include <modeldb/platform/api/ApiGlobalUniqueId.h>
#include <modeldb/platform/idx/IdxIFile.h>
#include <modeldb/platform/idx/IdxOFile.h>
#include <modeldb/platform/idx/IdxSpecific.h>
#include <modeldb/platform/rw/cstring.h>
#include <modeldb/platform/rw/vstream.h>

#include "DbDatabase.h"
#include "DbDomain.h"
#include "DbNode.h"

namespace {

// The node an object handed to a node's command is, or null. Commands serve node after node of
// a few classes, and whether objects of a class are nodes never changes: the class of the last
// node is kept, so that most calls compare the object's class instead of searching the class
// tree. Only objects that begin their complete object are answered from it, which every object
// of a class with a single chain of bases does: in a class with two IdxObject bases only one
// of them is a node's.
std::atomic<std::type_info const*> lastNodeClass{nullptr};

template <class Node, class Object>
Node* asNode(Object& object) {
  const bool atTop = dynamic_cast<void const*>(&object) == static_cast<void const*>(&object);
  std::type_info const& type = typeid(object);
  if (atTop && lastNodeClass.load(std::memory_order_relaxed) == &type)
    return static_cast<Node*>(&object);
  Node* node = dynamic_cast<Node*>(&object);
  if (node && atTop && static_cast<void const*>(node) == static_cast<void const*>(&object))
    lastNodeClass.store(&type, std::memory_order_relaxed);
  return node;
}

DbNode const* asNode(IdxObject const& object) { return asNode<DbNode const>(object); }
DbNode* asNode(IdxObject& object) { return asNode<DbNode>(object); }

}  // namespace

RWvostream& operator<<(RWvostream& os, DbNode::Type t) {
  return os << static_cast<int>(t);
}

RWvistream& operator>>(RWvistream& is, DbNode::Type& t) {
  int raw = 0;
  is >> raw;
  t = static_cast<DbNode::Type>(raw);
  return is;
}

// ---- DbNodeGlobalUniqueIdIOCommand ----

DbNodeGlobalUniqueIdIOCommand::DbNodeGlobalUniqueIdIOCommand() = default;
DbNodeGlobalUniqueIdIOCommand::DbNodeGlobalUniqueIdIOCommand(
    DbNodeGlobalUniqueIdIOCommand const&) = default;
DbNodeGlobalUniqueIdIOCommand& DbNodeGlobalUniqueIdIOCommand::operator=(
    DbNodeGlobalUniqueIdIOCommand const&) = default;
DbNodeGlobalUniqueIdIOCommand::~DbNodeGlobalUniqueIdIOCommand() = default;

bool DbNodeGlobalUniqueIdIOCommand::willWrite(IdxObject const& object,
                                              IdxObjWriter& writer) const {
  DbNode const* node = asNode(object);
  if (!node) return false;
  // An identifier belongs in the file of the node's own database only: a node written into
  // another database's file (an instance's content, say) must not carry it there.
  IdxObject const* written = writer.contextObject();
  IdxObject const* own = node->database();
  if (written != own) return false;
  return !node->globalUniqueId_.isNull();
}

bool DbNodeGlobalUniqueIdIOCommand::readData(IdxObject& object, unsigned, IdxIFile& file) {
  DbNode* node = asNode(object);
  if (!node) return false;
  // The field is overwritten below; a map entry under the old identifier would outlive it and
  // keep pointing at this node after the node is gone.
  node->removeSelfGlobalUniqueIdFromMap();
  IdxSpecificObject<ApiGlobalUniqueId> value(node->globalUniqueId_);
  file >> value;
  // A failed read leaves the identifier null, which the maps ignore.
  node->insertSelfGlobalUniqueIdToMap();
  return file.good();
}

bool DbNodeGlobalUniqueIdIOCommand::writeData(IdxObject const& object, unsigned,
                                              IdxOFile& file) {
  DbNode const* node = asNode(object);
  if (!node) return false;
  IdxSpecificObject<ApiGlobalUniqueId const> value(node->globalUniqueId_);
  file << value;
  return file.good();
}

// ---- DbNodeRelStringIdIOCommand ----

DbNodeRelStringIdIOCommand::DbNodeRelStringIdIOCommand() = default;
DbNodeRelStringIdIOCommand::DbNodeRelStringIdIOCommand(DbNodeRelStringIdIOCommand const&) =
    default;
DbNodeRelStringIdIOCommand& DbNodeRelStringIdIOCommand::operator=(
    DbNodeRelStringIdIOCommand const&) = default;
DbNodeRelStringIdIOCommand::~DbNodeRelStringIdIOCommand() = default;

bool DbNodeRelStringIdIOCommand::willWrite(IdxObject const& object, IdxObjWriter&) const {
  DbNode const* node = asNode(object);
  return node && !node->relStringId().isNull();
}

bool DbNodeRelStringIdIOCommand::readData(IdxObject& object, unsigned, IdxIFile& file) {
  DbNode* node = asNode(object);
  if (!node) return false;
  node->removeSelfRelStringIdFromMap();
  RWClassicCString id;
  IdxSpecificObject<RWClassicCString> value(id);
  file >> value;
  // A failed read leaves the string empty, which the maps ignore.
  node->replaceRelStringId(id);
  node->insertSelfRelStringIdToMap();
  return file.good();
}

bool DbNodeRelStringIdIOCommand::writeData(IdxObject const& object, unsigned, IdxOFile& file) {
  DbNode const* node = asNode(object);
  if (!node) return false;
  IdxSpecificObject<RWClassicCString const> value(node->relStringId());
  file << value;
  return file.good();
}

// ---- DbContainsInstMgrsIOCommand ----

DbContainsInstMgrsIOCommand::DbContainsInstMgrsIOCommand() = default;
DbContainsInstMgrsIOCommand::DbContainsInstMgrsIOCommand(DbContainsInstMgrsIOCommand const&) =
    default;
DbContainsInstMgrsIOCommand& DbContainsInstMgrsIOCommand::operator=(
    DbContainsInstMgrsIOCommand const&) = default;
DbContainsInstMgrsIOCommand::~DbContainsInstMgrsIOCommand() = default;

bool DbContainsInstMgrsIOCommand::readData(IdxObject& object, unsigned, IdxIFile& file) {
  DbDomainHeader* header = dynamic_cast<DbDomainHeader*>(&object);
  if (!header) return false;
  int raw = 0;
  IdxSpecificObject<int> value(raw);
  file >> value;
  // A number from the file that names no state would be taken for one by every caller that
  // tests for the values it knows.
  switch (raw) {
    case DbDomainHeader::containsNoInstanceManagers:
    case DbDomainHeader::containsInstanceManagers:
      header->setDoesContainInstMgrs(static_cast<DbDomainHeader::DoesContainInstanceManagersEnum>(raw));
      break;
    default:
      header->setDoesContainInstMgrs(DbDomainHeader::notDetermined);
      break;
  }
  return file.good();
}

bool DbContainsInstMgrsIOCommand::writeData(IdxObject const& object, unsigned, IdxOFile& file) {
  DbDomainHeader const* header = dynamic_cast<DbDomainHeader const*>(&object);
  if (!header) return false;
  int raw = header->doesContainInstanceMgrs();
  IdxSpecificObject<int> value(raw);
  file << value;
  return file.good();
}

// ---- DbNodeBaseIdxWriter ----

DbNodeBaseIdxWriter::DbNodeBaseIdxWriter() = default;
DbNodeBaseIdxWriter::DbNodeBaseIdxWriter(DbNodeBaseIdxWriter const&) = default;
DbNodeBaseIdxWriter& DbNodeBaseIdxWriter::operator=(DbNodeBaseIdxWriter const&) = default;
DbNodeBaseIdxWriter::~DbNodeBaseIdxWriter() = default;

// ---- DbDatabaseIdxWriter ----

DbDatabaseIdxWriter::DbDatabaseIdxWriter(DbDatabase const& database) : database_(&database) {}

bool DbDatabaseIdxWriter::writeObject(IdxOFile& file, IdxObject const& object) {
  file << object;
  return file.good();
}

IdxObject const* DbDatabaseIdxWriter::contextObject() const { return database_; }
