#pragma once
// The application model: the open project, the selection and the take open in Sync Mode,
// the status line, the preview and export state, the takes' thumbnails and waveforms, and
// every user operation on them. The views read its observed properties, are told when one
// changes, and call its operations; the store never calls a view.
//
// Thread: everything here runs on the loop thread; long work runs on the executor and its
// results come back to the loop. Background work lives in task slots (TaskSlot.h); the
// destructor cancels every slot and every other task the store started, which then end
// without touching the store.
//
// The operations are implemented by concern, one source file each: ProjectStore.cpp (state,
// observers, queries), ProjectStoreEditing.cpp, ProjectStorePreview.cpp (refresh and
// transport), ProjectStoreSaving.cpp (saving, the package root, opening),
// ProjectStoreExport.cpp, ProjectStoreDemo.cpp, ProjectStoreCapture.cpp (received takes,
// capture preparation, the capture gate), ProjectStoreMedia.cpp (thumbnails, waveforms),
// ProjectStoreImport.cpp (video import), ProjectStoreExternalSync.cpp (audio match
// evidence), ProjectStoreSlateRecording.cpp (output devices, slate recording, test sweep),
// ProjectStoreSlateSync.cpp (slate suggestions and resync), ProjectStoreManualSync.cpp
// (marks, alignment, slides and nudges) and ProjectStoreSyncMode.cpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dozazediz/Engines/AudioOutputDeviceService.h"
#include "Dozazediz/Engines/ExportEngine.h"
#include "Dozazediz/Engines/PreviewPerformanceEngine.h"
#include "Dozazediz/Engines/SlateDetectionEngine.h"
#include "Dozazediz/Engines/SlatePlaybackEngine.h"
#include "Dozazediz/Engines/TimelinePlayer.h"
#include "Dozazediz/Engines/WaveformAnalysisEngine.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Presentation/ExportPresentation.h"
#include "Dozazediz/Presentation/SlateRecordingStatus.h"
#include "Dozazediz/Presentation/StatusBarPresentation.h"
#include "Dozazediz/Services/CapturedAssetImportService.h"
#include "Dozazediz/Services/ExternalSyncAudioAnalysisService.h"
#include "Dozazediz/Services/StudioCaptureReceipt.h"
#include "Dozazediz/Stores/ProjectPanels.h"
#include "Dozazediz/Stores/StatusFailure.h"
#include "Dozazediz/Stores/TaskSlot.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "DozazedizTimeMap/ExternalSyncEvidence.h"
#include "Platform/Audio/AudioPlayback.h"
#include "Platform/Audio/OutputDevices.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Files/ApplicationFolders.h"
#include "Platform/Json/Json.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/FifoGate.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/ObserverList.h"
#include "Platform/Loop/Task.h"
#include "Platform/Media/AffineTransform.h"
#include "Platform/Media/VideoFrame.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::stores {

// One still frame of a take (RGBA, upright). Shared and never changed once made; two
// thumbnails are the same when they are the same image.
using ClipThumbnail = std::shared_ptr<const media::VideoFrame>;

// Admits one received-take import or recovery at a time, first come, first served.
using ProjectCaptureMutationGate = loop::FifoGate;

// What the store works with and where it keeps files. Everything referenced must outlive
// the store.
struct ProjectStoreEnvironment {
    loop::MainLoop& loop;
    loop::BackgroundExecutor& executor;
    // Where the preview plays.
    audio::AudioOutput& audioOutput;
    // The system's output devices (a fake in tests; empty without a sound server).
    audio::OutputDeviceBackend& outputDevices;
    // The application's one reader gate for display waveforms.
    engines::WaveformAnalysisCoordinator& waveforms;
    // The open, save and import panels.
    ProjectPanels& panels;
    // The user's Application Support folder: project packages, the demo project.
    const localhub::PackageFileManager& fileManager = localhub::PackageFileManager::defaultManager();
    // Where exports go ("Dozazediz Exports" is made in it) and where the save panel opens.
    std::optional<std::filesystem::path> videosDirectory = files::userVideosDirectory();
    std::optional<std::filesystem::path> documentsDirectory = files::userDocumentsDirectory();
    // Tests replace the preview's pictures and builds (TimelinePlayer's defaults when empty)
    // and the monotonic clock that live rebuilds measure playback with (the loop's now()).
    engines::PreviewFrameSourceFactory previewFrames = {};
    engines::TimelinePlayer::Build previewBuild = {};
    std::function<loop::Duration()> monotonicClock = {};
    // Tests replace the search for the slate cue in a take (SlateDetectionEngine's when
    // empty). Runs on a worker thread.
    std::function<engines::SlateDetectionAnalysis(const models::StackClip&, const models::SlateCueSignature&)>
        slateDetection = {};
    // Tests stand between the export and its engine (ExportEngine's export when empty), to
    // hold it at work as a long export of real takes is. Runs on a worker thread.
    std::function<void(const models::StackProject&, const std::filesystem::path&,
                       const engines::ExportEngine::ProgressHandler&, const loop::CancellationToken&)>
        exportProject = {};
};

