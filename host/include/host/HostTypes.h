// The identifiers under which the reference host registers its classes, and the small value
// types its nodes and aspects share.
#ifndef MODELDB_HOST_HOSTTYPES_H
#define MODELDB_HOST_HOSTTYPES_H

#include <cstdint>

#include <modeldb/platform/api/ApiDocument.h>

#include "DbNode.h"
#include "DbObjAspect.h"

// Node types of the host (4 to 6 are left to hosts by the library). Type 6 is deliberately
// left unregistered: nodes of that type, written by a later host, are read as foreign nodes and
// written back unchanged.
constexpr DbNode::Type kHostFrameType = static_cast<DbNode::Type>(4);
constexpr DbNode::Type kHostItemType = static_cast<DbNode::Type>(5);
constexpr DbNode::Type kHostReservedType = static_cast<DbNode::Type>(6);

// Aspect slots and the secondary types (classes) that fill them. Secondary type 7 is the
// library's foreign aspect.
constexpr DbObjAspect::Type kHostTimingSlot = static_cast<DbObjAspect::Type>(1);
constexpr DbObjAspect::Type kHostCapabilitySlot = static_cast<DbObjAspect::Type>(2);
constexpr DbObjAspect::Type kHostPlacementSlot = static_cast<DbObjAspect::Type>(3);
constexpr DbObjAspect::SecondaryType kHostTimingAspect = static_cast<DbObjAspect::SecondaryType>(21);
constexpr DbObjAspect::SecondaryType kHostCapabilityAspect =
    static_cast<DbObjAspect::SecondaryType>(22);
constexpr DbObjAspect::SecondaryType kHostPlacementAspect =
    static_cast<DbObjAspect::SecondaryType>(23);

// Document types of the host's path documents: a model is a file of its own, a library a
// folder that holds its files.
constexpr ApiDocument::DocType kHostModelDocType = ApiDocument::pathDocType;
constexpr ApiDocument::DocType kHostLibraryDocType = ApiDocument::directoryDocType;

// A point in the plant's coordinate system, in millimetres.
struct HostPosition {
  double x = 0;
  double y = 0;
  double z = 0;

  friend bool operator==(HostPosition const& a, HostPosition const& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
  }
  friend bool operator!=(HostPosition const& a, HostPosition const& b) { return !(a == b); }
};

#endif  // MODELDB_HOST_HOSTTYPES_H
