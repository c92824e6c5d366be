#include "Dozazediz/Stores/ProjectStore.h"

#include <algorithm>
#include <set>

namespace dz::stores {

ProjectStore::ProjectStore(ProjectStoreEnvironment environment)
    : loop_(environment.loop),
      executor_(environment.executor),
      outputDeviceBackend_(environment.outputDevices),
      waveformCoordinator_(environment.waveforms),
      panels_(environment.panels),
      fileManager_(environment.fileManager),
      videosDirectory_(std::move(environment.videosDirectory)),
      documentsDirectory_(std::move(environment.documentsDirectory)),
      monotonicClock_(std::move(environment.monotonicClock)),
      project_(untitledProject()),
      availableOutputDevices_(engines::AudioOutputDeviceService::outputDevices(environment.outputDevices)),
      timelinePlayer_(environment.loop, environment.executor, environment.audioOutput,
                      std::move(environment.previewFrames), std::move(environment.previewBuild)),
      slatePlaybackEngine_(environment.loop, environment.executor, environment.audioOutput),
      savedProject_(project_),
      captureMutationGate_(std::make_shared<ProjectCaptureMutationGate>(environment.loop)),
      externalSyncAnalysis_(std::make_shared<services::ExternalSyncAudioAnalysisCoordinator>(environment.executor)),
      slateDetection_(std::move(environment.slateDetection)),
      exportProject_(std::move(environment.exportProject)) {
    playerObserver_ = timelinePlayer_.addObserver([this](engines::TimelinePlayer::Property property) {
        if (property == engines::TimelinePlayer::Property::isBuildingPreview) followPreviewBuild();
    });
}

ProjectStore::~ProjectStore() {
    // Every task of the store looks at its token after each wait, so none of them touches
    // the store once these are cancelled.
    lifetime_.cancel();
    timelinePlayer_.removeObserver(playerObserver_);
    // Tasks waiting for an answer end too.
    writesResumed_.cancel();
    livePreviewUpdateTask_.cancel();
    deferredPreviewUpdateTask_.cancel();
    liveMixUpdateTask_.cancel();
    metronomePersistenceTask_.cancel();
    for (auto& [id, slot] : waveformTasks_) slot.cancel();
    slatePlaybackTask_.cancel();
    exportTask_.cancel();
}

models::StackProject ProjectStore::untitledProject() {
    models::StackProject::Fields fields;
    fields.name = "Untitled Dozazediz";
    fields.canvas = models::CanvasFrame{1080, 1920, 30};
    fields.masterBus = models::MasterBusSettings{};
    fields.masterBus.gainDB = 0;
    fields.masterBus.compressorEnabled = false;
    fields.masterBus.limiterEnabled = false;
    fields.masterBus.reverbAmount = 0;
    fields.masterBus.glueCompressionAmount = 35;
    fields.masterBus.glueCompressionMakeupDB = 1.5;
    fields.metronome = domain::MetronomeSettings(false, 120, 0.5);
    return models::StackProject(std::move(fields));
}

void ProjectStore::reportFailure(std::string text, FailureTopic topic, std::string details) {
    // No preview can be built while media files are missing, and its failure names one of
    // them: the failure that names them all stays in view, and so does any other the user
    // has yet to read (a preview is built again whenever the canvas changes size, even when
    // the failure's own Details make room for themselves).
    if (topic == FailureTopic::previewing && !missingAssetIDs_.empty() && statusFailure_) return;
    // The failure goes first, so that whoever hears of the new line finds it standing.
    standFailure(StatusFailure{text, std::move(details), topic});
    showStatus(std::move(text));
}

namespace {

// What a line about a take's lineup describes: where the take sits and what placed it.
bool sameLineup(const models::StackClip& a, const models::StackClip& b) {
    return a.timelineStart == b.timelineStart && a.syncStatus == b.syncStatus && a.timeMap == b.timeMap &&
           a.externalSyncEvidence == b.externalSyncEvidence && a.manualTimingCorrection == b.manualTimingCorrection &&
           a.slateSuggestion == b.slateSuggestion;
}

}  // namespace

void ProjectStore::setProject(models::StackProject project) {
    publish(project_, std::move(project), Property::project);
    retireTakeStatus();
}

void ProjectStore::showTakeStatus(const crypto::Uuid& clipID, std::string text) {
    displacedTakeStatus_.reset();
    showStatus(text);
    if (const models::StackClip* take = clip(clipID)) takeStatus_ = TakeStatus{std::move(text), *take};
}

void ProjectStore::retireTakeStatus() {
    if (!takeStatus_) return;
    const models::StackClip* take = clip(takeStatus_->take.id);
    if (take && sameLineup(*take, takeStatus_->take)) return;
    takeStatus_.reset();
    showStatus({});
}

void ProjectStore::dismissFailure() {
    if (!statusFailure_) return;
    const std::string message = statusFailure_->message;
    if (statusFailure_->topic == FailureTopic::missingMedia) missingMediaDismissed_ = true;
    publish(statusFailure_, {}, Property::statusFailure);
    if (statusMessage_ == message) showStatus({});
    standMissingMediaAgain();
    standTakeLineAgain();
}

void ProjectStore::standTakeLineAgain(const std::string& goneFailureLine) {
    if (!displacedTakeStatus_) return;
    const models::StackClip* take = clip(displacedTakeStatus_->take.id);
    if (!take || !sameLineup(*take, displacedTakeStatus_->take)) {
        displacedTakeStatus_.reset();
        return;
    }
    // Work under way or another problem has the row: the line waits until it ends.
    const bool free = statusMessage_.empty() || statusMessage_ == goneFailureLine ||
                      !(presentation::StatusBarPresentation::containsAttentionWord(statusMessage_) ||
                        (statusFailure_ && statusMessage_ == statusFailure_->message));
    if (!free) return;
    const TakeStatus line = std::move(*displacedTakeStatus_);
    showTakeStatus(line.take.id, line.line);
}

void ProjectStore::standMissingMediaAgain() {
    if (statusFailure_ || missingAssetIDs_.empty() || missingMediaDismissed_) return;
    standFailure(missingMediaFailure());
}

const models::StackClip* ProjectStore::clip(const std::optional<crypto::Uuid>& id) const {
    if (!id) return nullptr;
    const auto& clips = project_.clips();
    const auto found =
        std::find_if(clips.begin(), clips.end(), [&](const models::StackClip& c) { return c.id == *id; });
    return found == clips.end() ? nullptr : &*found;
}

std::size_t ProjectStore::recordedTakeCount() const {
    const auto& guide = project_.referenceClipID();
    return static_cast<std::size_t>(
        std::count_if(project_.clips().begin(), project_.clips().end(),
                      [&](const models::StackClip& c) { return !guide || c.id != *guide; }));
}

bool ProjectStore::isMetronomeLocked() const {
    return !project_.isSyntheticDemo && (project_.metronomeLocked || recordedTakeCount() > 0);
}

bool ProjectStore::hasCurrentBuiltLayout() const {
    const auto& draft = project_.draftPlan;
    const auto& render = project_.renderPlan;
    if (!draft || !render || draft->projectID != project_.id || render->projectID != project_.id) return false;
    std::set<crypto::Uuid> clipIDs, draftIDs, renderIDs;
    for (const auto& clip : project_.clips()) clipIDs.insert(clip.id);
    for (const auto& suggestion : draft->suggestions) draftIDs.insert(suggestion.clipID);
    for (const auto& plan : render->clips) renderIDs.insert(plan.clipID);
    return clipIDs == draftIDs && clipIDs == renderIDs;
}

loop::Duration ProjectStore::monotonicNow() const { return monotonicClock_ ? monotonicClock_() : loop_.now(); }

}  // namespace dz::stores