// A project file that could not be opened. what() is the line for the user, naming the
// file; details() says why in the reader's own words with the place in the file that broke
// its rules, empty when the line says it all.
class ProjectOpeningError : public std::runtime_error {
public:
    ProjectOpeningError(std::string message, std::string details)
        : std::runtime_error(std::move(message)), details_(std::move(details)) {}
    const std::string& details() const { return details_; }

private:
    std::string details_;
};

class ProjectStore {
public:
    // The observed properties, in declaration order.
    enum class Property {
        project,
        selectedClipID,
        syncModeClipID,
        statusMessage,
        exportProgress,
        lastExportURL,
        firstExportLayoutChosen,
        previewRevision,
        previewRenderSize,
        previewQualityLabel,
        hasPendingVisualPreviewEdits,
        clipThumbnails,
        clipWaveforms,
        availableOutputDevices,
        selectedGuideOutputDeviceUID,
        selectedSlateOutputDeviceUID,
        slateRecordingStatus,
        currentProjectURL,
        lastCaptureReceipt,
        missingAssetIDs,
        statusFailure,
        importingVideoNames,
    };
    // Told of a property right after it changed to a different value; setting an equal
    // value tells nobody.
    using Observer = std::function<void(Property)>;
    using ClipEdit = std::function<void(models::StackClip&)>;
    using MetronomeEdit = std::function<void(domain::MetronomeSettings&)>;

    static constexpr const char* kInitialStatus = "Drop videos or choose Import Videos to start.";
    static constexpr const char* kCaptureImportCancelled =
        "Zavazu import was cancelled. The saved take is still available for retry.";

    // The untitled project, the initial state, the output devices listed once (no output
    // chosen), the timeline player and the capture gate. Starts no task.
    explicit ProjectStore(ProjectStoreEnvironment environment);
    ~ProjectStore();
    ProjectStore(const ProjectStore&) = delete;
    ProjectStore& operator=(const ProjectStore&) = delete;

    // "Untitled Dozazediz": no clips, 1080 x 1920 at 30 fps, master bus off with glue 35
    // and makeup 1.5 dB, metronome off at 120 BPM, a new project id.
    static models::StackProject untitledProject();

    // What the store runs on, for the window's own long-lived services.
    loop::MainLoop& loop() const { return loop_; }
    loop::BackgroundExecutor& executor() const { return executor_; }

    int addObserver(Observer observer) { return observers_.add(std::move(observer)); }
    void removeObserver(int key) { observers_.remove(key); }

    // ---- observed state; the views set the ones with a setter directly

    const models::StackProject& project() const { return project_; }
    // Master bus values, a take's position while dragged: the views write the project.
    // A status line about one take goes once that take's lineup is no longer what it said.
    void setProject(models::StackProject project);
    const std::optional<crypto::Uuid>& selectedClipID() const { return selectedClipID_; }
    void setSelectedClipID(std::optional<crypto::Uuid> id) { publish(selectedClipID_, id, Property::selectedClipID); }
    const std::optional<crypto::Uuid>& syncModeClipID() const { return syncModeClipID_; }
    void setSyncModeClipID(std::optional<crypto::Uuid> id) { publish(syncModeClipID_, id, Property::syncModeClipID); }
    const std::string& statusMessage() const { return statusMessage_; }
    void setStatusMessage(std::string text) { showStatus(std::move(text)); }
    // An operation failed: the line says why, and the failure stands (statusFailure) until
    // the user dismisses it, a newer failure replaces it, or what it is about (`topic`) has
    // come right; later status lines do not clear it. `details` lists what the line
    // only counts, one line each (plain text).
    void reportFailure(std::string text, FailureTopic topic = FailureTopic::other, std::string details = {});
    bool statusIsFailure() const { return statusFailure_.has_value(); }
    const std::optional<StatusFailure>& statusFailure() const { return statusFailure_; }
    // The user has read the failure: it goes, and so does the status line while it still
    // says the same.
    void dismissFailure();
    const std::optional<presentation::ExportProgressState>& exportProgress() const { return exportProgress_; }
    const std::optional<std::filesystem::path>& lastExportURL() const { return lastExportURL_; }
    bool firstExportLayoutChosen() const { return firstExportLayoutChosen_; }
    std::int64_t previewRevision() const { return previewRevision_; }
    const media::Size& previewRenderSize() const { return previewRenderSize_; }
    const std::string& previewQualityLabel() const { return previewQualityLabel_; }
    bool hasPendingVisualPreviewEdits() const { return hasPendingVisualPreviewEdits_; }
    // The canvas sets it while a take is dragged, then asks for a deferred refresh.
    void setHasPendingVisualPreviewEdits(bool pending) {
        publish(hasPendingVisualPreviewEdits_, pending, Property::hasPendingVisualPreviewEdits);
    }
    const std::map<crypto::Uuid, ClipThumbnail>& clipThumbnails() const { return clipThumbnails_; }
    const std::map<crypto::Uuid, std::vector<double>>& clipWaveforms() const { return clipWaveforms_; }
    const std::vector<engines::AudioOutputDevice>& availableOutputDevices() const { return availableOutputDevices_; }
    const std::optional<std::string>& selectedGuideOutputDeviceUID() const { return selectedGuideOutputDeviceUID_; }
    void setSelectedGuideOutputDeviceUID(std::optional<std::string> uid) {
        publish(selectedGuideOutputDeviceUID_, std::move(uid), Property::selectedGuideOutputDeviceUID);
    }
    const std::optional<std::string>& selectedSlateOutputDeviceUID() const { return selectedSlateOutputDeviceUID_; }
    void setSelectedSlateOutputDeviceUID(std::optional<std::string> uid) {
        publish(selectedSlateOutputDeviceUID_, std::move(uid), Property::selectedSlateOutputDeviceUID);
    }
    const std::optional<presentation::SlateRecordingStatus>& slateRecordingStatus() const { return slateRecordingStatus_; }
    const std::optional<std::filesystem::path>& currentProjectURL() const { return currentProjectURL_; }
    const std::optional<services::StudioCaptureReceipt>& lastCaptureReceipt() const { return lastCaptureReceipt_; }
    const std::vector<domain::AssetID>& missingAssetIDs() const { return missingAssetIDs_; }
    // The file names of the videos that imports under way are still adding (the one being
    // added and those after it), in the order given; a file leaves the list once it is in
    // the project or has failed, every one of a request once the request ends.
    const std::vector<std::string>& importingVideoNames() const { return importingVideoNames_; }

