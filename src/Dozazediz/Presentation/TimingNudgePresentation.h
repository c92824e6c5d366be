#pragma once
// The nudge buttons of the clip inspector's Sync tab: four fixed tables shown in order, a
// row identified by its label, and the accessibility identifiers made from a row's value.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dz::presentation {

struct MillisecondNudgeControl {
    std::string_view label;
    double milliseconds = 0;  // negative moves the take earlier
    friend bool operator==(const MillisecondNudgeControl&, const MillisecondNudgeControl&) = default;
};

struct FrameNudgeControl {
    std::string_view label;
    std::int64_t frames = 0;
    friend bool operator==(const FrameNudgeControl&, const FrameNudgeControl&) = default;
};

namespace TimingNudgePresentation {

inline constexpr std::array<MillisecondNudgeControl, 4> coarseControls = {{
    {"-5 s", -5000}, {"-1 s", -1000}, {"+1 s", 1000}, {"+5 s", 5000}}};
inline constexpr std::array<MillisecondNudgeControl, 4> millisecondControls = {{
    {"-100 ms", -100}, {"-10 ms", -10}, {"+10 ms", 10}, {"+100 ms", 100}}};
inline constexpr std::array<FrameNudgeControl, 2> frameControls = {{{"-1 frame", -1}, {"+1 frame", 1}}};
inline constexpr std::array<MillisecondNudgeControl, 2> quickFineTuneControls = {{
    {"Earlier 100 ms", -100}, {"Later 100 ms", 100}}};

// "sync-quick-fine-tune-earlier-100ms", "sync-quick-fine-tune-later-100ms".
std::string quickFineTuneAccessibilityID(const MillisecondNudgeControl& control);
// "sync-nudge-minus-5000ms", "sync-nudge-plus-10ms", ...
std::string advancedNudgeAccessibilityID(const MillisecondNudgeControl& control);
// "sync-nudge-minus-1-frame", "sync-nudge-plus-1-frame".
std::string frameNudgeAccessibilityID(const FrameNudgeControl& control);

}  // namespace TimingNudgePresentation

}  // namespace dz::presentation
