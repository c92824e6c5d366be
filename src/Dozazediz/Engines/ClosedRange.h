#pragma once
// A closed interval of doubles, for slider ranges and the seconds a strip shows.

namespace dz::engines {

struct ClosedRange {
    double lowerBound = 0;
    double upperBound = 0;

    // The value held within the bounds (NaN stays NaN).
    double clamped(double value) const {
        if (value < lowerBound) return lowerBound;
        if (value > upperBound) return upperBound;
        return value;
    }

    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

}  // namespace dz::engines
