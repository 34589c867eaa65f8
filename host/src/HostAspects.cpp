/*
 * Stores and restores the fields of three aspect classes as bare values, and tells which slot an
 * aspect class belongs in. The stream carries no field names, so a read must take the same fields
 * in the same order and types as its write.
 */
#include "host/HostAspects.h"

#include <modeldb/platform/rw/vstream.h>

// ------------------------------------------------------------------------ HostTimingAspect

RWvostream& HostTimingAspect::write(RWvostream& os) const {
  return os << static_cast<int>(cycleTimeMs) << static_cast<int>(setupTimeMs);
}

RWvistream& HostTimingAspect::read(RWvistream& is) {
  // The stream holds ints whatever type the members have, so the values pass through int
  // variables.
  int cycle = 0, setup = 0;
  is >> cycle >> setup;
  cycleTimeMs = cycle;
  setupTimeMs = setup;
  return is;
}

// -------------------------------------------------------------------- HostCapabilityAspect

RWvostream& HostCapabilityAspect::write(RWvostream& os) const {
  return os << payloadKg << reachMm;
}

RWvistream& HostCapabilityAspect::read(RWvistream& is) { return is >> payloadKg >> reachMm; }

// --------------------------------------------------------------------- HostPlacementAspect

RWvostream& HostPlacementAspect::write(RWvostream& os) const {
  name.saveOn(os);
  return os << position.x << position.y << position.z << rotationDeg;
}

RWvistream& HostPlacementAspect::read(RWvistream& is) {
  name.restoreFrom(is);
  return is >> position.x >> position.y >> position.z >> rotationDeg;
}

int hostAspectSlot(DbObjAspect::SecondaryType s) {
  switch (static_cast<int>(s)) {
    case static_cast<int>(kHostTimingAspect): return kHostTimingSlot;
    case static_cast<int>(kHostCapabilityAspect): return kHostCapabilitySlot;
    case static_cast<int>(kHostPlacementAspect): return kHostPlacementSlot;
    default: break;
  }
  // HostAspectsRecord takes this answer as "no fixed slot", not as an error.
  return kNoHostSlot;
}
