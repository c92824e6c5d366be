#pragma once
// Playing sound. An AudioOutput opens PCM streams on an output device (named by its
// uid, or the system's default output); an AudioStreamPlayer keeps one such stream fed
// from a source on a thread of its own and tells, by the device's own clock, which
// frame of the source is being heard.
//
// Two outputs exist: one on the sound server (libpulse, which PipeWire serves too) and
// a null output whose clock is the MainLoop's, for tests and for machines without a
// sound server. makeAudioOutput() picks the first that works, so a preview without a
// sound server still plays, silently, at the right speed.
//
// Samples are 32-bit float, interleaved.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Loop/MainLoop.h"

namespace dz::audio {

// A stream the sound server or the device refused. what() is a complete sentence.
class AudioPlaybackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PcmFormat {
    int sampleRate = 48000;
    int channelCount = 2;
    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// One stream of PCM to one output. A new stream is paused and empty. Every operation
// may be called from any thread.
class AudioOutputStream {
public:
    virtual ~AudioOutputStream() = default;

    virtual const PcmFormat& format() const = 0;

    // Frames that can be written now without waiting.
    virtual std::int64_t writableFrames() = 0;
    // Queues up to `frameCount` frames after those queued before; returns how many it took.
    virtual std::int64_t write(const float* interleaved, std::int64_t frameCount) = 0;
    // Blocks until there may be room to write, `timeout` has passed, or wake() is called.
    virtual void waitWritable(std::chrono::milliseconds timeout) = 0;
    virtual void wake() = 0;

    // Plays what is queued and whatever is written later.
    virtual void start() = 0;
    // Holds playback: the clock stands still and queued frames wait.
    virtual void pause() = 0;
    // Drops the frames queued but not played yet.
    virtual void flush() = 0;

    // Frames heard since the stream was opened, corrected for the output's latency. It
    // never goes back and stands still while paused.
    virtual std::int64_t framesPlayed() = 0;

    // Runs `done` on the loop once every frame written so far has been heard (at once when
    // nothing is queued). The stream must be playing for that to happen; a stream that
    // goes away first drops `done`.
    virtual void whenPlayed(loop::Work done) = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // A paused stream on the output with this uid, or on the system's default output.
    // Throws AudioPlaybackError when the output refuses it (an unknown uid, a server gone).
    virtual std::unique_ptr<AudioOutputStream> openStream(const PcmFormat& format,
                                                          const std::optional<std::string>& deviceUID) = 0;
};

// The sound server's output when a server answers (none is ever started for us), else a
// null output on `loop`'s clock. The loop must outlive the output and its streams.
std::unique_ptr<AudioOutput> makeAudioOutput(loop::MainLoop& loop);

// What an AudioStreamPlayer plays: a timeline of frames in the player's format.
class AudioRenderSource {
public:
    virtual ~AudioRenderSource() = default;
    // Writes frames [startFrame, startFrame + frameCount) of the timeline, interleaved, into
    // `interleaved` (silence where the timeline has none). Only the player's thread calls it.
    virtual void render(std::int64_t startFrame, std::int64_t frameCount, float* interleaved) = 0;
};

// Keeps a stream fed from a source, ahead of the listener as far as the stream has room,
// on a thread of its own, and tells which source frame is heard now.
//
// Operations are for the loop thread (the player's position and state live there); the
// source is rendered on the player's own thread. A source that throws plays silence.
class AudioStreamPlayer {
public:
    // The stream starts where the player wants it; it must be paused and empty.
    AudioStreamPlayer(loop::MainLoop& loop, std::unique_ptr<AudioOutputStream> stream);
    ~AudioStreamPlayer();
    AudioStreamPlayer(const AudioStreamPlayer&) = delete;
    AudioStreamPlayer& operator=(const AudioStreamPlayer&) = delete;

    const PcmFormat& format() const { return stream_->format(); }

    // What plays from now on, from the current position (none: silence). Returns once the
    // feeding thread has let go of the old source, so the player holds it no longer.
    void setSource(std::shared_ptr<AudioRenderSource> source);

    // Goes on from source frame `frame`, dropping what was queued; playing or paused as before.
    void seek(std::int64_t frame);
    void play();
    void pause();
    bool isPlaying() const { return playing_; }

    // The source frame heard now: it advances by the stream's clock while playing.
    std::int64_t position();

    // While paused: fills the stream from the current position and runs `ready` on the
    // loop once the stream is full, so that play() starts without waiting for decoding.
    // A seek, pause or new preroll in between drops `ready`.
    void preroll(loop::Work ready);

private:
    void run();
    // Starts writing again from `frame` after dropping what is queued (lock held).
    void restartAtLocked(std::int64_t frame);

    loop::MainLoop& loop_;
    std::unique_ptr<AudioOutputStream> stream_;

    // Loop thread only.
    bool playing_ = false;
    std::int64_t anchorFrame_ = 0;   // source frame heard when the stream showed anchorPlayed_
    std::int64_t anchorPlayed_ = 0;

    // Shared with the feeding thread, protected by mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<AudioRenderSource> source_;
    AudioRenderSource* rendering_ = nullptr;  // the source being rendered outside the lock
    std::int64_t feedFrame_ = 0;       // next source frame to write
    std::uint64_t generation_ = 0;     // raised whenever what is queued is dropped
    bool feeding_ = false;             // playing or prerolling
    loop::MainLoop::PendingPost readyPost_;      // the preroll's announcement
    loop::Work ready_;
    bool stopping_ = false;

    std::thread worker_;
};

}  // namespace dz::audio