    // The one preview player. The canvas, Sync Mode and the Stop command call it directly.
    engines::TimelinePlayer& timelinePlayer() { return timelinePlayer_; }

    // ---- queries, read from the project and the selections on every call; a pointer
    // stays good until the project next changes

    const models::StackClip* selectedClip() const { return clip(selectedClipID_); }
    const models::StackClip* syncModeClip() const { return clip(syncModeClipID_); }
    const models::StackClip* guideClip() const { return clip(project_.referenceClipID()); }
    // The clips other than the guide (all clips without one).
    std::size_t recordedTakeCount() const;
    // The metronome keeps its setting once the project holds a real take or its flag says
    // so; the synthetic demo never locks.
    bool isMetronomeLocked() const;
    // Whether the saved draft still fits: both plans of this project, naming exactly the
    // project's takes.
    bool hasCurrentBuiltLayout() const;

    // ---- editing (in memory; only the draft build and the metronome save)

    // Lays every take out with the preset; a failed re-layout keeps the clips. The preview
    // is refreshed, playback kept.
    void applyPreset(models::LayoutPreset preset, bool marksFirstExportLayout);
    // The preset the store picks for a number of clips.
    static models::LayoutPreset presetForClipCount(std::size_t count);
    // A take's picture: refreshed 180 ms after the last edit of a burst.
    void updateClipVisualDeferredPreview(crypto::Uuid id, const ClipEdit& edit);
    // The selected take's sound: a rebuild when the master bus is rendered offline, else a
    // live mix push.
    void updateSelectedMix(const ClipEdit& edit);
    // Hear-only: this take alone, or nobody when it already was.
    void toggleExclusiveSolo(crypto::Uuid id);
    void removeSelectedClip();
    // Builds, lays out and saves the first draft; a failed save undoes it.
    void buildPerformance();
    void setReferenceClip(std::optional<crypto::Uuid> id);
    // Refused once the project has a real take; saved 250 ms after the last change.
    void updateMetronomeSettings(const MetronomeEdit& edit);

    // ---- preview refresh and transport

    // Invalidates the preview and pauses playback.
    void markPreviewDirty();
    // Invalidates the preview; while playing, rebuilds it 90 ms later and plays on from
    // where playback would have got to.
    void markPreviewDirtyPreservingPlayback();
    // The same, 180 ms after the last request.
    void schedulePreviewDirtyPreservingPlayback();
    // Pushes the current mix to the playing preview 16 ms later, or at once.
    void scheduleLiveAudioMixUpdate(bool immediate);
    // Adopts the canvas's preview profile: its render size when more than 2 pixels off,
    // its label.
    void updatePreviewPerformance(const engines::PreviewPerformanceProfile& profile);
    // Play or pause, rebuilding first when the preview is stale. Returns at once.
    void toggleTransport();
    // Loops around the guide point; the loop's start, or none with a status text.
    std::optional<media::MediaTime> playReferenceLoop();
    // The end of the latest take, from the takes' stored durations (0 without takes).
    media::MediaTime projectDuration() const;
    // The guide point in project time; none without a guide or a guide point.
    std::optional<media::MediaTime> referenceMarkerTime() const;
    // Where playback at `time`, interrupted at `anchor`, would be `now`: at least 0, at
    // most `duration` when that is above 0, in 1/600 s.
    static media::MediaTime continuingPlaybackTime(const media::MediaTime& time, loop::Duration anchor,
                                                   const media::MediaTime& duration, loop::Duration now);

