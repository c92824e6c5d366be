/*
 * Converts the four stored time fields to and from a JSON object with every key required, and
 * builds editing-timescale times from milliseconds or frame counts.
 */
#include "Dozazediz/Models/CodableCMTime.h"

namespace dz::models {

CodableCMTime CodableCMTime::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    CodableCMTime t;
    t.value = r.required<std::int64_t>("value");
    t.timescale = r.required<std::int32_t>("timescale");
    t.flagsRawValue = r.required<std::uint32_t>("flagsRawValue");
    t.epoch = r.required<std::int64_t>("epoch");
    return t;
}

json::Value CodableCMTime::toJson(const json::Options& o) const {
    return json::ObjectWriter(o)
        .set("value", value)
        .set("timescale", timescale)
        .set("flagsRawValue", flagsRawValue)
        .set("epoch", epoch)
        .take();
}

media::MediaTime milliseconds(double ms) {
    // For example 250 ms becomes 0.25 s, which is 15000 ticks at 60000.
    return media::MediaTime::fromSeconds(ms / 1000.0, kEditingTimescale);
}

media::MediaTime frames(std::int64_t count, double frameRate) {
    // For example 3 frames at 30 fps is 0.1 s, or 6000 ticks.
    return media::MediaTime::fromSeconds(static_cast<double>(count) / frameRate, kEditingTimescale);
}

}  // namespace dz::models
