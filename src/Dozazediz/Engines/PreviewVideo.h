#pragma once
// The preview's picture: what draws it (a PreviewFrameSource), the thread that draws it
// ahead of playback (PreviewVideoPipeline), and what shows it (a PreviewFrameSink: the
// canvas view, or a test).

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Dozazediz/Engines/PreviewComposition.h"
#include "Platform/Loop/MainLoop.h"
#include "Platform/Loop/UniqueFunction.h"
#include "Platform/MediaTime/MediaTime.h"
#include "Platform/Media/VideoFrame.h"

namespace dz::engines {

// Draws a composition's canvas. Used by one thread at a time; drawing times that go
// forward is the cheap case, any other time seeks.
class PreviewFrameSource {
public:
    virtual ~PreviewFrameSource() = default;
    // The canvas at `time` as packed BGRA at the render size, into `frame`.
    virtual void render(const media::MediaTime& time, media::VideoFrame& frame) = 0;
};

// Makes the source of a composition; its decoders read `forwardBufferSeconds` ahead.
// Called on the drawing thread; may throw (the preview then stays black).
using PreviewFrameSourceFactory =
    std::function<std::unique_ptr<PreviewFrameSource>(const PreviewComposition&, double forwardBufferSeconds)>;

// Shows the preview's pictures. Called on the loop thread.
class PreviewFrameSink {
public:
    virtual ~PreviewFrameSink() = default;
    // A new picture, packed BGRA; valid during the call only.
    virtual void presentFrame(const media::VideoFrame& frame) = 0;
    // No picture any more (the preview went away).
    virtual void clearFrame() = 0;
};

// Draws a composition on a thread of its own: after a seek the frame at the seek time
// first, then, while playing, the frames of the canvas rate after it, up to `depth` ahead
// of what is shown. When drawing falls behind, it skips ahead to the time shown.
//
// Operations are for the loop thread.
class PreviewVideoPipeline {
public:
    using SourceMaker = loop::UniqueFunction<std::unique_ptr<PreviewFrameSource>()>;

    PreviewVideoPipeline(loop::MainLoop& loop, SourceMaker makeSource, media::MediaTime frameDuration,
                         int depth = 3);
    ~PreviewVideoPipeline();
    PreviewVideoPipeline(const PreviewVideoPipeline&) = delete;
    PreviewVideoPipeline& operator=(const PreviewVideoPipeline&) = delete;

    // Drops the frames drawn so far and draws the frame at `time` next; `drawn` runs on the
    // loop once it is drawn (a later seek drops it).
    void seek(const media::MediaTime& time, loop::Work drawn);
    void setPlaying(bool playing);

    // The newest frame drawn for a time at or before `time`, when it is newer than the
    // frame handed out last; null otherwise. Valid until the next call.
    const media::VideoFrame* takeFrame(const media::MediaTime& time);

private:
    enum class SlotState { free, drawing, ready, shown };
    struct Slot {
        media::VideoFrame frame;
        media::MediaTime time;
        std::uint64_t generation = 0;
        SlotState state = SlotState::free;
    };

    void run(SourceMaker makeSource);
    bool canDrawLocked() const;
    // The first frame of the canvas rate after `time`.
    media::MediaTime nextFrameTime(const media::MediaTime& time) const;

    loop::MainLoop& loop_;
    media::MediaTime frameDuration_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::uint64_t generation_ = 0;       // raised by every seek
    media::MediaTime nextTime_ = media::MediaTime::zero();
    media::MediaTime shownTime_ = media::MediaTime::zero();  // last time asked for
    bool seekPending_ = false;           // the seek's frame is not drawn yet
    bool playing_ = false;
    bool stopping_ = false;
    loop::MainLoop::PendingPost drawnPost_;
    loop::Work drawn_;

    std::thread worker_;
};

}  // namespace dz::engines
