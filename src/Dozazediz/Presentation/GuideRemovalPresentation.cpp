/*
 * Decides whether deleting the selected clip would take away the project's guide, and words the
 * confirmation question. Both functions look only at referenceClipID and the clip list. question
 * assumes the guide is the clip being removed and names the first non-guide clip as its successor.
 */
#include "Dozazediz/Presentation/GuideRemovalPresentation.h"

#include <algorithm>

namespace dz::presentation::GuideRemovalPresentation {

bool removesGuide(const models::StackProject& project, const std::optional<crypto::Uuid>& selected) {
    const auto& guide = project.referenceClipID();
    // A selection and a guide must both exist and match. The guide must then still be among the
    // clips, so a guide ID that names no clip gives false.
    if (!selected || !guide || *selected != *guide) return false;
    const auto& clips = project.clips();
    return std::any_of(clips.begin(), clips.end(), [&](const models::StackClip& c) { return c.id == *guide; });
}

std::string question(const models::StackProject& project) {
    const auto& clips = project.clips();
    const auto& guide = project.referenceClipID();
    const auto isGuide = [&](const models::StackClip& c) { return guide && c.id == *guide; };
    const auto guideClip = std::find_if(clips.begin(), clips.end(), isGuide);
    // A guide ID that matches no clip, or a missing guide, is worded as "the guide".
    const std::string name = guideClip == clips.end() ? std::string("the guide") : guideClip->name;
    // The project falls back to its first remaining clip.
    const auto next = std::find_if_not(clips.begin(), clips.end(), isGuide);
    const std::string first = "Remove the guide " + name + "? ";
    if (next == clips.end()) return first + "The project is left without a guide.";
    return first + next->name + " becomes the guide.";
}

}  // namespace dz::presentation::GuideRemovalPresentation
