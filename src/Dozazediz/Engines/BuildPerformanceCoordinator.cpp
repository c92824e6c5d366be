/*
 * Builds the first draft of a project in one pass: build() checks the guide, the takes, their IDs,
 * the canvas and every clip's times, then works on a copy. The copy is laid out with the preset
 * for its take count and its master bus is set; each laid-out clip then gets a role (guide, lead
 * or backing) and a TimingDecision from timingDecision(), which applies accepted() and valid() to
 * its time map, external evidence and saved manual correction. That decision sets the clip's
 * start, sync status and audio settings and becomes a DraftClipSuggestion. renderClipPlan() then
 * turns each updated clip into fixed-point render data, and both plans are validated and checked
 * to cover exactly the project's clips before being stored in the copy.
 */
#include "Dozazediz/Engines/BuildPerformanceCoordinator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>


#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Engines/CanvasLayoutSlots.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizTimeMap/ExternalSyncEvidence.h"
#include "DozazedizTimeMap/TimeMap.h"
#include "Platform/MediaTime/MediaTime.h"
#include "Platform/Numeric/Conversion.h"

namespace dz::engines {

namespace {

using domain::RationalTime;
using domain::TimeMapID;
using models::ClipSyncStatus;
using models::LayoutPreset;
using models::StackClip;
using models::StackProject;
using timemap::TimeMap;
using timemap::TimeMapClass;

// These texts become the explanation of a take's DraftClipSuggestion; the untrusted one is shared
// by every take that timingDecision() refuses.
constexpr const char* kGuideExplanation = "Kept this take as the project guide and timing reference.";
constexpr const char* kUntrustedExplanation =
    "Timing is not accepted yet; this take is muted until it is reviewed in Sync Mode.";
constexpr const char* kCorrectionExplanation =
    "Retained the saved manual correction on top of accepted timing evidence.";
constexpr const char* kReviewedExplanation = "Retained this take's reviewed timeline placement.";

// Capture classes come with their own clock evidence, so they may drift a little more than
// the audio match may before the take is sent for review.
constexpr std::uint32_t kCaptureRateToleranceParts = 1000;
// Wider than kCaptureRateToleranceParts; both go to isSingleSegmentCompatibleWithUnitRate() in
// accepted(), which also compares kExternalMaximumP95Micros with the evidence's
// predictedP95ErrorMicros, so a value equal to the limit still passes.
constexpr std::uint32_t kExternalRateToleranceParts = 1500;
constexpr std::uint32_t kExternalMaximumP95Micros = 15000;

// Starting levels by role: guide -6, lead -5, every backing take -9; build() writes them into each
// clip's audio settings and, rounded to whole numbers, into its suggestion.
constexpr double kGuideLevelDB = -6;
constexpr double kLeadLevelDB = -5;
constexpr double kBackingLevelDB = -9;
// Left and right alternately, widening, then close to the centre.
constexpr std::array<double, 6> kBackingPans = {-0.35, 0.35, -0.6, 0.6, -0.18, 0.18};

// The outcome for one take. timeMapID is set only for a take with an accepted time map;
// timelineStart only when the take's start is to be written; isAmbiguous marks a take that build()
// mutes and sets to needsSync.
struct TimingDecision {
    std::optional<TimeMapID> timeMapID;
    std::optional<RationalTime> timelineStart;
    bool isAmbiguous = false;
    std::string explanation;
};

// Refusal: no map, the start left as it is, and the take muted.
TimingDecision untrusted() { return {std::nullopt, std::nullopt, true, kUntrustedExplanation}; }

// Nearest whole number, halves away from zero. Values beyond the 64-bit range saturate
// (and NaN takes the lowest value) so that the plan's own range checks refuse them.
std::int64_t nearestWhole(double value) {
    if (std::isnan(value)) return std::numeric_limits<std::int64_t>::min();
    return numeric::saturatingRoundedInt64(value);
}

// The exact rational form of a stored media time, or nothing when it has none.
std::optional<RationalTime> rationalTime(const media::MediaTime& time) {
    // Invalid, non-numeric or non-positive-timescale times, and any time the RationalTime
    // constructor refuses with RationalTimeError, come back empty rather than throwing.
    if (!time.isValid() || !time.isNumeric() || time.timescale <= 0) return std::nullopt;
    try {
        return RationalTime(time);
    } catch (const domain::RationalTimeError&) {
        return std::nullopt;
    }
}

// Runs a validate()-style check and reports whether it returned normally; any std::exception it
// throws becomes false, while exceptions of other types still propagate.
template <class Check>
bool passes(Check&& check) {
    try {
        check();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool isCaptureClass(TimeMapClass c) {
    return c == TimeMapClass::instrumentedCapture || c == TimeMapClass::verifiedCapture ||
           c == TimeMapClass::calibratedCapture;
}

bool isExternalMatchClass(TimeMapClass c) {
    return c == TimeMapClass::exactExternalMatch || c == TimeMapClass::highConfidenceExternal;
}

// Whether a take's time map can be trusted without review. The map must validate, belong to this
// project and to the clip's asset, and have no hard failures. Capture and manual classes then need
// only a single segment within kCaptureRateToleranceParts of unit rate; external-match classes
// also need automatic evidence for this project whose guide and take assets are the project's
// guide asset and the clip's asset, whose proposed map equals this map exactly, and whose
// predicted P95 error is within the limit. Every other class is refused.
bool accepted(const TimeMap& timeMap, const StackClip& clip, const domain::ProjectID& projectID,
              const std::optional<domain::AssetID>& guideAssetID) {
    if (!passes([&] { timeMap.validate(); })) return false;
    if (!(timeMap.projectID == projectID)) return false;
    if (!clip.assetID || !(*clip.assetID == timeMap.assetID)) return false;
    if (!timeMap.quality.hardFailures.empty()) return false;

    const TimeMapClass classification = timeMap.quality.classification;
    if (isCaptureClass(classification) || classification == TimeMapClass::manual)
        return timeMap.isSingleSegmentCompatibleWithUnitRate(kCaptureRateToleranceParts);
    if (!isExternalMatchClass(classification)) return false;

    if (!clip.externalSyncEvidence) return false;
    const timemap::ExternalSyncEvidence& evidence = *clip.externalSyncEvidence;
    if (!passes([&] { evidence.validate(); })) return false;
    if (evidence.decision != timemap::ExternalSyncDecision::automatic) return false;
    if (!(evidence.projectID == projectID)) return false;
    // A guide with no asset leaves guideAssetID empty, which refuses every external match.
    if (!guideAssetID || !(*guideAssetID == evidence.guideAssetID)) return false;
    if (!(*clip.assetID == evidence.takeAssetID)) return false;
    if (!evidence.proposedTimeMap || !(*evidence.proposedTimeMap == timeMap)) return false;
    if (evidence.confidence.predictedP95ErrorMicros > kExternalMaximumP95Micros) return false;
    return timeMap.isSingleSegmentCompatibleWithUnitRate(kExternalRateToleranceParts);
}

// Whether a saved manual correction still describes the take as it stands.
bool valid(const timemap::ManualTimingCorrectionEvidence& correction, const StackClip& clip,
           const std::optional<TimeMapID>& expectedTimeMapID) {
    if (!passes([&] { correction.validate(); })) return false;
    // Optional comparison: a take without a time map passes nullopt, so its correction must name
    // no base map; a take with a map needs that exact map's ID.
    if (correction.baseTimeMapID != expectedTimeMapID) return false;
    const std::optional<RationalTime> start = rationalTime(clip.timelineStart.time());
    // The take's current start must equal the corrected start exactly, so a take moved after its
    // correction no longer passes.
    return start && *start == correction.correctedTimelineStart;
}

// Called only for maps that accepted() let through, so a class that is neither capture nor
// external match here is manual.
const char* acceptedExplanation(TimeMapClass classification) {
    if (isCaptureClass(classification)) return "Applied accepted instrumented-capture timing.";
    if (isExternalMatchClass(classification)) return "Applied accepted high-confidence local audio timing.";
    return "Applied accepted manual timing evidence.";
}

// Checks run in order: the guide is always trusted and keeps its start; needsSync refuses a take
// even with a good map; a take with a map needs accepted() and then either no correction or a
// valid one; a take without a map counts only when already reviewed (synced or fineTuned) and any
// correction it carries names no base map.
TimingDecision timingDecision(const StackClip& clip, bool isGuide, const domain::ProjectID& projectID,
                              const std::optional<domain::AssetID>& guideAssetID) {
    if (isGuide) return {std::nullopt, std::nullopt, false, kGuideExplanation};
    if (clip.syncStatus == ClipSyncStatus::needsSync) return untrusted();

    if (clip.timeMap) {
        const TimeMap& timeMap = *clip.timeMap;
        if (!accepted(timeMap, clip, projectID, guideAssetID)) return untrusted();
        const TimeMapID mapID(timeMap.id);
        if (!clip.manualTimingCorrection) {
            try {
                // Without a correction the take's start moves to where its map puts the take's own
                // time zero; if projectTime() throws, the take is refused instead.
                return {mapID, timeMap.projectTime(RationalTime::zero()), false,
                        acceptedExplanation(timeMap.quality.classification)};
            } catch (const std::exception&) {
                return untrusted();
            }
        }
        if (valid(*clip.manualTimingCorrection, clip, mapID))
            return {mapID, clip.manualTimingCorrection->correctedTimelineStart, false, kCorrectionExplanation};
        return untrusted();
    }

    const bool reviewed = clip.syncStatus == ClipSyncStatus::synced || clip.syncStatus == ClipSyncStatus::fineTuned;
    if (reviewed && (!clip.manualTimingCorrection || valid(*clip.manualTimingCorrection, clip, std::nullopt)))
        return {std::nullopt, std::nullopt, false, kReviewedExplanation};
    return untrusted();
}

std::string_view presetName(LayoutPreset preset) {
    switch (preset) {
        case LayoutPreset::twoSideBySide: return "Duet Side by Side";
        case LayoutPreset::fourGrid: return "Quartet Grid";
        case LayoutPreset::eightGrid: return "Choir Grid";
        default: return "";  // never chosen for two or more clips
    }
}

// Width and height must each lie in 2 to 16384 and the frame rate in 1 to 240, bounds included;
// NaN and infinities fail isfinite(). For example a 1080 by 1920 canvas at 30 passes, while a
// frame rate of 0 makes build() throw invalidCanvas.
bool canvasIsUsable(const models::CanvasFrame& canvas) {
    const auto within = [](double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; };
    return within(canvas.width, 2, 16384) && within(canvas.height, 2, 16384) && within(canvas.frameRate, 1, 240);
}

// Fixed-point form of one clip for the RenderPlan: fractions become permille (scale 0.5 to 500,
// pan -0.35 to -350, crop width 1 to 1000), degrees become millidegrees and volume is rounded to
// whole dB (-5.4 to -5). A start or duration with no exact rational form throws invalidClip for
// that clip.
domain::RenderClipPlan renderClipPlan(const StackClip& clip) {
    const std::optional<RationalTime> start = rationalTime(clip.timelineStart.time());
    const std::optional<RationalTime> duration = rationalTime(clip.duration.time());
    if (!start || !duration) throw BuildPerformanceError::invalidClip(clip.id);

    const models::ClipVisualLayout& v = clip.visualLayout;
    const models::ClipAudioSettings& a = clip.audioSettings;
    domain::RenderClipPlan plan;
    plan.clipID = clip.id;
    plan.assetID = clip.assetID;
    plan.timelineStart = *start;
    plan.duration = *duration;
    plan.x = nearestWhole(v.x);
    plan.y = nearestWhole(v.y);
    plan.scalePermille = nearestWhole(v.scale * 1000);
    plan.volumeDB = nearestWhole(a.volumeDB);
    plan.panPermille = nearestWhole(a.pan * 1000);
    plan.muted = a.mute;
    plan.zIndex = v.zIndex;
    plan.rotationMilliDegrees = nearestWhole(v.rotationDegrees * 1000);
    plan.opacityPermille = nearestWhole(v.opacity * 1000);
    plan.cropXPermille = nearestWhole(v.crop.x * 1000);
    plan.cropYPermille = nearestWhole(v.crop.y * 1000);
    plan.cropWidthPermille = nearestWhole(v.crop.width * 1000);
    plan.cropHeightPermille = nearestWhole(v.crop.height * 1000);
    return plan;
}

// Compares the set of IDs in items with clipIDs: a missing or extra ID fails, but a repeated ID
// collapses into one and is not detected here.
template <class Item, class GetID>
bool coversExactly(const std::vector<Item>& items, GetID&& getID, const std::unordered_set<crypto::Uuid>& clipIDs) {
    std::unordered_set<crypto::Uuid> ids;
    for (const Item& item : items) ids.insert(getID(item));
    return ids == clipIDs;
}

}  // namespace

const char* BuildPerformanceError::what() const noexcept {
    switch (kind_) {
        case Kind::invalidClip: return "A take has an unreadable duration. Remove that take and import it again.";
        case Kind::invalidTiming:
            return "A take has timing that cannot be used. Open Sync Mode and check its timing before building again.";
        case Kind::noGuide: return "Choose a guide before building the performance.";
        case Kind::noTakes: return "Add at least one take before building the performance.";
        case Kind::invalidProject:
            return "This project contains conflicting take records. Remove and re-import the affected take.";
        case Kind::invalidCanvas:
            return "The video size or frame rate is invalid. Create a new project and import the takes again.";
    }
    return "";
}

// A function-local static, built once on the first call; every call returns the same object.
const domain::ProducerVersion& BuildPerformanceCoordinator::producer() {
    static const domain::ProducerVersion stamp =
        domain::ProducerVersion::current("Dozazediz.BuildPerformance", "1.0.0");
    return stamp;
}

BuiltPerformance BuildPerformanceCoordinator::build(const StackProject& source) {
    const std::vector<StackClip>& sourceClips = source.clips();

    // The guide is the clip named by referenceClipID(); no ID, or an ID that no clip has, throws
    // noGuide.
    const std::optional<crypto::Uuid>& guideID = source.referenceClipID();
    const StackClip* guide = nullptr;
    if (guideID)
        for (const StackClip& clip : sourceClips)
            if (clip.id == *guideID) {
                guide = &clip;
                break;
            }
    if (!guide) throw BuildPerformanceError::noGuide();

    // The lead is the first clip in list order that is not the guide; with no such clip noTakes is
    // thrown, so later steps always see at least two clips.
    std::optional<crypto::Uuid> leadID;
    for (const StackClip& clip : sourceClips)
        if (clip.id != guide->id) {
            leadID = clip.id;
            break;
        }
    if (!leadID) throw BuildPerformanceError::noTakes();

    std::unordered_set<crypto::Uuid> clipIDs;
    for (const StackClip& clip : sourceClips) clipIDs.insert(clip.id);
    // A repeated clip ID makes the set smaller than the list; for example three clips with two
    // distinct IDs throw invalidProject.
    if (clipIDs.size() < sourceClips.size()) throw BuildPerformanceError::invalidProject();

    if (!canvasIsUsable(source.canvas)) throw BuildPerformanceError::invalidCanvas();

    // Duration must be numeric and strictly above zero and start numeric; the first clip failing
    // throws invalidClip. renderClipPlan() later also refuses times without an exact rational
    // form.
    for (const StackClip& clip : sourceClips) {
        const media::MediaTime duration = clip.duration.time();
        const media::MediaTime start = clip.timelineStart.time();
        if (!duration.isNumeric() || !(duration > media::MediaTime::zero()) || !start.isNumeric())
            throw BuildPerformanceError::invalidClip(clip.id);
    }

    // Every change is made on this copy, so a throw at any later step leaves source untouched.
    StackProject project = source;
    const crypto::Uuid guideClipID = guide->id;
    const std::optional<domain::AssetID> guideAssetID = guide->assetID;

    // At least two clips reach here, so the preset is side by side, four grid or eight grid, never
    // main-plus-insets; for example three takes give the four grid.
    const LayoutPreset preset = layoutPresetForClipCount(sourceClips.size());
    // apply() keeps clip order, so the loop below visits clips in source order and the lead found
    // above is still the first non-guide clip.
    project.replaceClips(CanvasLayoutEngine::apply(preset, project.clips(), project.canvas));

    // Master bus starting values; the RenderPlan repeats them by hand in its own units (gain -1 dB
    // as -10 tenths, glue 20 as 200 permille), so the two sets have to be kept in step.
    project.masterBus.gainDB = -1.0;
    project.masterBus.compressorEnabled = true;
    project.masterBus.limiterEnabled = true;
    project.masterBus.reverbAmount = 0;
    project.masterBus.glueCompressionAmount = 20;
    project.masterBus.glueCompressionMakeupDB = 0;

    std::vector<TimeMapID> acceptedTimeMapIDs;
    std::vector<crypto::Uuid> ambiguousClipIDs;
    std::vector<domain::DraftClipSuggestion> suggestions;
    std::size_t backingIndex = 0;
    // A copy, so updateClip() changing the project's clips does not disturb this loop.
    const std::vector<StackClip> laidOut = project.clips();
    for (const StackClip& clip : laidOut) {
        const bool isGuide = clip.id == guideClipID;
        const domain::DraftClipRole role = isGuide ? domain::DraftClipRole::guide
                                           : clip.id == *leadID ? domain::DraftClipRole::lead
                                                                : domain::DraftClipRole::backing;

        const TimingDecision decision = timingDecision(clip, isGuide, project.id, guideAssetID);
        if (decision.isAmbiguous) ambiguousClipIDs.push_back(clip.id);
        if (decision.timeMapID) acceptedTimeMapIDs.push_back(*decision.timeMapID);

        // Guide and lead stay centred; each backing take takes the next pan, the sixth and later
        // all at 0.18 because the index is clamped to the last entry (backingIndex 7 reads entry
        // 5).
        double level = kGuideLevelDB;
        double pan = 0;
        if (role == domain::DraftClipRole::lead) {
            level = kLeadLevelDB;
        } else if (role == domain::DraftClipRole::backing) {
            level = kBackingLevelDB;
            pan = kBackingPans[std::min(backingIndex, kBackingPans.size() - 1)];
            ++backingIndex;
        }

        // Only a decided start overwrites the clip's start, and the guide's sync status is left
        // alone. Other takes become needsSync when ambiguous, otherwise synced, or fineTuned when
        // they carry a manual correction. The audio settings are replaced whole: level, pan, mute
        // equal to isAmbiguous, and every remaining setting false or zero.
        project.updateClip(clip.id, [&](StackClip& c) {
            if (decision.timelineStart) c.timelineStart = models::CodableCMTime(decision.timelineStart->cmTime());
            if (!isGuide) {
                c.syncStatus = decision.isAmbiguous       ? ClipSyncStatus::needsSync
                               : !c.manualTimingCorrection ? ClipSyncStatus::synced
                                                           : ClipSyncStatus::fineTuned;
            }
            c.audioSettings = models::ClipAudioSettings{level, pan, decision.isAmbiguous, false, false, false, 0};
        });

        domain::DraftClipSuggestion suggestion;
        suggestion.clipID = clip.id;
        suggestion.assetID = clip.assetID;
        // An untrusted take is reported as ambiguous instead of its role; pan is in hundredths, so
        // a backing pan of -0.35 becomes -35, and a level of -9 dB stays -9.
        suggestion.role = decision.isAmbiguous ? domain::DraftClipRole::ambiguous : role;
        suggestion.timeMapID = decision.timeMapID;
        suggestion.explanation = decision.explanation;
        suggestion.volumeDB = nearestWhole(level);
        suggestion.pan = nearestWhole(pan * 100);
        suggestion.muted = decision.isAmbiguous;
        suggestions.push_back(std::move(suggestion));
    }

    // For five takes with one untrusted the texts read "Applied Choir Grid for 5 takes." and
    // "Muted 1 take until their timing is reviewed in Sync Mode."; with none untrusted the third
    // text says every non-guide take has accepted timing.
    const std::size_t ambiguousCount = ambiguousClipIDs.size();
    std::vector<text::CanonicalString> explanations = {
        "Applied " + std::string(presetName(preset)) + " for " + std::to_string(sourceClips.size()) + " takes.",
        "Set conservative clip levels and stereo positions with light final-bus compression and safety limiting.",
        ambiguousCount == 0 ? std::string("Every non-guide take has accepted timing for this draft.")
                            : "Muted " + std::to_string(ambiguousCount) + (ambiguousCount == 1 ? " take" : " takes") +
                                  " until their timing is reviewed in Sync Mode.",
    };

    domain::DraftPlan draftPlan;
    draftPlan.schemaVersion = 1;
    draftPlan.projectID = project.id;
    draftPlan.acceptedTimeMapIDs = std::move(acceptedTimeMapIDs);
    draftPlan.ambiguousClipIDs = std::move(ambiguousClipIDs);
    // layoutStyle is the preset's raw value, not the display name from presetName().
    draftPlan.layoutStyle = std::string(models::rawValue(preset));
    draftPlan.suggestions = std::move(suggestions);
    draftPlan.explanations = std::move(explanations);
    draftPlan.producer = producer();

    std::vector<domain::RenderClipPlan> renderClips;
    // Read after the updates above, so each render clip carries the decided start, level, pan and
    // mute.
    for (const StackClip& clip : project.clips()) renderClips.push_back(renderClipPlan(clip));

    domain::RenderPlan renderPlan;
    renderPlan.schemaVersion = 1;
    renderPlan.projectID = project.id;
    renderPlan.clips = std::move(renderClips);
    // Canvas values are rounded to whole numbers; a frame rate of 29.97 becomes 29970 milli-frames
    // per second.
    renderPlan.canvasWidth = nearestWhole(project.canvas.width);
    renderPlan.canvasHeight = nearestWhole(project.canvas.height);
    renderPlan.frameRateMilliFPS = nearestWhole(project.canvas.frameRate * 1000);
    renderPlan.masterGainDB = -1;
    renderPlan.masterGainDBTenths = -10;
    renderPlan.masterCompressorEnabled = true;
    renderPlan.masterLimiterEnabled = true;
    renderPlan.masterGlueCompressionPermille = 200;
    renderPlan.masterGlueMakeupDBTenths = 0;
    renderPlan.producer = producer();

    // Both plans validate themselves first; then each must name exactly the project's clip IDs, or
    // invalidProject is thrown before anything is stored.
    draftPlan.validate();
    renderPlan.validate();
    std::unordered_set<crypto::Uuid> projectClipIDs;
    for (const StackClip& clip : project.clips()) projectClipIDs.insert(clip.id);
    if (!coversExactly(draftPlan.suggestions, [](const auto& s) { return s.clipID; }, projectClipIDs) ||
        !coversExactly(renderPlan.clips, [](const auto& c) { return c.clipID; }, projectClipIDs))
        throw BuildPerformanceError::invalidProject();

    // The plans are stored in the returned project and also returned beside it.
    project.draftPlan = draftPlan;
    project.renderPlan = renderPlan;
    return BuiltPerformance{std::move(project), std::move(draftPlan), std::move(renderPlan)};
}

}  // namespace dz::engines
