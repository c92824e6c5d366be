#pragma once
// The texts and choices of the phone pairing window and of the capture status banner, as
// pure functions of what they show: numbers in decimal without separators, whole numbers
// rounded halves away from zero, whatever locale the process has.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dozazediz/Presentation/EditorTheme.h"
#include "Dozazediz/Services/StudioCaptureReceipt.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/MetronomeSettings.h"
#include "DozazedizLocalTransport/TransferProgress.h"
#include "Platform/Json/Date.h"

namespace dz::presentation {

// What a phone pairing session's start needs of the open project.
struct PhonePairingStartRequest {
    domain::ProjectID projectID;
    std::string projectName;
    std::optional<std::filesystem::path> guideURL;        // the guide take's media; none without a guide
    std::optional<domain::AssetID> guideAssetID;
    std::optional<std::filesystem::path> projectPackageRoot;  // none: the project's default package
    domain::MetronomeSettings metronome;
    bool metronomeLocked = false;
    friend bool operator==(const PhonePairingStartRequest&, const PhonePairingStartRequest&) = default;
};

// The colours status texts and icons take besides the theme's: the desktop's green and
// orange for done and attention.
enum class PairingTone { green, orange, accent, accentText, muted };
ThemeColor pairingToneColor(PairingTone tone);

namespace PhonePairingPresentation {

// "Metronome on · 120 BPM · 50% volume · editable for first take", "Metronome off · locked
// after the first real take", ...
std::string metronomeSummary(const domain::MetronomeSettings& metronome, bool metronomeLocked);
// A fraction of 0...1 as a whole percentage (0.125 gives 13); not a number gives 0.
std::int64_t percentage(double fraction);
// "Measuring speed" while there is no rate, else the rate per second ("1.2 MB/s").
std::string speedText(double bytesPerSecond);
// "about 5s left", "about 1m 1s left", "about 2h left"; under one second reads one second.
std::string etaText(double secondsRemaining);
// Minutes and seconds since the import began ("00:59", "100:00"); "00:00" without a start
// or with a start in the future.
std::string elapsedImportText(const std::optional<Date>& since, Date now);
// "No capture warnings", "1 item needs review", "3 items need review".
std::string reviewCountText(std::int64_t warningCount);

// The transfer's status line: paused while the link recovers, else verifying, else the
// percentage received.
std::string transferStatusText(const transport::TransferProgress& progress, bool isConnectionRecovering);
// The pieces of the line under it, in order: the speed, then "· about …" while an
// estimate exists, "· resumed …" after a resume, "· retried N" after retries.
std::vector<std::string> transferDetailParts(const transport::TransferProgress& progress);

// What fills the window under its header: the first of these that holds.
enum class StateArea { spinner, pairingRow, errorPanel, empty };
StateArea stateArea(bool isStarting, bool hasDisplayState, bool hasErrorMessage);

}  // namespace PhonePairingPresentation

// What the banner reads of the pairing model.
struct CaptureStatus {
    std::optional<services::StudioCaptureReceipt> receivedTake;
    std::optional<std::string> importErrorMessage;
    bool isConnectionRecovering = false;
    std::optional<std::string> reconnectionMessage;
    bool isImportingTake = false;
    std::optional<transport::TransferProgress> transferProgress;
    bool hasConnectedDevice = false;
};

namespace CaptureStatusPresentation {

// Each value takes the first condition of its own order that holds.
std::string_view statusIcon(const CaptureStatus& status);
PairingTone statusColor(const CaptureStatus& status);
std::string statusTitle(const CaptureStatus& status);
std::string statusDetail(const CaptureStatus& status);
// The sending bar shows only while a transfer runs with no import, receipt or failure to
// report.
bool showsProgressBar(const CaptureStatus& status);
// The window's speed text with a lower-case "measuring speed".
std::string speedText(double bytesPerSecond);
// "iPhone capture status: " + title + ". " + detail.
std::string accessibilityLabel(const CaptureStatus& status);

}  // namespace CaptureStatusPresentation

}  // namespace dz::presentation
