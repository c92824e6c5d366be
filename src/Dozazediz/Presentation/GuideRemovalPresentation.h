#pragma once
// Removing the guide makes another take the guide, against which every other take is
// lined up: the question asked first names both.

#include <optional>
#include <string>

#include "Dozazediz/Models/ProjectModel.h"

namespace dz::presentation::GuideRemovalPresentation {

// Whether removing the selected clip of `project` would take its guide away.
bool removesGuide(const models::StackProject& project, const std::optional<crypto::Uuid>& selected);

// "Remove the guide <name>? <next> becomes the guide." (the take that becomes the guide
// is the first other one); "Remove the guide <name>? The project is left without a guide."
// when it is the only clip.
std::string question(const models::StackProject& project);

inline constexpr const char* kRemove = "Remove Guide";
inline constexpr const char* kCancel = "Cancel";

}  // namespace dz::presentation::GuideRemovalPresentation
