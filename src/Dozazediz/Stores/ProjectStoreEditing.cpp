// Editing the open project in memory: the first draft, layout presets, the guide, removing
// a take, a take's picture and sound, hear-only, and the metronome.

#include <algorithm>
#include <chrono>
#include <exception>

#include "Dozazediz/Engines/BuildPerformanceCoordinator.h"
#include "Dozazediz/Engines/CanvasLayoutEngine.h"
#include "Dozazediz/Presentation/DraftBuildPresentation.h"
#include "Dozazediz/Presentation/SaveFailurePresentation.h"
#include "Dozazediz/Services/CaptureImportArtifacts.h"
#include "Dozazediz/Stores/ProjectStore.h"

namespace dz::stores {

using namespace std::chrono_literals;

namespace {

constexpr auto kMetronomeSaveDelay = 250ms;

}  // namespace

models::LayoutPreset ProjectStore::presetForClipCount(std::size_t count) {
    using models::LayoutPreset;
    if (count <= 1) return LayoutPreset::mainPlusInsets;
    if (count == 2) return LayoutPreset::twoSideBySide;
    if (count <= 4) return LayoutPreset::fourGrid;
    return LayoutPreset::eightGrid;
}

void ProjectStore::buildPerformance() {
    settleFailure(FailureTopic::drafting);
    const models::StackProject before = project_;
    engines::BuiltPerformance built;
    try {
        built = engines::BuildPerformanceCoordinator::build(project_);
    } catch (const std::exception& error) {
        reportFailure(error.what(), FailureTopic::drafting);
        return;
    }
    setProject(built.project);
    try {
        persistCurrentProjectState();
    } catch (const std::exception& error) {
        setProject(before);
        reportFailure(presentation::SaveFailurePresentation::couldNotSave(project_.name, savingFailureReason(error)),
                      FailureTopic::saving);
        return;
    }

    if (!selectedClip()) {
        const auto& clips = project_.clips();
        const auto& guide = project_.referenceClipID();
        const auto take = std::find_if(clips.begin(), clips.end(),
                                       [&](const models::StackClip& c) { return !guide || c.id != *guide; });
        if (take != clips.end()) {
            setSelectedClipID(take->id);
        } else if (!clips.empty()) {
            setSelectedClipID(clips.front().id);
        } else {
            setSelectedClipID(std::nullopt);
        }
    }
    setSyncModeClipID(std::nullopt);
    setFirstExportLayoutChosen(true);
    setLastExportURL(std::nullopt);
    markPreviewDirty();
    setStatusMessage(presentation::DraftBuildPresentation::completionStatus(
        static_cast<std::int64_t>(built.draftPlan.ambiguousClipIDs.size())));
}

void ProjectStore::applyPreset(models::LayoutPreset preset, bool marksFirstExportLayout) {
    try {
        auto clips = engines::CanvasLayoutEngine::apply(preset, project_.clips(), project_.canvas);
        editProject([&](models::StackProject& p) { p.replaceClips(std::move(clips)); });
    } catch (const std::exception&) {
        // The clips keep their layout; the preview is refreshed all the same.
    }
    if (marksFirstExportLayout) setFirstExportLayoutChosen(true);
    markPreviewDirtyPreservingPlayback();
}

void ProjectStore::setReferenceClip(std::optional<crypto::Uuid> id) {
    const auto before = project_.referenceClipID();
    editProject([&](models::StackProject& p) {
        p.setReferenceClip(id);
        // A guide set again is the guide it was: takes recorded against it meet its digest
        // before the phone session has prepared it anew.
        const std::optional<domain::AssetID> guide = services::captureimport::guideAssetID(p);
        if (p.guideSHA256 || !guide) return;
        const auto known = preparedGuideDigests_.find(guide->rawValue());
        if (known != preparedGuideDigests_.end()) p.setGuideSHA256(known->second);
    });
    const auto& guide = project_.referenceClipID();
    if (guide && syncModeClipID_ == guide) setSyncModeClipID(std::nullopt);
    if (guide != before) markPreviewDirtyPreservingPlayback();
}

void ProjectStore::removeSelectedClip() {
    const models::StackClip* selected = selectedClip();
    if (!selected) {
        setStatusMessage("Select a take before deleting.");
        return;
    }
    const crypto::Uuid id = selected->id;
    const std::string name = selected->name;
    const auto& before = project_.clips();
    const auto removedAt = static_cast<std::size_t>(
        std::find_if(before.begin(), before.end(), [&](const models::StackClip& c) { return c.id == id; }) -
        before.begin());
    editProject([&](models::StackProject& p) { p.removeClip(id); });
    rememberRemovedPhoneTake(id);

    auto thumbnails = clipThumbnails_;
    thumbnails.erase(id);
    setClipThumbnails(std::move(thumbnails));
    auto waveforms = clipWaveforms_;
    waveforms.erase(id);
    setClipWaveforms(std::move(waveforms));
    if (const auto task = waveformTasks_.find(id); task != waveformTasks_.end()) {
        task->second.cancel();
        waveformTasks_.erase(task);
    }
    if (syncModeClipID_ == id) setSyncModeClipID(std::nullopt);
    // The take that took the removed one's place, else the one before it; never the guide,
    // which a second Delete would then take away without the user having chosen it.
    std::optional<crypto::Uuid> next;
    const auto& clips = project_.clips();
    const auto& guide = project_.referenceClipID();
    for (std::size_t i = removedAt; i < clips.size() && !next; ++i)
        if (clips[i].id != guide) next = clips[i].id;
    for (std::size_t i = std::min(removedAt, clips.size()); i > 0 && !next; --i)
        if (clips[i - 1].id != guide) next = clips[i - 1].id;
    setSelectedClipID(next);
    applyPreset(presetForClipCount(project_.clips().size()), true);
    setStatusMessage("Removed " + name + ".");
}

void ProjectStore::rememberRemovedPhoneTake(crypto::Uuid clipID) {
    // A take from the phone is its capture: its import record keeps the user's choice, so
    // that neither a recovery nor the phone sending it again brings it back. Its package
    // stays, the user's recording. A project without a package yet received no take, and
    // asking for one here would settle it before the user's first save could.
    if (!currentProjectPackageRoot_) return;
    try {
        const localhub::LocalProjectPackageLayout layout(*currentProjectPackageRoot_);
        services::captureimport::markTakeRemoved(layout, domain::CaptureID(clipID), Date::now());
    } catch (const std::exception&) {
        // The removal stands; only a record that could not be written lets the take
        // come back.
    }
}

void ProjectStore::updateClipVisualDeferredPreview(crypto::Uuid id, const ClipEdit& edit) {
    editProject([&](models::StackProject& p) { p.updateClip(id, edit); });
    setHasPendingVisualPreviewEdits(true);
    schedulePreviewDirtyPreservingPlayback();
}

void ProjectStore::updateSelectedMix(const ClipEdit& edit) {
    if (!selectedClipID_) return;
    const crypto::Uuid id = *selectedClipID_;
    editProject([&](models::StackProject& p) { p.updateClip(id, edit); });
    // A rendered master bus is baked into the preview's sound: only a rebuild brings the change.
    if (project_.masterBus.requiresRenderedMaster()) {
        schedulePreviewDirtyPreservingPlayback();
    } else {
        scheduleLiveAudioMixUpdate(false);
    }
}

void ProjectStore::toggleExclusiveSolo(crypto::Uuid id) {
    const models::StackClip* target = clip(id);
    if (!target) return;
    const std::string name = target->name;
    const bool othersSoloed =
        std::any_of(project_.clips().begin(), project_.clips().end(),
                    [&](const models::StackClip& c) { return c.id != id && c.audioSettings.solo; });
    const bool clearAll = target->audioSettings.solo && !othersSoloed;
    editProject([&](models::StackProject& p) {
        for (const auto& c : project_.clips())
            p.updateClip(c.id, [&](models::StackClip& edited) { edited.audioSettings.solo = !clearAll && c.id == id; });
    });
    scheduleLiveAudioMixUpdate(true);
    setStatusMessage(clearAll ? "Cleared hear-only mode." : "Hearing only " + name + ".");
}

void ProjectStore::updateMetronomeSettings(const MetronomeEdit& edit) {
    if (isMetronomeLocked()) {
        setStatusMessage("Metronome locked at " + std::to_string(project_.metronome.bpm()) +
                         " BPM after the first real take.");
        return;
    }
    editProject([&](models::StackProject& p) {
        domain::MetronomeSettings metronome = p.metronome;
        edit(metronome);
        p.metronome = metronome;
    });
    metronomePersistenceTask_.start(
        [this](loop::CancellationToken token) { return persistMetronomeAfterDelay(token); });
}

loop::Task<void> ProjectStore::persistMetronomeAfterDelay(loop::CancellationToken token) {
    co_await loop::pause(loop_, kMetronomeSaveDelay, token);
    if (token.isCancelled()) co_return;
    metronomePersistenceTask_.release(token);
    try {
        persistCurrentProjectState();
    } catch (const std::exception&) {
        reportFailure("The metronome changed, but the project could not be saved. Save the project again.",
                      FailureTopic::saving);
    }
}

}  // namespace dz::stores
