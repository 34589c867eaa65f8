#include "host/HostAspects.h"

#include <rw/vstream.h>

// ------------------------------------------------------------------------ HostTimingAspect

HostTimingAspect::HostTimingAspect() = default;
HostTimingAspect::~HostTimingAspect() = default;

DbObjAspect::Type HostTimingAspect::type() const { return kHostTimingSlot; }
DbObjAspect::SecondaryType HostTimingAspect::secondaryType() const { return kHostTimingAspect; }

RWvostream& HostTimingAspect::write(RWvostream& os) const {
  return os << static_cast<int>(cycleTimeMs) << static_cast<int>(setupTimeMs);
}

RWvistream& HostTimingAspect::read(RWvistream& is) {
  int cycle = 0, setup = 0;
  is >> cycle >> setup;
  cycleTimeMs = cycle;
  setupTimeMs = setup;
  return is;
}

// -------------------------------------------------------------------- HostCapabilityAspect

HostCapabilityAspect::HostCapabilityAspect() = default;
HostCapabilityAspect::~HostCapabilityAspect() = default;

DbObjAspect::Type HostCapabilityAspect::type() const { return kHostCapabilitySlot; }
DbObjAspect::SecondaryType HostCapabilityAspect::secondaryType() const {
  return kHostCapabilityAspect;
}

RWvostream& HostCapabilityAspect::write(RWvostream& os) const {
  return os << payloadKg << reachMm;
}

RWvistream& HostCapabilityAspect::read(RWvistream& is) { return is >> payloadKg >> reachMm; }

// --------------------------------------------------------------------- HostPlacementAspect

HostPlacementAspect::HostPlacementAspect() = default;
HostPlacementAspect::~HostPlacementAspect() = default;

DbObjAspect::Type HostPlacementAspect::type() const { return kHostPlacementSlot; }
DbObjAspect::SecondaryType HostPlacementAspect::secondaryType() const {
  return kHostPlacementAspect;
}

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
  return kNoHostSlot;
}
