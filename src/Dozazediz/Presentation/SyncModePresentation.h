#pragma once
// The short sync label of a take, shared by the clips list, the header, the workflow
// strip and the store's search for the next take to sync. A take still needs syncing
// exactly when its label is "Needs sync"; "Review sync" does not count.

#include <string>

#include "Dozazediz/Models/ClipModel.h"

namespace dz::presentation {

namespace SyncModePresentation {

// "Guide", "Fine-tuned", "Synced", "Auto-synced", "Review sync" or "Needs sync". Reads the
// take's manual correction, external evidence, sync status and take anchor; never its
// time map or slate suggestion.
std::string statusLabel(const models::StackClip& clip, bool isGuide);

}  // namespace SyncModePresentation

}  // namespace dz::presentation