    // ---- saving and opening (synchronous file work on the loop)

    // Whether the open project differs from what was last written to, or read from, the
    // project file: the user's own file, or the one the demo was opened from. Automatic
    // saves count only when they write that file; the package snapshot of a project that
    // has none is out of the user's reach. A new store's empty untitled project counts as
    // saved, so does a project just opened.
    bool hasUnsavedChanges() const { return project_ != savedProject_; }
    // Save to the project file, or through the save panel when there is none. True once
    // the project file is written; false when the panel was cancelled or writing failed
    // (the status line then says why).
    bool saveProject();
    bool saveProjectPanel();
    // Writes the project to `url`, adopts it as the project file and keeps the package
    // snapshot in step. Throws.
    void save(const std::filesystem::path& url);
    // The package root, fixed at the default place for the project's id on first use.
    // Throws LocalProjectPackageError::invalidRoot without an application folder.
    std::filesystem::path localProjectPackageRoot();
    void openProjectPanel();
    // Reads a project file and makes it the open project; recovers received takes and
    // remakes thumbnails in the background. A metronome edit still waiting for its save is
    // saved into the project it was made in first. An export of the project let go ends
    // (its unfinished file removed): its end is told to no other project. Throws with
    // nothing changed: a file that cannot be read, or is no project, throws
    // ProjectOpeningError.
    void load(const std::filesystem::path& url);

    // ---- while the user is asked whether to end the editor or replace the project

    // Held from the question until what its answer started is done. Meanwhile automatic
    // saves are put off and received takes wait before they join the project, so that only
    // the answer decides what reaches the project file. Dropping the last hold does what
    // was put off, unless the project was replaced meanwhile: that belonged to the project
    // let go (its received takes stay in its package for its next opening's recovery).
    // endEditor() keeps the store held for good: the editor is ending.
    class WriteHold {
    public:
        WriteHold(WriteHold&& other) noexcept;
        WriteHold& operator=(WriteHold&&) = delete;
        ~WriteHold();
        void endEditor();

    private:
        friend class ProjectStore;
        explicit WriteHold(ProjectStore& store);
        ProjectStore* store_;
        loop::CancellationToken life_;
    };
    WriteHold holdWrites() { return WriteHold(*this); }
    bool areWritesHeld() const { return writeHolds_ > 0 || editorEnding_; }

    // ---- export

    // Exports the whole project to a new file in the exports folder.
    void exportPanel();

    // ---- demo project

    // Writes the synthetic demo into `folder` (the default demo folder when none) and opens it.
    loop::Task<void> createDemoProject(std::optional<std::filesystem::path> folder);

    // ---- received phone takes

    // Imports a committed capture package into the open project, one at a time behind the
    // capture gate. Never throws. `cancellation` is the caller's (the hub's answer wait).
    loop::Task<services::StudioCaptureImportOutcome> importCapturedPackage(std::filesystem::path packageURL,
                                                                          loop::CancellationToken cancellation = {});
    // Gives the guide an asset id, lays out and saves the package, recovers committed
    // takes; the package root, or none with a status text, or none when another project
    // was opened meanwhile.
    loop::Task<std::optional<std::filesystem::path>> prepareLocalCaptureProject();
    // The takes that the last recovery added to the project from received packages (a take
    // refused earlier among them is in the project now).
    const std::vector<services::StudioCaptureReceipt>& recoveredTakes() const { return recoveredTakes_; }
    // Stores the prepared guide's digest (32 bytes; another length is ignored) and saves.
    void setGuideSHA256(const json::Bytes& digest);
    // The guide's asset id, made when it has none; none without a guide.
    std::optional<domain::AssetID> ensureGuideAssetID();

    // ---- video import

    // Brings movie files in as takes, in the given order: skips files already in the
    // project, registers each as an asset, lines it up by its slate or by its audio
    // against the guide where it can, then lays the takes out, marks the preview dirty,
    // saves and sets one summary line; a take that needs review is opened in Sync Mode.
    // Every file that is not added is named with its reason in one standing failure: a
    // file that is no movie, one that comes when the project already holds 8 clips, and a
    // file whose ending is not a video's (a project file is opened through Open Project,
    // not added). Never throws. A project opened meanwhile ends the request without adding
    // anything more to it.
    loop::Task<void> importVideos(std::vector<std::filesystem::path> urls);
    // The movie chooser; the chosen files are imported in the background. Cancelling
    // changes nothing.
    void importPanel();

    // ---- slate recording

    // Lists the output devices again, forgets choices no longer listed, and proposes the
    // guide output (AirPods) and the slate output (the built-in speaker, away from the guide).
    void refreshAudioOutputDevices();
    // Starts the slate tracking session and the playback of cue and stack; follows its
    // events on slateRecordingStatus and the status line. Saves nothing.
    void startRecordingSlate();
    void stopRecordingSlate();
    // Plays one cue on the slate output and reports it on the status line.
    loop::Task<void> testSlateSweep();
    // The project has a guide, is no demo, and no recording is under way.
    bool canRecordTake() const;
    // The one slate playback engine (the stack's player while a recording runs).
    engines::SlatePlaybackEngine& slatePlaybackEngine() { return slatePlaybackEngine_; }

