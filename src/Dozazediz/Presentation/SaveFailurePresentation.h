#pragma once
// What the status line says when the project could not be written: that the project was
// not saved, and why in the user's words, naming the project's own file rather than the
// system's message about whatever path the system refused.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace dz::presentation {

namespace SaveFailurePresentation {

// "Could not save " + the project's name + ": " + the reason.
std::string couldNotSave(std::string_view projectName, std::string_view reason);

// Why writing failed: `projectFile` is the name of the project's own file (none while the
// project has none), `folder` the folder that was written to (none when unknown). For
// example "There is no room left on the disk for Duet.dozazediz.json. Free some space, then
// save again." A refusal with no words of its own here names `failedPath`, the file the
// system refused, when it is known.
std::string reason(std::error_code error, const std::optional<std::string>& projectFile,
                   const std::optional<std::string>& folder,
                   const std::optional<std::string>& failedPath = std::nullopt);

}  // namespace SaveFailurePresentation

}  // namespace dz::presentation
