#pragma once
// The stored form of a media time: the four fields kept exactly as they are, so an
// invalid, infinite or indefinite time survives a save and a reload unchanged. Two
// records are equal only when all four fields are, so 1/2 and 30000/60000 differ.

#include <cstdint>

#include "Platform/Json/Json.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::models {

// Editing times (nudges, sync points) live on this common timescale.
inline constexpr std::int32_t kEditingTimescale = 60000;

struct CodableCMTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flagsRawValue = 0;
    std::int64_t epoch = 0;

    CodableCMTime() = default;
    CodableCMTime(std::int64_t value, std::int32_t timescale, std::uint32_t flagsRawValue, std::int64_t epoch)
        : value(value), timescale(timescale), flagsRawValue(flagsRawValue), epoch(epoch) {}
    explicit CodableCMTime(const media::MediaTime& time)
        : value(time.value), timescale(time.timescale), flagsRawValue(time.flags), epoch(time.epoch) {}

    media::MediaTime time() const { return media::MediaTime{value, timescale, flagsRawValue, epoch}; }

    static CodableCMTime fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;

    friend bool operator==(const CodableCMTime&, const CodableCMTime&) = default;
};

// `ms` milliseconds at the editing timescale; halves of a tick go away from zero.
media::MediaTime milliseconds(double ms);
// `count` frames at `frameRate` frames per second, at the editing timescale. The rate is
// not checked: callers replace unusable rates before they get here.
media::MediaTime frames(std::int64_t count, double frameRate);

}  // namespace dz::models
