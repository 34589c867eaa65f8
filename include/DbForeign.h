// Foreign nodes and foreign aspects: stand-ins for nodes and aspects of classes this program
// does not know. They keep the represented type and its data as opaque indexed buffers, so that
// a file passing through them is written back with the same types and bytes.
#ifndef MODELDB_DBFOREIGN_H
#define MODELDB_DBFOREIGN_H

#include <cstddef>

#include <modeldb/platform/idx/IdxBufferObject.h>
#include <modeldb/platform/rw/RTAutoPtr.h>
#include <modeldb/platform/rw/RTObjVectorFactory.h>
#include <modeldb/platform/rw/ordvec.h>
#include <modeldb/platform/rw/tvector.h>

#include "DbExport.h"
#include "DbNode.h"
#include "DbObjAspect.h"

class ApiKey;
class DbAction;
class DbDomain;
class DbObj;
class IdxIFile;
class IdxOFile;

// The data of a foreign node at one domain level: the header of the represented node's record
// there and one opaque buffer per stored indexed object (the node's own objects, then its
// specific-data objects; attribute objects live in the node's attribute managers). The header
// fixes the number of buffers.
class DB_EXPORT DbForeignNodeData {
 public:
  // The most buffers one level may hold. A header that asks for more is refused like a header
  // that cannot size the buffers at all: it can only come from a damaged record, and honouring
  // it would exhaust memory.
  static constexpr int maxBuffers = 1 << 20;

  // No buffers, default header (no counts).
  DbForeignNodeData();
  // The header `h` and nodeIdxObjects() + specificDataIdxObjects() empty buffers.
  // Throws std::out_of_range when `h` cannot size the buffers: fewer than three counts, a
  // negative count, or more than maxBuffers buffers.
  explicit DbForeignNodeData(DbNodeHeader const& h);
  // Copies are deep: the buffers element by element, and the header.
  DbForeignNodeData(DbForeignNodeData const& other);
  DbForeignNodeData(DbForeignNodeData&& other);
  DbForeignNodeData& operator=(DbForeignNodeData const& other);
  DbForeignNodeData& operator=(DbForeignNodeData&& other);
  ~DbForeignNodeData();

  DbNodeHeader const& header() const { return header_; }
  // The buffers, in stored order.
  RWTValVector<IdxBufferObject> const& nodeData() const { return nodeData_; }
  // The same, for the host's reader to fill in place (`file >> nodeData()[i]`). To give a level
  // a new header, assign DbForeignNodeData(header) to it first.
  // REQUIRES: the vector keeps the length that the header gave it.
  RWTValVector<IdxBufferObject>& nodeData() { return nodeData_; }

 private:
  friend class DbForeign;
  // Test-only access to the private operations (tests/support/foreign_peer.h).
  friend struct DbForeignTestPeer;

  // Takes `h` and sizes the buffers for it, keeping the existing buffers up to the new size.
  // Throws std::out_of_range as the header constructor does, leaving this object unchanged.
  void setHeader(DbNodeHeader const& h);
  // Sizes the buffers for the current header (see setHeader).
  void resetNodeData();
  // The number of buffers `h` asks for; throws std::out_of_range when it cannot say.
  static std::size_t bufferCount(DbNodeHeader const& h);

  RWTValVector<IdxBufferObject> nodeData_;
  DbNodeHeader header_;
};

// A node that stands for a node of another type (node type 3). It keys and lives in its domain
// like any node, is written under the represented type (writeType) and keeps the represented
// node's data per domain level. It has no children. Made by the node factory, usually through
// DbForeignCreator. Virtual slots 0-24 as DbNode.
class DB_EXPORT DbForeign : public DbNode {
 public:
  // The represented type of a foreign node that no creator has set yet (one made directly by
  // the node factory). No node class uses it, so such a node is never read back as a real one.
  static constexpr DbNode::Type unknownType = static_cast<DbNode::Type>(-1);

  // Slot 7. Destroys the data of every level, then the node part.
  ~DbForeign() override;
  DbNode::Type type() const override;
  bool isDbObj() const override;
  // Slot 18: the represented type.
  DbNode::Type writeType() const override;
  // Slots 20, 21: the installed action manager's foreign reader / writer for this node and
  // `action` (passed on unchanged). The caller owns the result; an empty pointer when no action
  // manager is installed.
  RTAutoPtr<DbAction> createReader(DbAction& action) override;
  RTAutoPtr<DbAction> createWriter(DbAction& action) const override;

  // The data of this node at the level of `d` (owned by the node), created empty when missing.
  // Null when `d` is neither the node's domain nor one of the domains above it (a domain of
  // another database included, whatever its key).
  DbForeignNodeData* computeLevelNodeData(DbDomain const& d);
  // The existing data at the level of `d`, or null (also for a domain that does not enclose
  // the node).
  DbForeignNodeData const* getLevelNodeData(DbDomain const& d) const;

 protected:
  void setForeignType(DbNode::Type t) { foreignType_ = t; }

 private:
  friend class RTObjAllocator<DbNode, DbForeign>;
  friend class DbForeignCreator;

  // The represented type is unknownType until a creator or subclass sets it.
  DbForeign();

  DbNode::Type foreignType_;
  DbDomainLevelsMgr<DbForeignNodeData> levelNodeData_;  // owns the data of every level
};

