#pragma once
// The application's one preview player. It builds preview compositions on request (off
// the loop thread) and installs them, dropping builds that a newer request overtook;
// plays, pauses, stops and seeks (at once, or debounced while scrubbing); loops around a
// point; follows the playback position with a periodic time observer and stops at the
// end; and changes the takes' volumes while playing: the live mix after level, mute or
// solo edits, and Sync Mode's audition mix.
//
// Everything runs on the loop thread. Observers hear of every change of a published
// property (isPlaying, isBuildingPreview, loopRadius, duration, currentTime,
// errorMessage) right after it; setting a property to the value it holds tells nobody.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dozazediz/Engines/CompositionPlayer.h"
#include "Dozazediz/Engines/PreviewComposition.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/Audio/AudioPlayback.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/ObserverList.h"
#include "Platform/Loop/Task.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::engines {

// What Sync Mode's playback lets the user hear.
enum class SyncAuditionMode { both, guideOnly, takeOnly };

inline constexpr std::array<SyncAuditionMode, 3> kAllSyncAuditionModes = {
    SyncAuditionMode::both, SyncAuditionMode::guideOnly, SyncAuditionMode::takeOnly};

// "Both", "Guide only", "Take only".
std::string_view rawValue(SyncAuditionMode mode);
std::optional<SyncAuditionMode> syncAuditionModeFromRawValue(std::string_view text);

class TimelinePlayer {
public:
    enum class Property { isPlaying, isBuildingPreview, loopRadius, duration, currentTime, errorMessage };
    using Observer = std::function<void(Property)>;
    // Builds a composition; runs on a worker thread.
    using Build = std::function<PreviewComposition(const models::StackProject&, const media::Size& renderSize)>;

    // Builds run on `executor`, sound plays on `output`'s default device, pictures come from
    // `frames` (the media compositor unless a test gives another), compositions from
    // `build` (PreviewCompositionBuilder unless a test gives another).
    TimelinePlayer(loop::MainLoop& loop, loop::BackgroundExecutor& executor, audio::AudioOutput& output,
                   PreviewFrameSourceFactory frames = {}, Build build = {});
    ~TimelinePlayer();
    TimelinePlayer(const TimelinePlayer&) = delete;
    TimelinePlayer& operator=(const TimelinePlayer&) = delete;

    // ---- published state

    bool isPlaying() const { return isPlaying_; }
    bool isBuildingPreview() const { return isBuildingPreview_; }
    // Half the length of a loop window: 2 s to start with.
    const media::MediaTime& loopRadius() const { return loopRadius_; }
    void setLoopRadius(const media::MediaTime& radius) { publish(loopRadius_, radius, Property::loopRadius); }
    // The preview's length: callers set the project's before a rebuild, which sets the built one.
    const media::MediaTime& duration() const { return duration_; }
    void setDuration(const media::MediaTime& duration) { publish(duration_, duration, Property::duration); }
    const media::MediaTime& currentTime() const { return currentTime_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }

    // The canvas frame rate, set by the callers (30 to start with): it sets the seek
    // tolerance and the observer's interval.
    double playbackFrameRate() const { return playbackFrameRate_; }
    void setPlaybackFrameRate(double rate) { playbackFrameRate_ = rate; }

    // Tells `observer` of every change; returns a key for removeObserver.
    int addObserver(Observer observer) { return observers_.add(std::move(observer)); }
    void removeObserver(int key) { observers_.remove(key); }

    // The player the canvas view shows.
    CompositionPlayer& player() { return player_; }
    bool hasItem() const { return player_.hasItem(); }

    // ---- operations

    // Builds the preview of `project` at `renderSize` and installs it, unless a later
    // rebuild or an invalidation overtakes it. Pauses playback and never resumes it;
    // failures end in errorMessage, never thrown.
    loop::Task<void> rebuildPreview(models::StackProject project, media::Size renderSize, std::int64_t revision,
                                    double preferredForwardBufferDuration);
    // Marks the installed preview stale (it stays installed and playable) and drops any
    // build in progress; optionally pauses.
    void invalidatePreview(bool pausePlayback);
    // Nothing left to preview (the project has no takes): the installed preview goes,
    // playback stops, and duration and position are back at 0. A build in progress is dropped.
    void clearPreview();
    // True when a preview is installed for `revision` at a render size within 2 pixels of
    // `renderSize` each way.
    bool isPreviewPrepared(std::int64_t revision, const media::Size& renderSize) const;