    // ---- slate suggestions and resync

    // Lines the take up from its slate suggestion, or says why not.
    void confirmSlateSuggestion(crypto::Uuid id);
    // Drops the take's slate suggestion; timing and preview stay.
    void rejectSlateSuggestion(crypto::Uuid id);
    // Looks for the slate in every take again and lines them all up from it.
    loop::Task<void> resyncStackFromSlate();
    // The project has a guide and at least one other take.
    bool canResyncStackFromSlate() const;

    // ---- manual sync (in memory; every move of a start leaves a manual timing correction)

    // The inspector's timing edit of the selected take; refreshed 180 ms after the last one.
    void updateSelectedTimingDeferredPreview(const ClipEdit& edit);
    // Where the playhead lies in the selected take, in seconds, kept within the take.
    double selectedClipSourceTimeSeconds() const;
    void seekSelectedClip(double sourceSeconds);
    // Marks the guide point or the take point at the playhead, then lines up every marked take.
    void setSelectedMarkerAtPlayhead();
    bool canAlignSelectedToReference() const;
    // "Line up to guide": the selected take from its marks.
    void alignSelectedToReference();
    // Moves a take by a number of seconds (Sync Mode's drag); a non-finite amount does nothing.
    void slideSyncTake(crypto::Uuid id, double seconds);
    // Nudges a take by milliseconds (Sync Mode's nudges, the inspector's quick table).
    void fineTuneSyncTake(crypto::Uuid id, double milliseconds);

    // ---- audio match evidence

    // Stores the evidence on the take and, when it passes the automatic acceptance rule,
    // places the take by its time map. True only when the map was applied; false with the
    // project untouched when the evidence, its project, the guide's or the take's asset
    // do not match.
    bool applyExternalSyncEvidence(const timemap::ExternalSyncEvidence& evidence, crypto::Uuid clipID);
    // Selects the take, opens it in Sync Mode with both waveforms, and says why.
    void activateExternalSyncReview(crypto::Uuid clipID, timemap::ExternalSyncDecision decision);

    // ---- Sync Mode

    void openSyncMode(crypto::Uuid id);
    // The next take after `after` (cyclically, `after` itself last) whose label is "Needs sync".
    std::optional<models::StackClip> nextUnsyncedTake(const std::optional<crypto::Uuid>& after) const;
    void openNextUnsyncedTake();
    // Where Sync Mode first places its sync line, in project time.
    media::MediaTime preferredSyncLineProjectTime(const models::StackClip& take, const models::StackClip& guide) const;
    // Marks the guide at the sync line.
    void setGuideSyncLine(const media::MediaTime& projectTime);
    // Marks guide and take at the sync line and declares the take synced; starts stay.
    void commitSyncTake(crypto::Uuid id, const media::MediaTime& syncLineProjectTime);
    // Plays guide and take as the mode says, rebuilding the preview first when it is stale.
    loop::Task<void> playSyncPlayback(media::MediaTime syncLine, engines::SyncAuditionMode mode,
                                      bool restartAtSyncLine);

    // ---- waveforms and thumbnails

