#pragma once
// The editor's launch: the instance lock, the hand-over to a running editor when another
// holds it, then the application object, the store and the window.

#include <string>
#include <vector>

#include "Dozazediz/App/EditorShell.h"
#include "Dozazediz/App/Launch.h"

namespace dz::app {

inline constexpr const char* kNeedsDisplay =
    "Dozazediz needs a display to open the editor. Use --export or --create-demo-media without one.";

// Runs the editor for `plan` until the user quits; the result is the exit status.
int runEditor(const std::vector<std::string>& arguments, const LaunchPlan& plan, const EditorShell::RootView& rootView);

// The whole program for the given arguments: a command-line request, decided before any
// Qt object exists, or the editor with `rootView` as its window's content.
int runApplication(const std::vector<std::string>& arguments, const EditorShell::RootView& rootView);

}  // namespace dz::app