    // Every take's volume from the project's current levels, mutes and solos.
    void applyLiveAudioMix(const models::StackProject& project);
    // As the live mix, but only the guide and/or the selected take are heard.
    void applySyncAuditionMix(const models::StackProject& project, const crypto::Uuid& guideID,
                              const crypto::Uuid& selectedTakeID, SyncAuditionMode mode);

    void togglePlayback();
    // Without an installed preview: errorMessage "Preview is still preparing.".
    void play();
    // Pauses where it is.
    void pause();
    // Pauses and goes back to 0; the loop window stays.
    void stop();
    // How many times playback was paused or stopped on request: pause(), stop(),
    // togglePlayback() while playing, invalidatePreview(true). A rebuild's own pause and
    // the end of the preview do not count. Whoever means to resume playback later (the
    // store's live rebuild) resumes only when no request came in between.
    std::uint64_t pauseRequestCount() const { return pauseRequestCount_; }
    // Loops playback within loopRadius of `time`, clipped to the preview, until
    // clearLoopWindow() or another loop.
    void playLoop(const media::MediaTime& time);
    void clearLoopWindow() { loopWindow_.reset(); }
    const std::optional<media::MediaTimeRange>& loopWindow() const { return loopWindow_; }

    // Goes to `time` (kept within 0...duration) at once.
    void seek(const media::MediaTime& time);
    // For scrubbing: shows `time` at once and seeks 24 ms after the last of a burst.
    void scheduleSeek(const media::MediaTime& time);

    // One frame at the playback rate (in 1/600 s): the seek tolerance.
    media::MediaTime oneFrame() const;
    // How often the time observer reports while playing: one frame, at most 1/24 s.
    media::MediaTime observerInterval() const;

private:
    template <class T>
    void publish(T& field, const T& value, Property property) {
        if (field == value) return;
        field = value;
        notify(property);
    }
    void notify(Property property) { observers_.notify(property); }
    void setCurrentTime(const media::MediaTime& time) { publish(currentTime_, time, Property::currentTime); }
    void setIsPlaying(bool playing) { publish(isPlaying_, playing, Property::isPlaying); }
    void setIsBuildingPreview(bool building) { publish(isBuildingPreview_, building, Property::isBuildingPreview); }
    void setErrorMessage(const std::optional<std::string>& message) {
        publish(errorMessage_, message, Property::errorMessage);
    }

    void installTimeObserver();
    void observeTime(const media::MediaTime& time);
    media::MediaTime clamped(const media::MediaTime& time) const;
    // Installs `mix` and keeps playback where and as it was.
    void applyMix(const AudioMix& mix, bool alwaysSeek);
    AudioMix mixFor(const models::StackProject& project, const std::function<bool(const crypto::Uuid&)>& included) const;

    loop::MainLoop& loop_;
    loop::BackgroundExecutor& executor_;
    Build build_;
    CompositionPlayer player_;

    bool isPlaying_ = false;
    bool isBuildingPreview_ = false;
    media::MediaTime loopRadius_ = media::MediaTime::make(120000, 60000);
    media::MediaTime duration_ = media::MediaTime::zero();
    media::MediaTime currentTime_ = media::MediaTime::zero();
    std::optional<std::string> errorMessage_;
    double playbackFrameRate_ = 30;

    std::optional<media::MediaTimeRange> loopWindow_;
    std::int64_t preparedRevision_ = -1;
    media::Size preparedRenderSize_;
    std::vector<PreviewAudioTrack> preparedAudioTracks_;
    std::int64_t buildGeneration_ = 0;
    std::uint64_t pauseRequestCount_ = 0;
    loop::TimerId scheduledSeek_ = loop::TimerId::none;

    loop::ObserverList<Property> observers_;

    // Held weakly by work and builds left on the loop, so none of it runs after the player is gone.
    std::shared_ptr<TimelinePlayer*> self_;
};

}  // namespace dz::engines
