// The host's aspect classes: timing of stations and operations, capability of resources, and
// the placement of an instance (its name and where it stands). Each class sits in one slot.
#ifndef MODELDB_HOST_HOSTASPECTS_H
#define MODELDB_HOST_HOSTASPECTS_H

#include <cstdint>

#include <modeldb/platform/rw/wstring.h>

#include "DbObjAspect.h"
#include "host/HostTypes.h"

class RWvistream;
class RWvostream;

// The slot and class of a host aspect, fixed by its C++ class; the classes add their values and
// their stored form.
template <DbObjAspect::Type Slot, DbObjAspect::SecondaryType Class>
class HostAspect : public DbObjAspect {
 public:
  Type type() const override { return Slot; }
  SecondaryType secondaryType() const override { return Class; }
};

// Cycle and set-up time. Slot kHostTimingSlot, secondary type kHostTimingAspect.
// Stored form: cycle time (i32 ms), set-up time (i32 ms).
class HostTimingAspect : public HostAspect<kHostTimingSlot, kHostTimingAspect> {
 public:
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  std::int32_t cycleTimeMs = 0;
  std::int32_t setupTimeMs = 0;
};

// What a resource can carry and reach. Slot kHostCapabilitySlot, secondary type
// kHostCapabilityAspect. Stored form: payload (f64 kg), reach (f64 mm).
class HostCapabilityAspect : public HostAspect<kHostCapabilitySlot, kHostCapabilityAspect> {
 public:
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  double payloadKg = 0;
  double reachMm = 0;
};

// Where an instance of a library stands and what it is called; the name is the display name of
// the instance manager that carries the aspect. Slot kHostPlacementSlot, secondary type
// kHostPlacementAspect. Stored form: name (wide string), position (three f64), rotation about
// the vertical axis (f64 degrees).
class HostPlacementAspect : public HostAspect<kHostPlacementSlot, kHostPlacementAspect> {
 public:
  RWvostream& write(RWvostream& os) const override;
  RWvistream& read(RWvistream& is) override;

  RWClassicWString name;
  HostPosition position;
  double rotationDeg = 0;
};

// The slot a host aspect class belongs in; kNoHostSlot for a secondary type that is not one of
// the host's.
constexpr int kNoHostSlot = -1;
int hostAspectSlot(DbObjAspect::SecondaryType s);

#endif  // MODELDB_HOST_HOSTASPECTS_H