    // Starts the take's display waveform unless it has one or one is running.
    void prepareWaveform(const models::StackClip& clip);
    // Cancels every running waveform analysis (stored waveforms stay).
    void cancelWaveformAnalysis();
    // The largest thumbnail for a canvas: 288 x 512 for 1080 x 1920.
    static media::Size thumbnailMaximumSize(const models::CanvasFrame& canvas);

private:
    template <class T>
    void publish(T& field, T value, Property property) {
        if (field == value) return;
        field = std::move(value);
        notify(property);
    }
    void notify(Property property) { observers_.notify(property); }
    void showStatus(std::string text) {
        if (takeStatus_ && text != takeStatus_->line) {
            // A take that waits for the user keeps its line for when the row is free again.
            if (presentation::StatusBarPresentation::containsAttentionWord(takeStatus_->line)) {
                displacedTakeStatus_ = std::move(takeStatus_);
            }
            takeStatus_.reset();
        }
        publish(statusMessage_, std::move(text), Property::statusMessage);
    }
    // A line about one take's lineup (it needs review, it was lined up from its slate...):
    // it stays only while the take is there and still lined up as it was when the line was set.
    void showTakeStatus(const crypto::Uuid& clipID, std::string text);
    // The take the line is about was removed, moved or lined up: the line goes.
    void retireTakeStatus();
    // The failure stands beside the status line, which keeps saying what it says.
    void standFailure(StatusFailure failure) {
        publish(statusFailure_, std::optional<StatusFailure>(std::move(failure)), Property::statusFailure);
    }
    // The standing failure about `topic`, if any, is settled: the user did that thing again.
    void settleFailure(FailureTopic topic) {
        if (!statusFailure_ || statusFailure_->topic != topic) return;
        const std::string gone = std::move(statusFailure_->message);
        publish(statusFailure_, {}, Property::statusFailure);
        standMissingMediaAgain();
        standTakeLineAgain(gone);
    }
    // Media files still missing are told again once the failure that took their place has
    // gone, unless the user dismissed that very news.
    void standMissingMediaAgain();
    // A line about a take waiting for the user that another line took the place of is said
    // again once a failure has gone and nothing else has the row (the line left is empty,
    // that failure's own, or one the row does not show), while the take is still as the
    // line says.
    void standTakeLineAgain(const std::string& goneFailureLine = {});
    const models::StackClip* clip(const std::optional<crypto::Uuid>& id) const;
    void setExportProgress(std::optional<presentation::ExportProgressState> progress) {
        publish(exportProgress_, std::move(progress), Property::exportProgress);
    }
    void setLastExportURL(std::optional<std::filesystem::path> url) {
        publish(lastExportURL_, std::move(url), Property::lastExportURL);
    }
    void setFirstExportLayoutChosen(bool chosen) {
        publish(firstExportLayoutChosen_, chosen, Property::firstExportLayoutChosen);
    }
    void setClipThumbnails(std::map<crypto::Uuid, ClipThumbnail> thumbnails) {
        publish(clipThumbnails_, std::move(thumbnails), Property::clipThumbnails);
    }
    void setClipWaveforms(std::map<crypto::Uuid, std::vector<double>> waveforms) {
        publish(clipWaveforms_, std::move(waveforms), Property::clipWaveforms);
    }
    void setAvailableOutputDevices(std::vector<engines::AudioOutputDevice> devices) {
        publish(availableOutputDevices_, std::move(devices), Property::availableOutputDevices);
    }
    void setSlateRecordingStatus(std::optional<presentation::SlateRecordingStatus> status) {
        publish(slateRecordingStatus_, std::move(status), Property::slateRecordingStatus);
    }
    void setCurrentProjectURL(std::optional<std::filesystem::path> url) {
        publish(currentProjectURL_, std::move(url), Property::currentProjectURL);
    }
    void setLastCaptureReceipt(std::optional<services::StudioCaptureReceipt> receipt) {
        publish(lastCaptureReceipt_, std::move(receipt), Property::lastCaptureReceipt);
    }
    // The standing failure about missing media follows the list: it names the files still
    // missing, and goes once none is. `differing` are those of them whose place holds a file
    // that is not theirs; when it is not given, what was known of them is kept.
    void setMissingAssetIDs(std::vector<domain::AssetID> ids,
                            std::optional<std::vector<domain::AssetID>> differing = std::nullopt);
    // "Loaded <file>. <n> media file(s) need to be reconnected.", each missing file named in
    // the details with where the project last had it.
    StatusFailure missingMediaFailure() const;
    void setImportingVideoNames(std::vector<std::string> names) {
        publish(importingVideoNames_, std::move(names), Property::importingVideoNames);
    }
    // Edits the project in place through its setter (observers told when it changed).
    template <class Edit>
    void editProject(Edit&& edit) {
        models::StackProject copy = project_;
        std::forward<Edit>(edit)(copy);
        setProject(std::move(copy));
    }

    // Returns once no question holds writes, or the store is going; the caller looks at its
    // tokens and the project generation before it goes on.
    loop::Task<void> untilWritesResume();
    void releaseWriteHold();

    // Loop time for measuring playback (the environment's clock, else the loop's).
    loop::Duration monotonicNow() const;
    // Starts a task that is in no slot; it ends quietly once the store is gone (lifetime()).
    void startTask(loop::Task<void> task) { startDetachedTask(std::move(task)); }
    // Cancelled when the store goes away. Tasks keep a copy and look at it after every
    // wait, before they touch the store again.
    const loop::CancellationToken& lifetime() const { return lifetime_; }

