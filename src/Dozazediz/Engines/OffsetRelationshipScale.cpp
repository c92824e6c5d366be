/*
 * Computes the padded span of seconds that covers every offset and zero, for the axis of the
 * offset strip.
 */
#include "Dozazediz/Engines/OffsetRelationshipScale.h"

#include <algorithm>
#include <cmath>

namespace dz::engines {

ClosedRange OffsetRelationshipScale::bounds(std::span<const double> offsets) {
    double lo = 0;
    double hi = 0;
    if (!offsets.empty()) {
        const auto [smallest, largest] = std::minmax_element(offsets.begin(), offsets.end());
        lo = *smallest <= 0 ? *smallest : 0;
        hi = *largest > 0 ? *largest : 0;
    }
    // This also covers empty input: lo and hi both stay 0, which gives -1...1.
    if (std::fabs(hi - lo) < 0.001) return {-1, 1};
    const double pad = std::max((hi - lo) * 0.18, 0.25);
    return {lo - pad, hi + pad};
}

}  // namespace dz::engines