// Creates foreign nodes that stand for nodes of one type in one domain.
class DB_EXPORT DbForeignCreator {
 public:
  // `domain` is not owned and must outlive the creator.
  DbForeignCreator(DbNode::Type const& type, DbDomain& domain);

  // The type of the nodes it creates: always 3 (DbNode::foreignNode).
  DbNode::Type type() const;
  // A new foreign node under the database key `key` in the domain (which owns it), standing for
  // the creator's type. Null when the domain refuses the key or no class is registered for node
  // type 3 (before dbInit).
  DbNode* execute(ApiKey const& key);

 private:
  // Gives `node` the represented type when it is a foreign node; other nodes are left alone.
  void create(DbNode& node) const;

  DbNode::Type type_;
  DbDomain* domain_;  // not owned
};

// An aspect that stands for an aspect of another class (secondary type 7). It occupies the
// represented aspect's slot, is written under the represented type and secondary type, holds
// that aspect's stored form as one opaque buffer, and remembers the domains in whose context it
// was read. Virtual slots as DbObjAspect.
class DB_EXPORT DbForeignAspect : public DbObjAspect {
 public:
  // The represented types of a foreign aspect that no creator has set yet (one made directly by
  // the aspect factory): values outside every valid type, so the aspect is never mistaken for,
  // or copied into, a real one.
  static constexpr DbObjAspect::Type unknownType = static_cast<DbObjAspect::Type>(-1);
  static constexpr DbObjAspect::SecondaryType unknownSecondaryType =
      static_cast<DbObjAspect::SecondaryType>(-1);

  DbForeignAspect();
  ~DbForeignAspect() override;

  // Slot 2: the held bytes, verbatim.
  IdxOFile& writeIdx(IdxOFile& file) const override;
  // Slot 3: replaces the held bytes with the rest of the object being read.
  IdxIFile& readIdx(IdxIFile& file) override;
  // Slot 4: from another foreign aspect, the represented types and the bytes (not the
  // read-context domains); true. False, nothing changed, for any other object.
  bool copySpecificData(IdxObject const& other) override;

  // Slot 8: the represented type.
  Type type() const override;
  SecondaryType secondaryType() const override;
  // Slot 10: the represented type.
  Type writeType() const override;
  // Slot 11: the represented secondary type.
  SecondaryType writeSecondaryType() const override;
  // Slot 12: whether the aspect was read in the context of `d`.
  bool isModified(DbDomain const& d) const override;

  // Records `d` (not owned; compared by address only) as a domain the aspect was read in.
  void addReadContextDomain(DbDomain const& d);

  // The held stored form of the represented aspect.
  IdxBufferObject const& data() const { return data_; }

 protected:
  void setForeignTypes(DbObjAspect::Type t, DbObjAspect::SecondaryType s) {
    foreignType_ = t;
    foreignSecondaryType_ = s;
  }

 private:
  friend class DbForeignAspectCreator;
  friend struct DbForeignTestPeer;

  DbObjAspect::Type foreignType_;
  DbObjAspect::SecondaryType foreignSecondaryType_;
  IdxBufferObject data_;
  RWClassicTValOrderedVector<DbDomain const*> readContextDomains_;  // not owned
};

// Puts a new foreign aspect into one slot of an object.
class DB_EXPORT DbForeignAspectCreator {
 public:
  // `obj` is not owned and must outlive the creator. `secondaryType` is the represented one.
  DbForeignAspectCreator(DbObj& obj, DbObjAspect::Type type,
                         DbObjAspect::SecondaryType secondaryType);

  DbObjAspect::Type type() const { return type_; }
  // The secondary type of the aspects it creates: always 7.
  DbObjAspect::SecondaryType secondaryType() const;
  // A new foreign aspect in slot type() of the object (owned by it; whatever the slot held is
  // deleted), standing for (type(), the represented secondary type). Null, slot unchanged, when
  // the aspect factory has no class for secondary type 7 or the slot is outside 0-24.
  DbObjAspect* execute();

 private:
  // Gives `aspect` the represented types when it is a foreign aspect; others are left alone.
  void create(DbObjAspect& aspect) const;

  DbObj* obj_;  // not owned
  DbObjAspect::Type type_;
  DbObjAspect::SecondaryType secondaryType_;
};

// Copies the aspect in one slot of a source object, of whatever class, into a foreign aspect in
// the same slot of a target object.
class DB_EXPORT DbForeignAspectCloner {
 public:
  // Neither object is owned; both must outlive the cloner.
  DbForeignAspectCloner(DbObj const& source, DbObj& target, DbObjAspect::Type type);

  // Gives the target's slot a foreign aspect holding the stored form of the source's aspect
  // (reusing a foreign aspect already there). False when the source has no aspect in the slot,
  // when the target's slot holds an aspect that is not foreign (left alone), or when the source
  // aspect could not be written or read back; a foreign aspect the cloner created stays in the
  // target then.
  bool execute();

 private:
  // The foreign aspect of the target's slot: the one there, or a new one standing for the
  // source's aspect; null when the slot holds a real aspect or the source has none.
  DbForeignAspect* computeTargetAspect();
  // Writes `source` as an indexed object into memory and reads it back into `target`; whether
  // both went well.
  bool clone(DbObjAspect const& source, DbForeignAspect& target);

  DbObj const* source_;  // not owned
  DbObj* target_;        // not owned
  DbObjAspect::Type type_;
};

#endif  // MODELDB_DBFOREIGN_H
