/*
 * Implements the metronome settings. The constructor and setters pass tempo and level through the
 * two clamps. Decoding fills missing keys with the defaults before the constructor clamps them.
 * The hash combines all three fields in order.
 */
#include "DozazedizDomain/MetronomeSettings.h"

#include <cmath>

#include "DozazedizDomain/Hashing.h"

namespace dz::domain {

MetronomeSettings::MetronomeSettings(bool isEnabled, std::int64_t bpm, double volume)
    : isEnabled_(isEnabled), bpm_(clampedBPM(bpm)), volume_(clampedVolume(volume)) {}

std::int64_t MetronomeSettings::clampedBPM(std::int64_t bpm) {
    // The bounds are inclusive: 10 gives 30 and 500 gives 300.
    if (bpm <= minimumBPM) return minimumBPM;
    if (bpm >= maximumBPM) return maximumBPM;
    return bpm;
}

double MetronomeSettings::clampedVolume(double volume) {
    // This test comes first because NaN fails both comparisons below and would otherwise be
    // returned unchanged.
    if (!std::isfinite(volume)) return defaultVolume;
    if (volume <= 0) return 0;  // also turns -0.0 into 0
    if (volume > 1) return 1;
    return volume;
}

MetronomeSettings MetronomeSettings::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    // A decoded bpm of 1000 is stored as 300, and a missing one stays 120.
    return MetronomeSettings(r.optionalOr<bool>("isEnabled", false), r.optionalOr<std::int64_t>("bpm", defaultBPM),
                             r.optionalOr<double>("volume", defaultVolume));
}

dz::json::Value MetronomeSettings::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("isEnabled", isEnabled_).set("bpm", bpm_).set("volume", volume_);
    return w.take();
}

}  // namespace dz::domain

std::size_t std::hash<dz::domain::MetronomeSettings>::operator()(const dz::domain::MetronomeSettings& m) const noexcept {
    return dz::domain::detail::Hasher().add(m.isEnabled()).add(m.bpm()).add(m.volume()).value();
}
