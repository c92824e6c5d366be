#pragma once
// The clips list's rules: its button texts, whether a take still needs lining up, the
// hint under the title, the clip count, the context menu's hear-only item and the
// per-clip accessibility identifiers.

#include <cstddef>
#include <string>
#include <string_view>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/Crypto/Uuid.h"

namespace dz::presentation {

namespace ClipsListPresentation {

inline constexpr const char* addVideosTitle = "Add videos";
inline constexpr const char* syncNextTitle = "Sync Next Take";
inline constexpr const char* syncNextHelp = "Open the next take that still needs to be lined up to the guide.";

// Whether a take other than the guide reads "Needs sync"; never without a guide.
bool hasUnsyncedTake(const models::StackProject& project);

// The hint under "Takes". `syncModeClip`: the take open in Sync Mode, if any.
std::string sidebarSubtitle(const models::StackProject& project, const models::StackClip* syncModeClip);

// "3/8".
std::string countText(std::size_t clipCount);

// The context menu's second item.
std::string soloMenuTitle(bool isSoloed);

// "Clip " + the take's name.
std::string rowAccessibilityLabel(std::string_view clipName);

// `prefix` followed by the clip's id in upper case ("clip-row-" + "6F9619FF-...").
std::string clipIdentifier(std::string_view prefix, const crypto::Uuid& id);

}  // namespace ClipsListPresentation

}  // namespace dz::presentation
