// Recording with a paired phone: preparing the project for capture, the prepared guide's
// digest, turning committed capture packages into takes one at a time behind the capture
// gate, and recovering packages that were never imported.
//
// The captured take import is the only wait. A take's changes to the project are made
// after it, in one run on the loop, so that undoing them on a failure never throws away
// what the user did meanwhile; a project opened meanwhile is left alone.

#include <algorithm>
#include <exception>

#include "Dozazediz/Services/CapturedAssetImportService.h"
#include "Dozazediz/Services/ProjectAssetResolver.h"
#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::stores {
namespace {

using services::StudioCaptureImportOutcome;

std::string takes(std::size_t count) { return count == 1 ? "take" : "takes"; }
std::string needs(std::size_t count) { return count == 1 ? "needs" : "need"; }

// "Skipped 2 received takes that need review." (or " saved " for the takes kept on disk).
std::string skippedSentence(std::size_t count, const char* kind) {
    return "Skipped " + std::to_string(count) + " " + kind + " " + takes(count) + " that " + needs(count) + " review.";
}

// What a recovery added to the project, so that a failed save can take exactly that back.
struct RecoveredChanges {
    std::vector<crypto::Uuid> clipIDs;
    std::vector<services::StudioCaptureReceipt> receipts;  // of the clips added
    std::vector<domain::AssetID> assetIDs;  // newly registered
    std::optional<std::pair<domain::MetronomeSettings, bool>> metronomeBefore;

    models::StackProject undone(models::StackProject project) const {
        for (const auto& id : clipIDs) project.removeClip(id);
        if (metronomeBefore) {
            project.metronome = metronomeBefore->first;
            project.metronomeLocked = metronomeBefore->second;
        }
        models::StackProject::Fields fields;
        fields.id = project.id;
        fields.name = project.name;
        fields.clips = project.clips();
        for (const auto& asset : project.assets())
            if (std::find(assetIDs.begin(), assetIDs.end(), asset.id) == assetIDs.end()) fields.assets.push_back(asset);
        fields.referenceClipID = project.referenceClipID();
        fields.guideSHA256 = project.guideSHA256;
        fields.canvas = project.canvas;
        fields.masterBus = project.masterBus;
        fields.metronome = project.metronome;
        fields.metronomeLocked = project.metronomeLocked;
        fields.isSyntheticDemo = project.isSyntheticDemo;
        fields.slateSession = project.slateSession;
        fields.draftPlan = project.draftPlan;
        fields.renderPlan = project.renderPlan;
        return models::StackProject(std::move(fields));
    }
};

}  // namespace

services::CapturedAssetImportService::ProjectReader ProjectStore::currentProject(loop::CancellationToken life,
                                                                                 std::uint64_t generation) const {
    // Read on the loop when the import asks: the take meets the project as it is when
    // the import decides. A project opened meanwhile is not the one the take came for.
    return [this, life = std::move(life), generation]() -> std::optional<models::StackProject> {
        if (life.isCancelled() || projectGeneration_ != generation) return std::nullopt;
        return project_;
    };
}

loop::Task<StudioCaptureImportOutcome> ProjectStore::importCapturedPackage(std::filesystem::path packageURL,
                                                                           loop::CancellationToken cancellation) {
    const loop::CancellationToken life = lifetime_;
    const std::shared_ptr<ProjectCaptureMutationGate> gate = captureMutationGate_;
    auto lease = co_await gate->acquire();
    if (cancellation.isCancelled() || life.isCancelled())
        co_return StudioCaptureImportOutcome::failed(kCaptureImportCancelled);
    auto import = importCapturedPackageWithoutLock(std::move(packageURL), cancellation);
    co_return co_await std::move(import);
}