    // Editing
    loop::Task<void> persistMetronomeAfterDelay(loop::CancellationToken token);
    // Preview
    loop::Task<void> livePreviewRebuild(loop::CancellationToken token, models::StackProject project,
                                        std::int64_t revision, media::MediaTime time, loop::Duration anchor,
                                        std::uint64_t pauseRequests);
    loop::Task<void> deferredPreviewRefresh(loop::CancellationToken token);
    loop::Task<void> liveMixPush(loop::CancellationToken token, bool immediate);
    loop::Task<void> runTransport();
    // Builds the preview for the current revision and size unless the player has it.
    loop::Task<void> preparePreviewIfStale();
    // Without takes the player holds no preview, and reads 0 s.
    void clearPreviewWithoutTakes();
    // Shows `waiting` until the preview of the current revision is built, then `done`.
    void showUntilPreviewBuilt(std::string waiting, std::string done);
    // The player finished or dropped a build: a waiting line and a preview failure follow it.
    void followPreviewBuild();
    // Saving
    // Writes the package snapshot and, when it is another file, the project file. Throws.
    void persistCurrentProjectState();
    // Writes the package snapshot ("project.json" in the package). Throws.
    void persistLocalProjectSnapshot();
    // save(to:) with the outcome on the status line.
    bool saveReporting(std::filesystem::path url);
    // Why writing the project failed, in the user's words, naming `projectFile` (the
    // project's own file; the current one when none is given).
    std::string savingFailureReason(const std::exception& error,
                                    std::optional<std::filesystem::path> projectFile = std::nullopt) const;
    // Opening
    loop::Task<void> recoverAndRegenerateAfterLoad(std::uint64_t generation);
    // Export
    void startExport(models::StackProject project, std::filesystem::path url);
    // Stops a running export; the engine removes what it wrote.
    void endExport();
    loop::Task<void> runExport(loop::CancellationToken token, models::StackProject project, std::filesystem::path url);
    void reportExportProgress(double fraction, const std::string& message, const std::filesystem::path& url);
    // Demo
    std::filesystem::path defaultDemoProjectDirectory() const;
    // Received takes (the caller holds the capture gate)
    loop::Task<services::StudioCaptureImportOutcome> importCapturedPackageWithoutLock(
        std::filesystem::path packageURL, loop::CancellationToken cancellation);
    loop::Task<void> recoverCapturedPackagesWithoutLock(std::uint64_t generation);
    // The open project for an import to read when it decides; none once the store or the
    // project of `generation` is gone.
    services::CapturedAssetImportService::ProjectReader currentProject(loop::CancellationToken life,
                                                                       std::uint64_t generation) const;
    // The answer to a take sent again while the project holds it.
    services::StudioCaptureImportOutcome takeAlreadyInProject(const services::ImportedCapturedTake& imported,
                                                              const std::filesystem::path& root);
    // Notes in a removed phone take's import record that the user removed it.
    void rememberRemovedPhoneTake(crypto::Uuid clipID);
    // Media
    loop::Task<ClipThumbnail> makeThumbnail(std::filesystem::path movie);
    loop::Task<void> regenerateThumbnailsForCurrentProject();
    loop::Task<void> analyzeWaveform(loop::CancellationToken token, models::StackClip clip);
    // Video import
    struct ImportRequest;
    class ImportingNames;
    loop::Task<void> importVideoFile(ImportRequest& request, std::filesystem::path url);
    void finishImport(ImportRequest& request);
    // Stands an import's failure, remembering the files it names; its line too unless
    // `showLine` is false (the line speaks of a take, and the failure stands beside it).
    void reportImportFailure(StatusFailure failure, std::vector<FailedFile> files, bool showLine = true);
    // Files of the import failure standing have come in: it names those still out, or is
    // settled once none is.
    void settleImportFailureFiles(const std::set<std::string>& in);
    // Slate recording
    std::optional<std::string> deviceName(const std::optional<std::string>& uid) const;
    void handleSlatePlaybackEvent(const engines::SlatePlaybackEvent& event);
    loop::Task<void> runSlatePlayback(loop::CancellationToken token, models::StackProject project,
                                      models::SlateTrackingSession session,
                                      std::vector<engines::AudioOutputDevice> devices);
    // Slate suggestions and resync
    std::optional<models::SlateTrackingSession> slateDetectionSession(const models::StackClip& clip) const;
    models::SlateTrackingSession slateResyncSession(const models::StackClip& guide) const;
    // The take's slate, searched on the executor (never throws; empty when nothing was read).
    loop::Task<engines::SlateDetectionAnalysis> detectSlate(models::StackClip clip,
                                                            models::SlateCueSignature signature);
    loop::Task<std::optional<models::SlateSyncSuggestion>> slateSuggestion(models::StackClip clip);
    // Whether the take has a suggestion that can be tried against the session's guide.
    bool canApplySlateSuggestion(const crypto::Uuid& id) const;
    // The take's name when its suggestion lined it up; nothing, and nothing changed, otherwise.
    std::optional<std::string> applySlateSuggestion(crypto::Uuid id);
    std::size_t resyncClipsToSlateAnchors(crypto::Uuid guideID);
    // Manual sync
    void recordManualTimingCorrection(crypto::Uuid id, const models::StackClip& before);
    std::size_t autoAlignMarkedClipsToReference();
    bool allNonGuideTakesHaveSyncPoints() const;

    // Environment
    loop::MainLoop& loop_;
    loop::BackgroundExecutor& executor_;
    audio::OutputDeviceBackend& outputDeviceBackend_;
    engines::WaveformAnalysisCoordinator& waveformCoordinator_;
    ProjectPanels& panels_;
    const localhub::PackageFileManager& fileManager_;
    std::optional<std::filesystem::path> videosDirectory_;
    std::optional<std::filesystem::path> documentsDirectory_;
    std::function<loop::Duration()> monotonicClock_;

