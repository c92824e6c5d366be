#pragma once
// The editor's Project, Transport and Support menus. Every item is always enabled: the
// store answers a precondition it misses on its status line.

#include <QMenuBar>

#include "Dozazediz/Presentation/DesktopIntegration.h"
#include "Dozazediz/Stores/ProjectStore.h"
#include "Dozazediz/Views/QuitQuestion.h"

namespace dz::app {

inline constexpr const char* kFirstExportChecklist =
    "First Dozazediz export checklist\n\n"
    "1. Open Project > Open Demo Project if you do not have takes ready.\n"
    "2. Press Space to preview the guide, synchronized takes, and vertical stack.\n"
    "3. If a take feels late or early, use the guide and sync controls to line it up by the same cue.\n"
    "4. Choose Project > Export Vertical Video... and save the MP4.\n"
    "5. Open the exported file and confirm it is ready for TikTok, Reels, or Shorts.\n"
    "6. Use Support > Send Export Report... if anything failed or if the export worked.\n\n"
    "No media or telemetry is sent automatically.";

// What the menus reach outside the store: the clipboard and the desktop's handler for a
// mail or web address.
struct MenuServices {
    presentation::Pasteboard& pasteboard;
    presentation::LinkOpener& links;
};

// The desktop's: the Qt clipboard and the default mail program or browser.
MenuServices& desktopMenuServices();

// Opening another project or the demo goes through `guard` (which asks about unsaved
// work first) when there is one.
void buildApplicationMenus(QMenuBar& menuBar, stores::ProjectStore& store,
                           MenuServices& services = desktopMenuServices(), views::EditorEndGuard* guard = nullptr);

}  // namespace dz::app
