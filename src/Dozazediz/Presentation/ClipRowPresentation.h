#pragma once
// One take's row in the clips list: its name and status badges, its level and start, the
// sync button's title and the hear-only button's symbol, help and label.

#include <string>
#include <string_view>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"

namespace dz::presentation {

struct ClipRowPresentation {
    std::string name;
    // The status badge ("Guide" or the take's sync status), then "Muted" when muted.
    std::vector<std::string> badges;
    std::string volumeText;  // "-6.0 dB"
    std::string timingText;  // "Start +1.500s", "Start 0.000s"
    std::string syncActionTitle;
    std::string soloSystemImage;
    std::string soloHelpText;
    std::string soloAccessibilityLabel;

    ClipRowPresentation(const models::StackClip& clip, bool isGuide);

    friend bool operator==(const ClipRowPresentation&, const ClipRowPresentation&) = default;
};

namespace ClipRowTexts {

inline constexpr std::string_view kGuideBadge = "Guide";
inline constexpr std::string_view kSyncHelp = "Open sync for this take";

// The "Guide" badge is drawn in the accent colours, every other badge in the muted ones.
inline bool isAccentBadge(std::string_view badge) { return badge == kGuideBadge; }
std::string syncAccessibilityLabel(std::string_view clipName);

}  // namespace ClipRowTexts

}  // namespace dz::presentation