    // Observed (1-20, then the standing failure and the videos being added)
    models::StackProject project_;
    std::optional<crypto::Uuid> selectedClipID_;
    std::optional<crypto::Uuid> syncModeClipID_;
    std::string statusMessage_ = kInitialStatus;
    std::optional<presentation::ExportProgressState> exportProgress_;
    std::optional<std::filesystem::path> lastExportURL_;
    bool firstExportLayoutChosen_ = false;
    std::int64_t previewRevision_ = 0;
    media::Size previewRenderSize_{540, 960};
    std::string previewQualityLabel_ = "Full preview";
    bool hasPendingVisualPreviewEdits_ = false;
    std::map<crypto::Uuid, ClipThumbnail> clipThumbnails_;
    std::map<crypto::Uuid, std::vector<double>> clipWaveforms_;
    std::vector<engines::AudioOutputDevice> availableOutputDevices_;
    std::optional<std::string> selectedGuideOutputDeviceUID_;
    std::optional<std::string> selectedSlateOutputDeviceUID_;
    std::optional<presentation::SlateRecordingStatus> slateRecordingStatus_;
    std::optional<std::filesystem::path> currentProjectURL_;
    std::optional<services::StudioCaptureReceipt> lastCaptureReceipt_;
    std::vector<domain::AssetID> missingAssetIDs_;
    std::vector<domain::AssetID> differingAssetIDs_;  // of the missing, those found replaced
    bool missingMediaDismissed_ = false;
    std::optional<StatusFailure> statusFailure_;
    std::vector<std::string> importingVideoNames_;
    // The files that the import failure standing now could not add and that are still not
    // in the project: it names only these, and is settled once they are all in. Kept with
    // the failure it belongs to, so that it says nothing about a failure that has since
    // taken its place.
    struct ImportFailureFiles {
        StatusFailure failure;
        std::vector<FailedFile> files;
    };
    std::optional<ImportFailureFiles> importFailureFiles_;

    // Not observed (21-31)
    engines::TimelinePlayer timelinePlayer_;
    TaskSlot livePreviewUpdateTask_;
    TaskSlot deferredPreviewUpdateTask_;
    TaskSlot liveMixUpdateTask_;
    TaskSlot metronomePersistenceTask_;
    std::map<crypto::Uuid, TaskSlot> waveformTasks_;
    engines::SlatePlaybackEngine slatePlaybackEngine_;
    TaskSlot slatePlaybackTask_;
    TaskSlot exportTask_;
    std::optional<std::filesystem::path> currentProjectPackageRoot_;
    // The project as the project file holds it (the untitled project until there is one).
    models::StackProject savedProject_;
    // Admits one received-take import or recovery at a time. Shared with the tasks that
    // hold or wait for it, so that a lease outliving the store still has its gate.
    std::shared_ptr<ProjectCaptureMutationGate> captureMutationGate_;
    // The digest each guide had when it was last prepared for the phone, by the guide's
    // asset: a take set as the guide again is known by it at once.
    std::map<crypto::Uuid, json::Bytes> preparedGuideDigests_;
    // Phone takes a recovery added from packages whose phone never heard that they were
    // added (it was refused, or it was never answered): the phone's next send of one is
    // told as a take received and added, not as one the project had already.
    std::set<crypto::Uuid> recoveredPhoneTakes_;
    std::vector<services::StudioCaptureReceipt> recoveredTakes_;
    // The application's one gate for the audio-match analysis audio (one preparation at a
    // time). Shared with the analyses, so that one outliving the store still has its gate.
    std::shared_ptr<services::ExternalSyncAudioAnalysisCoordinator> externalSyncAnalysis_;
    std::function<engines::SlateDetectionAnalysis(const models::StackClip&, const models::SlateCueSignature&)>
        slateDetection_;
    decltype(ProjectStoreEnvironment::exportProject) exportProject_;

    // The player's observer (followPreviewBuild), and the line shown while the preview is
    // built with the one that follows it.
    int playerObserver_ = 0;
    std::optional<std::pair<std::string, std::string>> previewBuildStatus_;
    // The status line while it speaks of one take, with the take as it was then.
    struct TakeStatus {
        std::string line;
        models::StackClip take;
    };
    std::optional<TakeStatus> takeStatus_;
    // The line about a take waiting for the user whose place another line took: it stands
    // again once a failure has gone, while it is still true, as missing media do.
    std::optional<TakeStatus> displacedTakeStatus_;

    // Goes up each time the open project is replaced by another (opening, the demo): work
    // that waited for media compares it and leaves a replaced project alone.
    std::uint64_t projectGeneration_ = 0;
    // Questions waiting for an answer; an answer that ends the editor holds for good. An
    // automatic save asked for meanwhile is owed to the project of that generation.
    int writeHolds_ = 0;
    bool editorEnding_ = false;
    std::optional<std::uint64_t> owedSaveGeneration_;
    // Cancelled, and replaced, when the holds end (and when the store goes).
    loop::CancellationToken writesResumed_;
    loop::CancellationToken lifetime_;
    loop::ObserverList<Property> observers_;
};

}  // namespace dz::stores
