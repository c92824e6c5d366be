#pragma once
// Plays one composition at a time (its "item"): the sound on an audio output, whose clock
// is the player's clock, and the picture drawn ahead on a thread of its own and handed
// to a sink as playback reaches it. It is what the timeline player drives (play, pause,
// seek, a periodic time observer, volumes changed while playing), and it serves an
// audio-only composition just as well.
//
// Everything here runs on the loop thread. Seeks are exact and take effect at once;
// the picture follows as soon as it is drawn. Playback pauses by itself at the end of
// the item.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Dozazediz/Engines/LiveAudioMix.h"
#include "Dozazediz/Engines/PreviewComposition.h"
#include "Dozazediz/Engines/PreviewVideo.h"
#include "Platform/Audio/AudioPlayback.h"
#include "Platform/Audio/NullAudioOutput.h"
#include "Platform/Loop/MainLoop.h"

namespace dz::engines {

class CompositionPlayer {
public:
    using TimeObserver = std::function<void(const media::MediaTime&)>;

    // Plays on the output with `deviceUID` (none: the default output); when the output
    // refuses a stream the player plays silently on the loop's clock instead.
    CompositionPlayer(loop::MainLoop& loop, audio::AudioOutput& output, PreviewFrameSourceFactory frames,
                      const std::optional<std::string>& deviceUID = std::nullopt);
    ~CompositionPlayer();
    CompositionPlayer(const CompositionPlayer&) = delete;
    CompositionPlayer& operator=(const CompositionPlayer&) = delete;

    // Installs a composition at time 0; its decoders read `forwardBufferSeconds` ahead.
    // Playing goes on when it was playing.
    void replaceItem(std::shared_ptr<const PreviewComposition> composition, double forwardBufferSeconds);
    // No item: silence, no picture, paused.
    void removeItem();
    bool hasItem() const { return item_ != nullptr; }
    const PreviewComposition* item() const { return item_.get(); }

    void play();
    void pause();
    // 1 while playing, else 0.
    double rate() const { return playing_ ? 1.0 : 0.0; }
    // The time heard and shown now; exactly the time of the last seek while paused.
    media::MediaTime currentTime();
    // Goes to `time`, kept within the item; nothing happens without an item.
    void seek(const media::MediaTime& time);

    // The volumes of the item's audio tracks, changed at once (what is queued in the output
    // still plays as it was). Tracks left out play at unit volume.
    void setAudioMix(const AudioMix& mix);
    const AudioMix& audioMix() const { return audioMix_; }

    // One periodic observer: called on the loop every `interval` of loop time while
    // playing (an interval of 1/600 s at least), and with the end time when playback reaches
    // the end of the item, before the player stops there: an observer that seeks back
    // (a loop) keeps it playing.
    void setPeriodicTimeObserver(const media::MediaTime& interval, TimeObserver observer);
    void removePeriodicTimeObserver();
    // Called after the end of the item stopped playback.
    void setPlayedToEndHandler(std::function<void()> handler) { playedToEnd_ = std::move(handler); }

    // Where pictures go (none: nowhere). A new sink gets the current picture soon.
    void setFrameSink(PreviewFrameSink* sink);
    PreviewFrameSink* frameSink() const { return sink_; }

    // While paused: decodes the sound from the current time ahead so that play() starts
    // without delay, then runs `ready` on the loop.
    void preroll(loop::Work ready);

private:
    void presentFrame();
    void scheduleTick();
    void cancelTick();
    void tick();
    void finishAtEnd();
    media::MediaTime observerInterval() const;
    loop::Duration nextObserverTick() const;
    loop::Duration nextDisplayTick() const;
    loop::Work guarded(std::function<void(CompositionPlayer&)> action);

    loop::MainLoop& loop_;
    PreviewFrameSourceFactory frames_;
    audio::NullAudioOutput silentOutput_;
    std::unique_ptr<audio::AudioStreamPlayer> audio_;

    std::shared_ptr<const PreviewComposition> item_;
    std::unique_ptr<PreviewVideoPipeline> video_;
    std::shared_ptr<LiveAudioMix> mix_;
    AudioMix audioMix_;

    bool playing_ = false;
    media::MediaTime anchorTime_ = media::MediaTime::zero();  // the time at anchorFrame_
    std::int64_t anchorFrame_ = 0;                            // the sound's frame then

    media::MediaTime observerInterval_ = media::MediaTime::invalid();
    TimeObserver observer_;
    std::function<void()> playedToEnd_;
    PreviewFrameSink* sink_ = nullptr;

    // While playing, one timer serves the observer's ticks and the picture's.
    loop::TimerId tickTimer_ = loop::TimerId::none;
    loop::Duration tickOrigin_{0};
    std::int64_t observerTicks_ = 0;
    std::int64_t displayTicks_ = 0;

    // Work left on the loop holds this weakly, so none of it runs after the player is gone.
    std::shared_ptr<CompositionPlayer*> self_;
};

}  // namespace dz::engines
