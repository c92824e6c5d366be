/*
 * Implements the import service. analyze checks that the clips, descriptors and project agree,
 * resolves both media paths, and holds file access to both for the whole run. It prepares the
 * guide and then the take, each under the reader gate on the coordinator's executor, builds the
 * analysis context from the clips and both derivatives, and runs the analyzer on that executor.
 * persist validates the evidence and writes it atomically into the package's diagnostics folder.
 * inspectorSummary turns the decision into one line of text.
 */
#include "Dozazediz/Services/ExternalSyncImportService.h"

#include "Dozazediz/Services/ProjectAssetResolver.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "DozazedizTimeMap/ExternalSyncAnalysisError.h"
#include "DozazedizTimeMap/ExternalSyncAnalyzer.h"
#include "Platform/Files/Bookmark.h"
#include "Platform/Files/Files.h"
#include "Platform/Text/Text.h"

namespace dz::services {

namespace fs = std::filesystem;

namespace {

// Access to both media files for the whole analysis, stopped guide first.
class MediaAccess {
public:
    // Members start in declaration order, so both paths are moved into guide_ and take_ before the
    // access calls read them; reordering the fields would pass moved-from paths.
    MediaAccess(fs::path guide, fs::path take)
        : guide_(std::move(guide)),
          take_(std::move(take)),
          guideGranted_(files::startAccessingSecurityScopedResource(guide_)),
          takeGranted_(files::startAccessingSecurityScopedResource(take_)) {}
    // Stops only the grants that succeeded, so a file whose access was refused is never stopped.
    ~MediaAccess() {
        if (guideGranted_) files::stopAccessingSecurityScopedResource(guide_);
        if (takeGranted_) files::stopAccessingSecurityScopedResource(take_);
    }
    MediaAccess(const MediaAccess&) = delete;
    MediaAccess& operator=(const MediaAccess&) = delete;

private:
    fs::path guide_;
    fs::path take_;
    bool guideGranted_;
    bool takeGranted_;
};

// One preparation under the gate; the gate is released whatever the outcome, so another
// caller can run between the guide and the take.
loop::Task<PreparedExternalSyncAnalysis> prepareUnderGate(ExternalSyncAudioAnalysisCoordinator& coordinator,
                                                          const fs::path& mediaURL,
                                                          const domain::AssetDescriptor& descriptor,
                                                          const fs::path& projectPackageRoot,
                                                          const loop::CancellationToken& cancellation) {
    // The lease lives until this coroutine ends, including the executor run below; cancellation is
    // checked only after admission because a waiting caller keeps its place in the queue.
    auto lease = co_await coordinator.acquireReader();
    cancellation.throwIfCancelled();
    // Captures by reference, so the arguments must outlive the awaited run on the next line, which
    // this frame guarantees by waiting for it.
    auto work = [&] {
        return ExternalSyncAudioAnalysisService::prepare(mediaURL, descriptor, projectPackageRoot, cancellation);
    };
    // prepare blocks while decoding, so it runs on the executor rather than on the loop that holds
    // the gate.
    co_return co_await coordinator.executor().run(work);
}

}  // namespace

// A fresh value each call; any field not set here keeps the type's default.
timemap::ExternalSyncAnalysisConfiguration ExternalSyncImportService::configuration() {
    timemap::ExternalSyncAnalysisConfiguration c;
    c.minimumOverlapSeconds = 3.0;
    c.separatedCandidateSeconds = 1.0;
    c.minimumAutomaticCorrelation = 0.72f;
    c.minimumAutomaticProminence = 0.055f;
    c.minimumAutomaticConsistency = 0.72f;
    c.maximumAutomaticP95Micros = 15000;
    c.maximumAbsoluteRatePartsPerMillion = 1500;
    c.evaluationWindowCount = 7;
    return c;
}

loop::Task<timemap::ExternalSyncEvidence> ExternalSyncImportService::analyze(
    models::StackClip guide, domain::AssetDescriptor guideDescriptor, models::StackClip take,
    domain::AssetDescriptor takeDescriptor, domain::ProjectID projectID, fs::path projectPackageRoot,
    ExternalSyncAudioAnalysisCoordinator& coordinator, loop::CancellationToken cancellation) {
    // For example, passing the same clip as guide and take fails on the first test, and a clip
    // with no asset ID fails before its descriptor is compared.
    const bool belongTogether = guide.id != take.id && guide.assetID && *guide.assetID == guideDescriptor.id &&
                                take.assetID && *take.assetID == takeDescriptor.id &&
                                guideDescriptor.projectID == projectID && takeDescriptor.projectID == projectID;
    if (!belongTogether) throw timemap::ExternalSyncAnalysisError::invalidContext();

    const fs::path guideURL = ProjectAssetResolver::resolve(guideDescriptor, projectPackageRoot);
    const fs::path takeURL = ProjectAssetResolver::resolve(takeDescriptor, projectPackageRoot);
    // Held as a local for the whole coroutine, so access lasts through both preparations and the
    // analyzer run.
    const MediaAccess access(guideURL, takeURL);

    // The guide is always prepared before the take; the gate is released in between.
    const PreparedExternalSyncAnalysis guidePrepared =
        co_await prepareUnderGate(coordinator, guideURL, guideDescriptor, projectPackageRoot, cancellation);
    const PreparedExternalSyncAnalysis takePrepared =
        co_await prepareUnderGate(coordinator, takeURL, takeDescriptor, projectPackageRoot, cancellation);

    timemap::ExternalSyncAnalysisContext context;
    context.projectID = projectID;
    context.guideAssetID = guideDescriptor.id;
    context.takeAssetID = takeDescriptor.id;
    // These conversions run only after both preparations, so an unusable start or duration fails
    // after both cache entries may already have been written.
    context.guideTimelineStart = domain::RationalTime(guide.timelineStart.time());
    context.takeDuration = domain::RationalTime(take.duration.time());
    context.guideDerivative = guidePrepared.derivative;
    context.takeDerivative = takePrepared.derivative;
    // Stamped before the analyzer starts, not when it finishes.
    context.analyzedAt = Date::now();

    // Not handed the caller's cancellation: once started, the analysis runs to its end.
    auto work = [&] {
        return timemap::ExternalSyncAnalyzer::analyze(guidePrepared.signal, takePrepared.signal, context,
                                                      configuration());
    };
    co_return co_await coordinator.executor().run(work);
}

fs::path ExternalSyncImportService::persist(const timemap::ExternalSyncEvidence& evidence, const crypto::Uuid& clipID,
                                            const fs::path& projectPackageRoot) {
    // Validation comes first, so invalid evidence creates neither the folder nor the file.
    evidence.validate();
    const fs::path folder = localhub::LocalProjectPackageLayout(projectPackageRoot).diagnostics / "ExternalSync";
    fs::create_directories(folder);
    const fs::path file = folder / (clipID.string() + "-sync.json");
    // The JSON is written with sorted keys and pretty layout, and any earlier file for the same
    // clip is replaced.
    files::writeFileAtomically(file, json::write(evidence.toJson(json::Options{}), json::Style::prettySorted));
    return file;
}

std::string ExternalSyncPresentation::inspectorSummary(const timemap::ExternalSyncEvidence& evidence) {
    switch (evidence.decision) {
        case timemap::ExternalSyncDecision::automatic:
            // Microseconds become milliseconds with one decimal: 12340 µs is 12.34 ms, shown as
            // "12.3 ms".
            return "Local audio match \u00B7 predicted p95 " +
                   text::formatFixed(static_cast<double>(evidence.confidence.predictedP95ErrorMicros) / 1000.0, 1) +
                   " ms";
        case timemap::ExternalSyncDecision::review:
            return "More than one plausible audio match was found. Check this take in Sync Mode.";
        case timemap::ExternalSyncDecision::insufficientEvidence:
            return "No reliable common audio match was found. Line up this take in Sync Mode.";
    }
    // Reached only for a decision value outside the three cases, and yields an empty line.
    return {};
}

}  // namespace dz::services
