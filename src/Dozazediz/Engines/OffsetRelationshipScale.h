#pragma once
// The seconds the offset strip of the inspector spans: every take's timeline start and
// zero, with some room on either side, so the guide's zero and each take's lead or lag
// can be read against one another.

#include <span>

#include "Dozazediz/Engines/ClosedRange.h"

namespace dz::engines::OffsetRelationshipScale {

// Zero always lies inside: lo is the smallest offset when not above 0, hi the largest when
// above 0; a span below a millisecond shows -1...1, otherwise the span is padded by 18 % of
// itself on each side, at least 0.25 s.
ClosedRange bounds(std::span<const double> offsets);

}  // namespace dz::engines::OffsetRelationshipScale
