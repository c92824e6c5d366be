/*
 * Builds the display state of one take's row once, in the constructor, from the clip and whether
 * it is the guide. After that the struct holds only finished strings and compares by value. The
 * sync button's accessibility label is built separately from a clip name.
 */
#include "Dozazediz/Presentation/ClipRowPresentation.h"

#include "Dozazediz/Engines/TimelineAlignmentEngine.h"
#include "Dozazediz/Presentation/SyncModePresentation.h"
#include "Platform/Text/Text.h"

namespace dz::presentation {

ClipRowPresentation::ClipRowPresentation(const models::StackClip& clip, bool isGuide)
    : name(clip.name),
      volumeText(text::formatFixed(clip.audioSettings.volumeDB, 1) + " dB"),
      timingText("Start " + engines::TimelineOffsetFormatter::label(clip.timelineStart.time().seconds())),
      syncActionTitle("Open sync") {
    // The first badge is always the status. A guide shows kGuideBadge instead of its sync label,
    // which is what lets isAccentBadge pick it out, and "Muted" can only come after it.
    badges.push_back(isGuide ? std::string(ClipRowTexts::kGuideBadge)
                             : SyncModePresentation::statusLabel(clip, /*isGuide=*/false));
    if (clip.audioSettings.mute) badges.emplace_back("Muted");
    // When solo is on, the filled symbol and texts offer to clear hear-only mode; otherwise the
    // outline symbol and texts offer to turn it on. Both accessibility labels name the clip.
    if (clip.audioSettings.solo) {
        soloSystemImage = "headphones.circle.fill";
        soloHelpText = "Clear hear-only mode";
        soloAccessibilityLabel = "Clear hear-only mode for " + clip.name;
    } else {
        soloSystemImage = "headphones.circle";
        soloHelpText = "Hear only this take";
        soloAccessibilityLabel = "Hear only " + clip.name;
    }
}

std::string ClipRowTexts::syncAccessibilityLabel(std::string_view clipName) {
    return "Open sync for " + std::string(clipName);
}

}  // namespace dz::presentation
