/*
 * Builds the guide picker's closed label and its entries from the project's clips and guide ID.
 */
#include "Dozazediz/Presentation/ReferenceSelectionPresentation.h"

namespace dz::presentation {

ReferenceSelectionPresentation::ReferenceSelectionPresentation(const models::StackProject& project)
    : selectedLabel("Choose guide") {
    const auto& referenceID = project.referenceClipID();
    // A guide ID that matches no clip keeps "Choose guide"; the first clip with that ID gives the
    // label.
    for (const auto& clip : project.clips())
        if (referenceID && clip.id == *referenceID) {
            selectedLabel = clip.name;
            break;
        }
    options.push_back({"none", std::nullopt, "None"});
    for (const auto& clip : project.clips()) options.push_back({clip.id.string(), clip.id, clip.name});
}

}  // namespace dz::presentation
