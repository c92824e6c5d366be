#pragma once
// The main window's frame: what its centre column shows, whether the inspector is there,
// the panes' widths, and the inputs of the pairing sheet for the open project.

#include <filesystem>
#include <optional>

#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Presentation/PhonePairingPresentation.h"
#include "DozazedizDomain/IDs.h"

namespace dz::presentation {

namespace MainWindowPresentation {

// The centre column: Sync Mode for one take against the guide, or the guided strip over
// the canvas. The status bar follows either.
enum class CentreContent { stack, syncMode };

struct Panes {
    CentreContent centre = CentreContent::stack;
    bool showsInspector = false;
    friend bool operator==(const Panes&, const Panes&) = default;
};

// Sync Mode only with a take open in it and a guide that is another clip; the inspector
// only outside Sync Mode (an open take counts even when Sync Mode cannot be shown) and
// with at least one clip.
Panes panes(const models::StackProject& project, const models::StackClip* syncModeClip,
            const models::StackClip* guideClip);

// A pane's width in points: what the user may drag it to, and where it starts.
struct PaneWidth {
    int minimum;
    int ideal;
    int maximum;
};
inline constexpr PaneWidth kClipsListWidth{250, 292, 330};
inline constexpr PaneWidth kInspectorWidth{286, 316, 360};

// The window's capture hub: the tag its identity's files are named from, and the name it
// advertises itself under.
inline constexpr const char* kHubIdentityTag = "bty.nfhclkkpg.zedkxxqg.okcefzff.c8";
inline constexpr const char* kHubServiceName = "Vororidir Avedir";
// The pairing model renews a code this long before it expires, and retries a failed
// refresh after this long (seconds).
inline constexpr double kPairingRenewalLeadTime = 15.0;
inline constexpr double kPairingRefreshRetryDelay = 2.0;

// What the pairing sheet is given for the open project: the project the pairing was last
// prepared for and its package, the open project's name and metronome, the lock, and the
// guide's media and asset (none without a guide clip).
PhonePairingStartRequest pairingSheetInputs(const models::StackProject& project, const models::StackClip* guideClip,
                                            const domain::ProjectID& pairingProjectID,
                                            const std::optional<std::filesystem::path>& packageRoot,
                                            bool metronomeLocked);

}  // namespace MainWindowPresentation

}  // namespace dz::presentation
