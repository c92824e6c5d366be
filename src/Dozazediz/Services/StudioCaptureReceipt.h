#pragma once
// The Mac's account of a take that arrived from the phone and joined the project, as the
// pairing window shows it: the take, how it was timed, how good the clock fit and the
// audio/video agreement are, where its sound came from, what needs review, and where its
// package and diagnostics lie. None of it goes back to the phone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "Dozazediz/Services/CapturedAssetImportService.h"
#include "DozazedizCaptureProtocol/AudioVideoSync.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasCapture.h"
#include "DozazedizTimeMap/TimeMap.h"

namespace dz::services {

struct StudioCaptureReceipt {
    std::string takeName;
    std::string timingTitle;
    std::string timingDetail;
    std::string residualDetail;
    std::string audioSourceDetail;
    std::string audioVideoSyncDetail;
    std::int64_t warningCount = 0;  // warnings plus failures of the import diagnostics
    bool guideHashMatched = false;
    bool automaticallyPlaced = false;
    std::filesystem::path packageURL;
    std::filesystem::path diagnosticsURL;
    // The take was in the project before it was sent again: nothing new arrived, and the
    // timing texts are those of its own import.
    bool alreadyInProject = false;

    StudioCaptureReceipt() = default;
    // Never fails.
    StudioCaptureReceipt(const ImportedCapturedTake& imported, const std::filesystem::path& projectPackageRoot);

    // The texts, each from the one fact it reports.
    static std::string timingTitleFor(bool automaticallyPlaced, timemap::TimeMapClass classification);
    // "Clock fit p95: 1.00 ms" from 1000 µs on, "Clock fit p95: 999 µs" below.
    static std::string residualDetailFor(std::uint32_t predictedP95ErrorMicros);
    static std::string audioSourceDetailFor(const std::optional<capture::CaptureAudioSourceMetadata>& source);
    static std::string audioVideoSyncDetailFor(const std::optional<capture::CaptureAudioVideoSyncEvidence>& sync);

    friend bool operator==(const StudioCaptureReceipt&, const StudioCaptureReceipt&) = default;
};

// What the pairing window is told about one received take: in the project, or not with
// the reason.
class StudioCaptureImportOutcome {
public:
    static StudioCaptureImportOutcome received(StudioCaptureReceipt receipt) {
        return StudioCaptureImportOutcome(std::move(receipt));
    }
    static StudioCaptureImportOutcome failed(std::string text) { return StudioCaptureImportOutcome(std::move(text)); }

    // Null for a failure.
    const StudioCaptureReceipt* receipt() const { return std::get_if<StudioCaptureReceipt>(&value_); }
    // Null for a receipt.
    const std::string* failureText() const { return std::get_if<std::string>(&value_); }

    friend bool operator==(const StudioCaptureImportOutcome&, const StudioCaptureImportOutcome&) = default;

private:
    explicit StudioCaptureImportOutcome(StudioCaptureReceipt receipt) : value_(std::move(receipt)) {}
    explicit StudioCaptureImportOutcome(std::string text) : value_(std::move(text)) {}
    std::variant<StudioCaptureReceipt, std::string> value_;
};

}  // namespace dz::services
