/*
 * Streams the attributes of host nodes and keeps named nodes findable in their database's
 * display-name map. The adder and remover actions are one step class run in two modes; destruction
 * and renaming go through the same class directly. All of them rely on the named_ flag, which
 * records whether the node is entered, and on attrs_.name, the key of that entry. Reading fills
 * the attributes without touching the map.
 */
#include "host/HostNodes.h"

#include <modeldb/platform/rw/vstream.h>

#include "DbDatabase.h"
#include "DbDomain.h"
#include "host/HostActions.h"

void HostAttributes::write(RWvostream& os) const {
  name.saveOn(os);
  // read takes the values back in exactly this order, name first, so the two must change together.
  os << static_cast<int>(number) << position.x << position.y << position.z;
}

void HostAttributes::read(RWvistream& is) {
  name.restoreFrom(is);
  int n = 0;
  is >> n >> position.x >> position.y >> position.z;
  number = n;
}

// Enters a host node in, or takes it out of, its database's display-name map under its name.
class HostDisplayNameAction : public HostStep {
 public:
  HostDisplayNameAction(DbNode& node, HostNamed& named, bool enter)
      : node_(node), named_(named), enter_(enter) {}

  bool run() override {
    // A node in no domain is not asked for its database; run then returns false and leaves map and
    // flag as they were.
    DbDatabase* db = node_.domain() ? node_.database() : nullptr;
    if (!db) return false;
    // The flag makes repeated runs harmless: a second add, or a remove without an entry, changes
    // nothing and still returns true.
    if (enter_ && !named_.named_) {
      db->displayNamesMap().insertNode(named_.attrs_.name, &node_);
      named_.named_ = true;
    } else if (!enter_ && named_.named_) {
      db->displayNamesMap().removeNode(named_.attrs_.name, &node_);
      named_.named_ = false;
    }
    return true;
  }

  // The node is going away: its entry must not outlive it.
  static void leave(DbNode& node, HostNamed& named) { HostDisplayNameAction(node, named, false).run(); }

  static void rename(DbNode& node, HostNamed& named, RWClassicWString const& name) {
    DbDatabase* db = node.domain() ? node.database() : nullptr;
    // The entry is found by the old name, so it must move before attrs_.name changes. Renaming A
    // to B passes both names here; a node not yet entered just takes B, which a later adder run
    // uses as its key.
    if (named.named_ && db) db->displayNamesMap().renameNode(named.attrs_.name, &node, name);
    named.attrs_.name = name;
  }

 private:
  DbNode& node_;
  HostNamed& named_;
  bool enter_;
};

// ------------------------------------------------------------------------------- HostNode

template <class Base, DbNode::Type NodeType>
HostNode<Base, NodeType>::~HostNode() {
  HostDisplayNameAction::leave(*this, *this);
}

template <class Base, DbNode::Type NodeType>
RTAutoPtr<DbAction> HostNode<Base, NodeType>::createDbDisplayNameMapAdder() {
  return RTAutoPtr<DbAction>(new HostDisplayNameAction(*this, *this, true));
}

template <class Base, DbNode::Type NodeType>
RTAutoPtr<DbAction> HostNode<Base, NodeType>::createDbDisplayNameMapRemover() {
  return RTAutoPtr<DbAction>(new HostDisplayNameAction(*this, *this, false));
}

template <class Base, DbNode::Type NodeType>
void HostNode<Base, NodeType>::setName(RWClassicWString const& name) {
  HostDisplayNameAction::rename(*this, *this, name);
}

// The member templates are defined only in this file, so another base or node type needs its own
// instantiation here.
template class HostNode<DbNode, kHostFrameType>;
template class HostNode<DbObj, kHostItemType>;

// ------------------------------------------------------------------------------ HostFrame

RWvostream& HostFrame::write(RWvostream& os) const {
  attrs_.write(os);
  return os;
}

RWvistream& HostFrame::read(RWvistream& is) {
  attrs_.read(is);
  return is;
}

// ------------------------------------------------------------------------------- HostItem

HostItem::HostItem() : kind_(unknownKind), parent_(0) {}

RWvostream& HostItem::write(RWvostream& os) const {
  os << static_cast<int>(kind_);
  attrs_.write(os);
  os << static_cast<int>(parent_.value());
  return os;
}

RWvistream& HostItem::read(RWvistream& is) {
  int kind = 0;
  is >> kind;
  kind_ = static_cast<Kind>(kind);
  attrs_.read(is);
  int parent = 0;
  is >> parent;
  parent_ = ApiProtoKey(parent);
  return is;
}

const char* HostItem::kindName(Kind k) {
  switch (k) {
    case line: return "line";
    case station: return "station";
    case operation: return "operation";
    case robot: return "robot";
    case fixture: return "fixture";
    case tool: return "tool";
    case part: return "part";
    case unknownKind: break;
  }
  // Reached by unknownKind and by a value that matches no case.
  return "item";
}