loop::Task<StudioCaptureImportOutcome> ProjectStore::importCapturedPackageWithoutLock(
    std::filesystem::path packageURL, loop::CancellationToken cancellation) {
    const loop::CancellationToken life = lifetime_;
    const auto cancelled = [&] { return cancellation.isCancelled() || life.isCancelled(); };
    if (cancelled()) co_return StudioCaptureImportOutcome::failed(kCaptureImportCancelled);
    setStatusMessage("Verifying received take…");
    const std::uint64_t generation = projectGeneration_;

    std::filesystem::path root;
    std::optional<services::ImportedCapturedTake> imported;
    std::exception_ptr failure;
    try {
        root = localProjectPackageRoot();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // The import stops early when the caller gives up or the store goes away.
        loop::CancellationToken importToken;
        auto byCaller = cancellation.onCancel([importToken] { importToken.cancel(); });
        auto byStore = life.onCancel([importToken] { importToken.cancel(); });
        try {
            auto import = services::CapturedAssetImportService::importPackage(
                executor_, packageURL, currentProject(life, generation), root, std::nullopt, importToken);
            imported = co_await std::move(import);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (cancelled() || projectGeneration_ != generation) {
        co_return StudioCaptureImportOutcome::failed(kCaptureImportCancelled);
    }
    // While the user is asked whether to keep the project as it is, the take stays out of
    // it; an answer that lets the project go leaves it in the package for recovery.
    if (!failure) {
        auto answered = untilWritesResume();
        co_await std::move(answered);
        if (cancelled() || projectGeneration_ != generation) {
            co_return StudioCaptureImportOutcome::failed(kCaptureImportCancelled);
        }
    }

    if (!failure && imported->wasAlreadyImported) {
        auto held = takeAlreadyInProject(*imported, root);
        co_return held;
    }

    // From here to the end nothing else runs: these are the take's own changes.
    const models::StackProject projectBefore = project_;
    const std::optional<crypto::Uuid> selectionBefore = selectedClipID_;
    const std::vector<domain::AssetID> missingBefore = missingAssetIDs_;
    const bool firstTake = recordedTakeCount() == 0 && !project_.metronomeLocked;
    try {
        if (failure) std::rethrow_exception(failure);
        const auto& received = imported->package.capture.metronome;
        // Once the metronome is locked a take must carry the project's click (a synthetic
        // demo takes any).
        if (isMetronomeLocked() && received && *received != project_.metronome) {
            throw models::StackProjectError::metronomeMismatch(project_.metronome.bpm(), received->bpm());
        }
        models::StackProject updated = project_;
        if (firstTake) {
            if (received) updated.metronome = *received;
            updated.metronomeLocked = true;
        }
        updated.registerAsset(imported->asset);
        if (!imported->wasAlreadyImported) {
            if (updated.clips().size() >= models::StackProject::maxClips) {
                throw models::StackProjectError::tooManyClips(models::StackProject::maxClips);
            }
            updated.addClip(imported->clip);
        }
        auto resolved = services::ProjectAssetResolver::resolve(updated, root, fileManager_);
        setProject(std::move(resolved.project));
        setMissingAssetIDs(std::move(resolved.missingAssetIDs), std::move(resolved.differingAssetIDs));
        setSelectedClipID(imported->clip.id);
        if (!imported->wasAlreadyImported) applyPreset(presetForClipCount(project_.clips().size()), false);
        persistCurrentProjectState();
    } catch (...) {
        setProject(projectBefore);
        setSelectedClipID(selectionBefore);
        setMissingAssetIDs(missingBefore);
        markPreviewDirty();
        std::string text = "Could not receive that take: " +
                           loop::errorDescription(std::current_exception(), "The take could not be added.");
        reportFailure(text, FailureTopic::receiving);
        co_return StudioCaptureImportOutcome::failed(std::move(text));
    }
    markPreviewDirty();
    settleFailure(FailureTopic::receiving);
    services::StudioCaptureReceipt receipt(*imported, root);
    setLastCaptureReceipt(receipt);
    std::string status = imported->clip.name + " received. " + imported->timingSummary;
    if (firstTake)
        status += " Metronome locked at " + std::to_string(project_.metronome.bpm()) + " BPM for later takes.";
    setStatusMessage(std::move(status));
    co_return StudioCaptureImportOutcome::received(std::move(receipt));
}

StudioCaptureImportOutcome ProjectStore::takeAlreadyInProject(const services::ImportedCapturedTake& imported,
                                                              const std::filesystem::path& root) {
    // Nothing new arrived: the tempo was settled when the take came in, and the selection
    // and the layout are the user's. Only an asset record the project lost is put back.
    models::StackProject updated = project_;
    try {
        updated.registerAsset(imported.asset);
        if (updated != project_) {
            const models::StackProject before = project_;
            const std::vector<domain::AssetID> missingBefore = missingAssetIDs_;
            auto resolved = services::ProjectAssetResolver::resolve(updated, root, fileManager_);
            setProject(std::move(resolved.project));
            setMissingAssetIDs(std::move(resolved.missingAssetIDs), std::move(resolved.differingAssetIDs));
            try {
                persistCurrentProjectState();
            } catch (...) {
                setProject(before);
                setMissingAssetIDs(missingBefore);
                throw;
            }
            markPreviewDirty();
        }
    } catch (...) {
        std::string text = "Could not receive that take: " +
                           loop::errorDescription(std::current_exception(), "The take could not be added.");
        reportFailure(text);
        return StudioCaptureImportOutcome::failed(std::move(text));
    }
    services::StudioCaptureReceipt receipt(imported, root);
    // The phone last heard that this take was not added; the take is in the project now,
    // so this send is the one that brought it in as far as the phone knows.
    if (recoveredPhoneTakes_.erase(imported.clip.id) > 0) {
        receipt.alreadyInProject = false;
        setLastCaptureReceipt(receipt);
        setStatusMessage(imported.clip.name + " received. " + imported.timingSummary);
        return StudioCaptureImportOutcome::received(std::move(receipt));
    }
    setLastCaptureReceipt(receipt);
    setStatusMessage(imported.clip.name + " is already in this project.");
    return StudioCaptureImportOutcome::received(std::move(receipt));
}

loop::Task<void> ProjectStore::recoverCapturedPackagesWithoutLock(std::uint64_t generation) {
    const loop::CancellationToken life = lifetime_;
    // A project opened since the recovery was asked for has a recovery of its own.
    const auto replaced = [&] { return life.isCancelled() || projectGeneration_ != generation; };
    if (replaced()) co_return;
    recoveredTakes_.clear();
    bool mustMatch = isMetronomeLocked();

    std::filesystem::path root;
    std::vector<std::filesystem::path> packages;
    try {
        root = localProjectPackageRoot();
        packages = services::CapturedAssetImportService::discoverCommittedPackages(root);
    } catch (const std::exception& error) {
        markPreviewDirty();
        reportFailure(std::string("Could not recover received takes: ") + error.what(), FailureTopic::receiving);
        co_return;
    }
    if (packages.empty()) {
        auto resolved = services::ProjectAssetResolver::resolve(project_, root, fileManager_);
        setProject(std::move(resolved.project));
        setMissingAssetIDs(std::move(resolved.missingAssetIDs), std::move(resolved.differingAssetIDs));
        co_return;
    }

    RecoveredChanges changes;
    std::size_t skipped = 0;
    for (const auto& package : packages) {
        std::optional<services::ImportedCapturedTake> imported;
        try {
            auto import = services::CapturedAssetImportService::importPackage(
                executor_, package, currentProject(life, generation), root, std::nullopt, life);
            imported = co_await std::move(import);
        } catch (const services::CapturedAssetImportError& error) {
            // A take the user removed is neither added nor waiting for review.
            if (error.kind() == services::CapturedAssetImportError::Kind::removedTake) {
                if (replaced()) co_return;
                continue;
            }
        } catch (...) {
        }
        if (replaced()) co_return;
        if (!imported) {
            ++skipped;
            continue;
        }
        // The package is taken whole or not at all: a skipped one changes nothing, its
        // metronome included.
        models::StackProject updated = project_;
        const auto& received = imported->package.capture.metronome;
        if (mustMatch && received && *received != updated.metronome) {
            ++skipped;
            continue;
        }
        if (!imported->wasAlreadyImported && updated.clips().size() >= models::StackProject::maxClips) {
            ++skipped;
            continue;
        }
        const bool assetIsNew = updated.asset(imported->asset.id) == nullptr;
        try {
            updated.registerAsset(imported->asset);
            if (!imported->wasAlreadyImported) updated.addClip(imported->clip);
        } catch (const std::exception&) {
            ++skipped;
            continue;
        }
        if (!mustMatch) {
            if (!changes.metronomeBefore) changes.metronomeBefore.emplace(updated.metronome, updated.metronomeLocked);
            if (received) updated.metronome = *received;
            updated.metronomeLocked = true;
        }
        setProject(std::move(updated));
        if (assetIsNew) changes.assetIDs.push_back(imported->asset.id);
        if (!imported->wasAlreadyImported) {
            changes.clipIDs.push_back(imported->clip.id);
            changes.receipts.emplace_back(*imported, root);
            mustMatch = true;
        }
    }

    // From here to the end nothing else runs.
    const models::StackProject beforeSaving = project_;
    const std::vector<domain::AssetID> missingBefore = missingAssetIDs_;
    auto resolved = services::ProjectAssetResolver::resolve(project_, root, fileManager_);
    setProject(std::move(resolved.project));
    setMissingAssetIDs(std::move(resolved.missingAssetIDs), std::move(resolved.differingAssetIDs));
    const std::size_t added = changes.clipIDs.size();
    if (added == 0) {
        if (skipped > 0) setStatusMessage(skippedSentence(skipped, "received"));
        co_return;
    }
    applyPreset(presetForClipCount(project_.clips().size()), false);
    try {
        persistCurrentProjectState();
    } catch (const std::exception& error) {
        setProject(changes.undone(beforeSaving));
        setMissingAssetIDs(missingBefore);
        markPreviewDirty();
        reportFailure(std::string("Could not recover received takes: ") + error.what(), FailureTopic::receiving);
        co_return;
    }
    markPreviewDirty();
    settleFailure(FailureTopic::receiving);
    recoveredPhoneTakes_.insert(changes.clipIDs.begin(), changes.clipIDs.end());
    recoveredTakes_ = std::move(changes.receipts);
    std::string status = added == 1 ? std::string("Recovered one received take from local storage.")
                                    : "Recovered " + std::to_string(added) + " received takes from local storage.";
    if (skipped > 0) status += " " + skippedSentence(skipped, "saved");
    setStatusMessage(std::move(status));
}

loop::Task<std::optional<std::filesystem::path>> ProjectStore::prepareLocalCaptureProject() {
    const loop::CancellationToken life = lifetime_;
    const std::shared_ptr<ProjectCaptureMutationGate> gate = captureMutationGate_;
    ensureGuideAssetID();
    std::filesystem::path root;
    try {
        root = localProjectPackageRoot();
        localhub::LocalProjectPackageLayout(root).createDirectories();
        persistCurrentProjectState();
    } catch (const std::exception& error) {
        reportFailure(std::string("Could not prepare local iPhone capture: ") + error.what(), FailureTopic::receiving);
        co_return std::nullopt;
    }
    const std::uint64_t generation = projectGeneration_;
    // A project opened while this one waited has a package of its own: this root must not
    // be served or received into for it.
    const auto replaced = [&] { return life.isCancelled() || projectGeneration_ != generation; };
    auto lease = co_await gate->acquire();
    if (replaced()) co_return std::nullopt;
    auto recovery = recoverCapturedPackagesWithoutLock(generation);
    co_await std::move(recovery);
    if (replaced()) co_return std::nullopt;
    co_return root;
}

void ProjectStore::setGuideSHA256(const json::Bytes& digest) {
    editProject([&](models::StackProject& p) { p.setGuideSHA256(digest); });
    const models::StackClip* guide = guideClip();
    if (guide && guide->assetID && project_.guideSHA256 == digest)
        preparedGuideDigests_[guide->assetID->rawValue()] = digest;
    try {
        persistCurrentProjectState();
    } catch (const std::exception&) {
        reportFailure("The guide is ready, but the project could not be saved. Save the project again.",
                      FailureTopic::saving);
    }
}

std::optional<domain::AssetID> ProjectStore::ensureGuideAssetID() {
    const models::StackClip* guide = guideClip();
    if (!guide) return std::nullopt;
    if (guide->assetID) return guide->assetID;
    const crypto::Uuid guideID = guide->id;
    const domain::AssetID assetID;
    editProject(
        [&](models::StackProject& p) { p.updateClip(guideID, [&](models::StackClip& c) { c.assetID = assetID; }); });
    markPreviewDirtyPreservingPlayback();
    return assetID;
}

}  // namespace dz::stores
