#pragma once
// The inspector's panels as data: the clip inspector's tabs and which one opens, the
// starting layouts' buttons, the master bus rows' texts and the rule that picks how a
// master-bus edit reaches the preview, and the panels' fixed texts.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "Dozazediz/Engines/ClosedRange.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Models/ProjectSettings.h"

namespace dz::presentation {

enum class InspectorTab { sync, video, audio };

inline constexpr std::array<InspectorTab, 3> kAllInspectorTabs = {InspectorTab::sync, InspectorTab::video,
                                                                  InspectorTab::audio};

// "sync", "video", "audio".
std::string_view rawValue(InspectorTab tab);
std::optional<InspectorTab> inspectorTabFromRawValue(std::string_view text);

namespace InspectorTabPresentation {

inline constexpr std::string_view pickerLabel = "Adjust";
inline constexpr std::string_view pickerAccessibilityID = "inspector-tab-picker";

// "Sync", "Video", "Audio".
std::string_view title(InspectorTab tab);
// "waveform", "rectangle.portrait", "speaker.wave.2".
std::string_view systemImage(InspectorTab tab);
// Sync until the project has a first draft, Video once it has one.
InspectorTab initial(const models::StackProject& project);

}  // namespace InspectorTabPresentation

struct LayoutPresetControl {
    models::LayoutPreset preset = models::LayoutPreset::twoStack;
    std::string_view title;
    std::string_view systemImage;
    friend bool operator==(const LayoutPresetControl&, const LayoutPresetControl&) = default;
};

namespace LayoutPresetPresentation {

// The first four sit in a grid of two columns, the last one below at full width.
inline constexpr std::array<LayoutPresetControl, 5> controls = {{
    {models::LayoutPreset::twoStack, "Duet Stack", "rectangle.split.2x1"},
    {models::LayoutPreset::twoSideBySide, "Duet Side by Side", "rectangle.split.1x2"},
    {models::LayoutPreset::fourGrid, "Quartet Grid", "square.grid.2x2"},
    {models::LayoutPreset::eightGrid, "Choir Grid", "square.grid.3x3"},
    {models::LayoutPreset::mainPlusInsets, "Lead with Backing", "rectangle.inset.filled"},
}};

inline constexpr std::string_view sectionTitle = "Stack style";
inline constexpr std::string_view sectionSubtitle = "Apply a clean starting layout to every take.";

// "Apply Quartet Grid layout".
std::string accessibilityLabel(const LayoutPresetControl& control);
// "layout-" and the preset's raw value.
std::string accessibilityID(const LayoutPresetControl& control);

}  // namespace LayoutPresetPresentation

namespace NoSelectionPresentation {

inline constexpr std::string_view sectionTitle = "Select a Take";
inline constexpr std::string_view sectionSubtitle = "Choose a take from the left rail or click one on the canvas.";
inline constexpr std::string_view body =
    "Then use this panel to mark sync cues, adjust layout, balance sound, and fine-tune timing.";

}  // namespace NoSelectionPresentation

namespace MasterBusControlPresentation {

inline constexpr std::string_view sectionTitle = "Full mix";
inline constexpr std::string_view sectionSubtitle = "Shape the sound of the finished video.";
inline constexpr std::string_view volumeTitle = "Volume";
inline constexpr std::string_view blendTakesTitle = "Blend takes";
inline constexpr std::string_view blendTitle = "Blend";
inline constexpr std::string_view outputGainTitle = "Output gain";
inline constexpr std::string_view protectTitle = "Protect from clipping";
inline constexpr engines::ClosedRange volumeRange{-24, 12};
inline constexpr engines::ClosedRange blendRange{0, 100};
inline constexpr engines::ClosedRange outputGainRange{-6, 12};

// The nearest whole number and "%" (35.5 gives 36%, -0.4 gives 0%).
std::string percentText(double value);
// "%.1f dB" ("-3.0 dB").
std::string decibelText(double value);
// A master-bus edit from `before` to `after` refreshes the preview when either needs
// offline rendering; otherwise the live mix is pushed.
bool editNeedsPreviewRefresh(const models::MasterBusSettings& before, const models::MasterBusSettings& after);

}  // namespace MasterBusControlPresentation

}  // namespace dz::presentation
