/*
 * Builds the inspector's tab, layout-button and master-bus texts. A single table of tab entries,
 * indexed by each tab's position in the enum, backs every tab lookup: raw values, parsing, titles
 * and symbols. The table's row order must therefore match the order of InspectorTab's declaration.
 */
#include "Dozazediz/Presentation/InspectorPanelPresentation.h"

#include "Dozazediz/Presentation/InspectorValueTexts.h"

namespace dz::presentation {

namespace {

struct TabInfo {
    std::string_view rawValue;
    std::string_view title;
    std::string_view systemImage;
};

// Rows are indexed by the enumerator's integer value, so they must stay in sync, video, audio
// order. Reordering either the table or the enum would silently swap titles, symbols and raw
// values.
constexpr std::array<TabInfo, 3> kTabs = {{
    {"sync", "Sync", "waveform"},
    {"video", "Video", "rectangle.portrait"},
    {"audio", "Audio", "speaker.wave.2"},
}};

const TabInfo& info(InspectorTab tab) { return kTabs[static_cast<std::size_t>(tab)]; }

}  // namespace

std::string_view rawValue(InspectorTab tab) { return info(tab).rawValue; }

// Scans every tab and compares exactly, so an unknown string, or one cased differently such as
// "Sync", gives nullopt.
std::optional<InspectorTab> inspectorTabFromRawValue(std::string_view text) {
    for (const InspectorTab tab : kAllInspectorTabs)
        if (info(tab).rawValue == text) return tab;
    return std::nullopt;
}

std::string_view InspectorTabPresentation::title(InspectorTab tab) { return info(tab).title; }

std::string_view InspectorTabPresentation::systemImage(InspectorTab tab) { return info(tab).systemImage; }

// Depends only on whether draftPlan is set; the clip count and the selection play no part.
InspectorTab InspectorTabPresentation::initial(const models::StackProject& project) {
    return project.draftPlan ? InspectorTab::video : InspectorTab::sync;
}

std::string LayoutPresetPresentation::accessibilityLabel(const LayoutPresetControl& control) {
    return "Apply " + std::string(control.title) + " layout";
}

std::string LayoutPresetPresentation::accessibilityID(const LayoutPresetControl& control) {
    return "layout-" + std::string(models::rawValue(control.preset));
}

std::string MasterBusControlPresentation::percentText(double value) {
    return InspectorValueTexts::wholeNumber(value) + "%";
}

std::string MasterBusControlPresentation::decibelText(double value) {
    return InspectorValueTexts::fixed(value, 1, " dB");
}

// Either side is enough, so moving out of offline rendering refreshes the preview just as moving
// into it does.
bool MasterBusControlPresentation::editNeedsPreviewRefresh(const models::MasterBusSettings& before,
                                                           const models::MasterBusSettings& after) {
    return before.requiresRenderedMaster() || after.requiresRenderedMaster();
}

}  // namespace dz::presentation
