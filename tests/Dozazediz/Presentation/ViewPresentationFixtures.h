#pragma once
// Takes made from seconds, and a decimal-comma locale, for the view presentation tests.

#include <locale>
#include <optional>
#include <string>

#include "Dozazediz/Models/ClipModel.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::testing {

// Seconds at a microsecond timescale, so that 0.0001 s is exact ticks.
inline media::MediaTime micros(double seconds) { return media::MediaTime::fromSeconds(seconds, 1000000); }

inline models::StackClip clipAt(const std::string& name, double startSeconds, double durationSeconds) {
    models::StackClip::Parameters p;
    p.name = name;
    p.filePath = "/media/" + name + ".mov";
    p.duration = micros(durationSeconds);
    p.timelineStart = micros(startSeconds);
    return models::StackClip::make(std::move(p));
}

// Sets a global C++ locale that writes a decimal comma for as long as it lives.
class CommaDecimalLocale {
public:
    CommaDecimalLocale() : previous_(std::locale::global(std::locale(std::locale::classic(), new CommaPunct))) {}
    ~CommaDecimalLocale() { std::locale::global(previous_); }
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

private:
    struct CommaPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    std::locale previous_;
};

}  // namespace dz::testing
