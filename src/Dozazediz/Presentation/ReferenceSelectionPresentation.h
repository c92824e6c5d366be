#pragma once
// The guide picker of the clips list and the header: the label of the closed picker and
// its entries, "None" first and then every clip in order.

#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/Crypto/Uuid.h"

namespace dz::presentation {

struct ReferencePickerOption {
    std::string listID;             // the clip's UUID text, or "none"
    std::optional<crypto::Uuid> id;  // none for "None"
    std::string label;
    friend bool operator==(const ReferencePickerOption&, const ReferencePickerOption&) = default;
};

struct ReferenceSelectionPresentation {
    std::string selectedLabel;  // the guide's name, or "Choose guide"
    std::vector<ReferencePickerOption> options;

    explicit ReferenceSelectionPresentation(const models::StackProject& project);

    friend bool operator==(const ReferenceSelectionPresentation&, const ReferenceSelectionPresentation&) = default;
};

}  // namespace dz::presentation
