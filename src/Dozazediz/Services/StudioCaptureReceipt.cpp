/*
 * Turns one imported take into the receipt's display texts and flags. Each text is built by a
 * static helper from a single fact, so it can be produced on its own. The constructor only copies
 * and formats: it reads the take's clip, diagnostics, capture metadata and import record, and
 * joins the diagnostics path onto the project package root.
 */
#include "Dozazediz/Services/StudioCaptureReceipt.h"

#include "Platform/Text/Text.h"

namespace dz::services {

namespace {

// Microseconds as read on the receipt: whole microseconds below a millisecond,
// milliseconds with two decimals from there on.
std::string microsecondsText(std::uint32_t micros) {
    // Examples: 999 gives "999 µs", 1000 gives "1.00 ms" and 1234 gives "1.23 ms".
    if (micros >= 1000) return text::formatFixed(static_cast<double>(micros) / 1000.0, 2) + " ms";
    return std::to_string(micros) + " µs";
}

}  // namespace

StudioCaptureReceipt::StudioCaptureReceipt(const ImportedCapturedTake& imported, const std::filesystem::path& projectPackageRoot)
    : takeName(imported.clip.name),
      timingTitle(timingTitleFor(imported.diagnostics.automaticPlacementApplied, imported.diagnostics.classification)),
      timingDetail(imported.timingSummary),
      residualDetail(residualDetailFor(imported.diagnostics.predictedP95ErrorMicros)),
      audioSourceDetail(audioSourceDetailFor(imported.package.capture.audioSource)),
      audioVideoSyncDetail(audioVideoSyncDetailFor(imported.package.capture.audioVideoSync)),
      warningCount(static_cast<std::int64_t>(imported.diagnostics.warnings.size() + imported.diagnostics.failures.size())),
      guideHashMatched(imported.diagnostics.guideHashMatched),
      automaticallyPlaced(imported.diagnostics.automaticPlacementApplied),
      packageURL(imported.package.packageURL),
      diagnosticsURL(projectPackageRoot / imported.record.diagnosticsRelativePath),
      alreadyInProject(imported.wasAlreadyImported) {}

std::string StudioCaptureReceipt::timingTitleFor(bool automaticallyPlaced, timemap::TimeMapClass classification) {
    using timemap::TimeMapClass;
    // Without automatic placement the title asks for a check, whatever the classification.
    if (!automaticallyPlaced) return "Check timing";
    switch (classification) {
        case TimeMapClass::instrumentedCapture:
        case TimeMapClass::verifiedCapture:
        case TimeMapClass::calibratedCapture:
        case TimeMapClass::exactExternalMatch:
        // Capture-derived and strong external matches share this title; assisted, manual and
        // invalid classes fall through to the generic title below.
        case TimeMapClass::highConfidenceExternal: return "Received and synchronized";
        case TimeMapClass::assistedExternal:
        case TimeMapClass::manual:
        case TimeMapClass::invalid: break;
    }
    return "Synchronized automatically";
}

std::string StudioCaptureReceipt::residualDetailFor(std::uint32_t predictedP95ErrorMicros) {
    return "Clock fit p95: " + microsecondsText(predictedP95ErrorMicros);
}

std::string StudioCaptureReceipt::audioSourceDetailFor(const std::optional<capture::CaptureAudioSourceMetadata>& source) {
    // Missing metadata is reported as the built-in microphone, with no channel count.
    if (!source) return "Audio source: iPhone microphone";
    const std::string stored = " · stored " + std::to_string(source->storedChannelCount) + " ch";
    if (source->mode == capture::CaptureAudioInputMode::externalInterface)
        return "Audio source: external interface (" + source->deviceName.value_or(source->portType).str() + ")" + stored;
    return "Audio source: iPhone microphone" + stored;
}

std::string StudioCaptureReceipt::audioVideoSyncDetailFor(const std::optional<capture::CaptureAudioVideoSyncEvidence>& sync) {
    if (!sync) return "Audio/video sync evidence: unavailable";
    // Example: an offset p95 of 1500 µs and a drift of 3 give "... · p95 1.50 ms · drift 3 ppm".
    return "Audio/video sync: " + std::string(capture::rawValue(sync->classification)) + " · p95 " +
           microsecondsText(sync->offsetP95Micros) + " · drift " + std::to_string(sync->driftPartsPerMillion) + " ppm";
}

}  // namespace dz::services
