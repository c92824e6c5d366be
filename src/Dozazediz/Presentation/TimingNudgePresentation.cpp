/*
 * Builds the accessibility identifiers of the Sync tab's nudge buttons from each row's value, not
 * its label. The two millisecond kinds share millisecondID and differ only in prefix and sign
 * words. Frame identifiers are built separately from an integer count.
 */
#include "Dozazediz/Presentation/TimingNudgePresentation.h"

#include <cmath>

#include "Platform/Numeric/Conversion.h"

namespace dz::presentation {

namespace {

// The magnitude as a whole number with the fraction dropped.
std::string wholeMagnitude(double value) {
    const double magnitude = std::trunc(std::fabs(value));
    // A magnitude that does not fit int64 would make the cast undefined, so the text falls back to
    // "0".
    if (!numeric::fitsInt64(magnitude)) return "0";
    return std::to_string(static_cast<std::int64_t>(magnitude));
}

std::string millisecondID(std::string_view prefix, std::string_view negative, std::string_view positive,
                          double milliseconds) {
    std::string id(prefix);
    // Zero and -0.0 are not below 0, so they take the positive word. Example: -100 gives
    // "sync-nudge-minus-100ms", and 2.7 gives "…plus-2ms".
    id += milliseconds < 0 ? negative : positive;
    return id + "-" + wholeMagnitude(milliseconds) + "ms";
}

}  // namespace

std::string TimingNudgePresentation::quickFineTuneAccessibilityID(const MillisecondNudgeControl& control) {
    return millisecondID("sync-quick-fine-tune-", "earlier", "later", control.milliseconds);
}

std::string TimingNudgePresentation::advancedNudgeAccessibilityID(const MillisecondNudgeControl& control) {
    return millisecondID("sync-nudge-", "minus", "plus", control.milliseconds);
}

std::string TimingNudgePresentation::frameNudgeAccessibilityID(const FrameNudgeControl& control) {
    // Negating in unsigned arithmetic keeps the most negative int64 from overflowing, since its
    // magnitude, 2^63, fits in uint64.
    const std::uint64_t magnitude =
        control.frames < 0 ? 0 - static_cast<std::uint64_t>(control.frames) : static_cast<std::uint64_t>(control.frames);
    return std::string("sync-nudge-") + (control.frames < 0 ? "minus" : "plus") + "-" + std::to_string(magnitude) +
           "-frame";
}

}  // namespace dz::presentation
