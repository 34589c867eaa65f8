// The host's node classes: a frame (a named point, a plain node) and an item (an object of the
// plant or of a resource library, with aspects and observers). Both carry a name, which is also
// their display name, a number and a position.
#ifndef MODELDB_HOST_HOSTNODES_H
#define MODELDB_HOST_HOSTNODES_H

#include <cstdint>
#include <type_traits>

#include <modeldb/platform/api/ApiKey.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/wstring.h>

#include "DbNode.h"
#include "DbObj.h"
#include "host/HostTypes.h"

class DbAction;
class RWvistream;
class RWvostream;

// The attributes every host node stores. Stored form: name (wide string), number (i32),
// position (three f64).
struct HostAttributes {
  RWClassicWString name;
  std::int32_t number = 0;
  HostPosition position;

  void write(RWvostream& os) const;
  void read(RWvistream& is);
  friend bool operator==(HostAttributes const& a, HostAttributes const& b) {
    return a.name == b.name && a.number == b.number && a.position == b.position;
  }
};

// Bookkeeping of a host node's entry in its database's display-name map, shared by the two
// node classes. A node is entered under its name while it is live (the adder and remover
// actions enter and leave it), so that renaming it renames its entry.
class HostNamed {
 public:
  HostAttributes const& attributes() const { return attrs_; }
  RWClassicWString const& name() const { return attrs_.name; }
  std::int32_t number() const { return attrs_.number; }
  HostPosition const& position() const { return attrs_.position; }
  // Whether the node is entered in its database's display-name map.
  bool isNamed() const { return named_; }

 protected:
  HostAttributes attrs_;
  bool named_ = false;

  friend class HostDisplayNameAction;
};

// What both node classes add to their library base (DbNode or DbObj): the node type, the
// display-name actions, and renaming that keeps the display-name entry in step. A node takes
// its own entry out when it is destroyed (every way a node dies runs while its database's maps
// exist). Instantiated for HostFrame and HostItem only.
template <class Base, DbNode::Type NodeType>
class HostNode : public Base, public HostNamed {
 public:
  ~HostNode() override;

  DbNode::Type type() const override { return NodeType; }
  bool isDbObj() const override { return std::is_base_of<DbObj, Base>::value; }
  // Actions that enter the node in / take it out of its database's display-name map under its
  // name. The caller owns them and runs them with hostRunAction (HostActions.h).
  RTAutoPtr<DbAction> createDbDisplayNameMapAdder() override;
  RTAutoPtr<DbAction> createDbDisplayNameMapRemover() override;

  // Renames the node, and its display-name entry when it has one.
  void setName(RWClassicWString const& name);
  void setNumber(std::int32_t n) { attrs_.number = n; }
  // Moves the node. An item's observers are not run here: hostMoveItem (HostModel.h) moves
  // and reports.
  void setPosition(HostPosition const& p) { attrs_.position = p; }
};

extern template class HostNode<DbNode, kHostFrameType>;
extern template class HostNode<DbObj, kHostItemType>;

// A named point: a plain node (no aspects, no observers). Node type 4.
// Stored form (own data of its indexed object): the attributes.
class HostFrame : public HostNode<DbNode, kHostFrameType> {
 public:
  RWvostream& write(RWvostream& os) const override;
  // A failed read fails the stream; the frame then holds what was read up to there.
  RWvistream& read(RWvistream& is) override;
};

// An object of the model: a line, station or operation of a plant, or a robot, fixture or tool
// of a resource library. Node type 5. Its parent is another item of the same domain (0: none),
// which gives the plant its line / station / operation structure inside the flat key space.
// Stored form: kind (i32), the attributes, parent proto key (i32). Aspects are stored beside it
// by the host's actions.
class HostItem : public HostNode<DbObj, kHostItemType> {
 public:
  enum Kind : std::int32_t {
    unknownKind = 0,
    line = 1,
    station = 2,
    operation = 3,
    robot = 4,
    fixture = 5,
    tool = 6,
    part = 7,
  };

  HostItem();

  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  Kind kind() const { return kind_; }
  ApiProtoKey parent() const { return parent_; }
  void setKind(Kind k) { kind_ = k; }
  void setParent(ApiProtoKey p) { parent_ = p; }

  // "line", "station", ...; "item" for a value without a name.
  static const char* kindName(Kind k);

 private:
  Kind kind_;
  ApiProtoKey parent_;
};

#endif  // MODELDB_HOST_HOSTNODES_H
