#include "Dozazediz/Engines/SlatePlaybackEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <coroutine>
#include <exception>
#include <limits>
#include <utility>

#include "Dozazediz/Engines/AudioPreviewCompositionBuilder.h"
#include "Dozazediz/Engines/SlateCueEngine.h"

namespace dz::engines {

using namespace std::chrono_literals;

namespace {

// What a cue stream plays when no cue was prepared before it had to be opened.
constexpr audio::PcmFormat kDefaultCueFormat{48000, 1};
// How often a cue that did not fit the output's buffer at once is written on.
constexpr auto kCueWriteRetry = 5ms;
// The decoders of the stack read this far ahead.
constexpr double kStackForwardBufferSeconds = 0.5;

loop::Duration seconds(double value) {
    if (!(value > 0)) return loop::Duration::zero();
    // Beyond about 292 years a loop duration overflows; nobody waits that long.
    if (value > 9.0e9) return loop::Duration::max();
    return std::chrono::duration_cast<loop::Duration>(std::chrono::duration<double>(value));
}

std::optional<audio::PcmFormat> formatFor(const audio::MonoPcmBuffer& buffer) {
    const double rate = std::round(buffer.sampleRate());
    if (!(rate >= 1) || rate > std::numeric_limits<int>::max()) return std::nullopt;
    return audio::PcmFormat{static_cast<int>(rate), 1};
}

enum class WaitEnd { pending, signalled, timedOut, cancelled };

// One wait of a sequence: for its signal (the cue heard, the stack ready or at its end),
// a deadline, or the caller's cancellation, whichever comes first. Shared with everything
// that may end it and touched on the loop only (a cancellation is handed over to the
// loop). The waiter resumes through the loop, never inside the callback that ended the
// wait, so that it may drop the player or stream that called it.
class Wait : public std::enable_shared_from_this<Wait> {
public:
    explicit Wait(loop::MainLoop& loop) : loop_(loop) {}

    WaitEnd outcome() const { return outcome_; }
    // The first end counts; later ones are ignored.
    void end(WaitEnd how) {
        if (outcome_ != WaitEnd::pending) return;
        outcome_ = how;
        if (timer_ != loop::TimerId::none) loop_.cancel(std::exchange(timer_, loop::TimerId::none));
        if (auto waiter = std::exchange(waiter_, {})) loop_.post([waiter] { waiter.resume(); });
    }
    // A work item that signals this wait.
    loop::Work signal() {
        return [self = shared_from_this()] { self->end(WaitEnd::signalled); };
    }

    struct Awaiter {
        std::shared_ptr<Wait> wait;
        loop::Duration timeout;
        loop::CancellationToken cancellation;

        bool await_ready() const noexcept { return wait->outcome_ != WaitEnd::pending || cancellation.isCancelled(); }
        void await_suspend(std::coroutine_handle<> awaiting) {
            Wait& w = *wait;
            w.waiter_ = awaiting;
            w.timer_ = w.loop_.postAfter(timeout, [self = wait] {
                self->timer_ = loop::TimerId::none;
                self->end(WaitEnd::timedOut);
            });
            // Registered last, so that a cancellation already made finds the timer in place.
            w.registration_ = cancellation.onCancel([self = wait] {
                self->loop_.post([self] { self->end(WaitEnd::cancelled); });
            });
        }
        WaitEnd await_resume() {
            wait->registration_.reset();
            if (cancellation.isCancelled()) return WaitEnd::cancelled;
            return wait->outcome_;
        }
    };

private:
    loop::MainLoop& loop_;
    WaitEnd outcome_ = WaitEnd::pending;
    std::coroutine_handle<> waiter_;
    loop::TimerId timer_ = loop::TimerId::none;
    loop::CancellationToken::Registration registration_;
};

Wait::Awaiter until(std::shared_ptr<Wait> wait, loop::Duration timeout, loop::CancellationToken cancellation) {
    return Wait::Awaiter{std::move(wait), timeout, std::move(cancellation)};
}

}  // namespace

// One cue being written to the cue stream. The engine holds the current one; the writes
// left on the loop hold it weakly, so a newer cue or stop() ends them.
struct SlatePlaybackEngine::CueFeed {
    std::weak_ptr<audio::AudioOutputStream> stream;
    std::vector<float> samples;
    std::size_t written = 0;
    std::shared_ptr<Wait> heard;
};

namespace {

// Writes as much of the cue as the stream takes, comes back for the rest, and once all
// of it is queued asks the stream to say when it has been heard.
template <class Feed>
void continueFeed(loop::MainLoop& loop, const std::weak_ptr<Feed>& weak) {
    const auto feed = weak.lock();
    if (!feed || feed->heard->outcome() != WaitEnd::pending) return;
    const auto stream = feed->stream.lock();
    if (!stream) return;
    const auto remaining = static_cast<std::int64_t>(feed->samples.size() - feed->written);
    feed->written += static_cast<std::size_t>(std::max<std::int64_t>(
        0, stream->write(feed->samples.data() + feed->written, remaining)));
    if (feed->written < feed->samples.size()) {
        loop.postAfter(kCueWriteRetry, [&loop, weak] { continueFeed(loop, weak); });
        return;
    }
    stream->whenPlayed(feed->heard->signal());
}

}  // namespace

SlatePlaybackEngine::SlatePlaybackEngine(loop::MainLoop& loop, loop::BackgroundExecutor& executor,
                                         audio::AudioOutput& output)
    : loop_(loop), executor_(executor), output_(output) {}

SlatePlaybackEngine::~SlatePlaybackEngine() {
    stackPlayer_.reset();
    stopCueOutput();
}

// ---- the cue

bool SlatePlaybackEngine::prepareCueOutput(const models::SlateCueSignature& signature) {
    const auto buffer = SlateCueEngine::pcmBuffer(signature);
    if (!buffer) return false;
    const auto format = formatFor(*buffer);
    if (!format) return false;
    // The output keeps the format it was first prepared with.
    if (!cueFormat_) cueFormat_ = format;
    return true;
}

bool SlatePlaybackEngine::routeCueOutput(const std::optional<std::string>& uid,
                                         const std::vector<AudioOutputDevice>& availableDevices) {
    if (!uid) return true;
    const bool listed = std::any_of(availableDevices.begin(), availableDevices.end(),
                                    [&](const AudioOutputDevice& device) { return device.uid == *uid; });
    if (!listed) return false;
    stopCueOutput();
    try {
        cueStream_ = output_.openStream(cueFormat_.value_or(kDefaultCueFormat), uid);
    } catch (const audio::AudioPlaybackError&) {
        return false;
    }
    cueDeviceUID_ = uid;
    return true;
}

bool SlatePlaybackEngine::startCueOutput() {
    if (cueRunning_) return true;
    try {
        if (!cueStream_) cueStream_ = output_.openStream(cueFormat_.value_or(kDefaultCueFormat), cueDeviceUID_);
        cueStream_->start();
        cueRunning_ = true;
    } catch (const audio::AudioPlaybackError&) {
        // The output refused: the cue cannot play, which the caller reports.
        cueStream_.reset();
    }
    return cueRunning_;
}

void SlatePlaybackEngine::stopCueOutput() {
    cueFeed_.reset();
    if (cueStream_) {
        cueStream_->pause();
        cueStream_->flush();
        cueStream_.reset();
    }
    cueRunning_ = false;
}

loop::Task<bool> SlatePlaybackEngine::playPreparedCue(models::SlateCueSignature signature,
                                                      loop::CancellationToken cancellation) {
    const auto buffer = SlateCueEngine::pcmBuffer(signature);
    if (!buffer) co_return false;
    if (!cueFormat_) cueFormat_ = formatFor(*buffer);
    if (!startCueOutput()) co_return false;

    // A cue still playing is cut off.
    cueStream_->flush();
    auto heard = std::make_shared<Wait>(loop_);
    const auto samples = buffer->samples();
    cueFeed_ = std::make_shared<CueFeed>(CueFeed{cueStream_, {samples.begin(), samples.end()}, 0, heard});
    continueFeed(loop_, std::weak_ptr<CueFeed>(cueFeed_));

    const double length = static_cast<double>(samples.size()) / cueStream_->format().sampleRate;
    auto wait = until(heard, seconds(length + kPlaybackEndMarginSeconds), cancellation);
    // Nothing of the engine is touched after this wait: it may be gone by then.
    co_return co_await wait == WaitEnd::signalled;
}

// ---- the recording sequence

void SlatePlaybackEngine::stop() {
    stackPlayer_.reset();
    stopCueOutput();
}

loop::Task<void> SlatePlaybackEngine::play(models::StackProject project, models::SlateTrackingSession session,
                                           std::vector<AudioOutputDevice> availableDevices, EventHandler eventHandler,
                                           loop::CancellationToken cancellation) {
    const models::SlateCueSignature signature = session.cueSignature;
    if (!prepareCueOutput(signature)) {
        eventHandler(SlatePlaybackEvent::warning(kPrepareCueWarning));
        co_return;
    }
    // Without a slate output the cue plays wherever the cue output was last routed.
    if (session.slateOutputDeviceUID && !routeCueOutput(session.slateOutputDeviceUID, availableDevices)) {
        eventHandler(SlatePlaybackEvent::warning(kRouteCueWarning));
    }

    auto preparing = prepareStack(std::move(project), session, eventHandler, cancellation);
    CompositionPlayer* const player = co_await std::move(preparing);
    if (player == nullptr) co_return;

    auto counting = countIn(session.countInSeconds, eventHandler, cancellation);
    if (!co_await std::move(counting)) co_return;

    eventHandler(SlatePlaybackEvent::slate());
    auto cue = playPreparedCue(signature, cancellation);
    const bool played = co_await std::move(cue);
    // A cancelled sequence reports nothing more and leaves the engine to its successor.
    if (cancellation.isCancelled() || stackPlayer_.get() != player) co_return;
    if (!played) eventHandler(SlatePlaybackEvent::warning(kPlayCueWarning));

    // The stack follows the cue at once: it was prerolled before the count-in.
    auto ended = std::make_shared<Wait>(loop_);
    player->setPlayedToEndHandler([ended] { ended->end(WaitEnd::signalled); });
    player->play();
    eventHandler(SlatePlaybackEvent::guideStarted());

    // An output that never plays the stack to its end does not hold the recording forever.
    const double length = player->item() ? player->item()->duration.seconds() : 0;
    auto playing = until(ended, seconds(std::isfinite(length) ? length + kPlaybackEndMarginSeconds : 0), cancellation);
    co_await playing;
    if (cancellation.isCancelled() || stackPlayer_.get() != player) co_return;
    stackPlayer_.reset();
    eventHandler(SlatePlaybackEvent::finished());
}

loop::Task<CompositionPlayer*> SlatePlaybackEngine::prepareStack(models::StackProject project,
                                                                 models::SlateTrackingSession session,
                                                                 EventHandler eventHandler,
                                                                 loop::CancellationToken cancellation) {
    std::optional<AudioPreviewComposition> built;
    std::string failure;
    try {
        auto work = [project = std::move(project)] { return AudioPreviewCompositionBuilder::build(project); };
        built = co_await executor_.run(std::move(work));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (cancellation.isCancelled()) co_return nullptr;
    if (!built) {
        eventHandler(SlatePlaybackEvent::warning(kPrepareStackWarning + failure));
        co_return nullptr;
    }

    auto item = std::make_shared<PreviewComposition>(std::move(built->composition));
    item->audioMix = std::move(built->audioMix);
    stackPlayer_ = std::make_unique<CompositionPlayer>(loop_, output_, PreviewFrameSourceFactory{},
                                                       session.guideOutputDeviceUID);
    CompositionPlayer* const player = stackPlayer_.get();
    player->replaceItem(std::move(item), kStackForwardBufferSeconds);

    auto preparing = prepareStackPlayback(*player, cancellation);
    const bool ready = co_await std::move(preparing);
    if (cancellation.isCancelled() || stackPlayer_.get() != player) co_return nullptr;
    if (!ready) eventHandler(SlatePlaybackEvent::warning(kSlowStackWarning));
    co_return player;
}

loop::Task<bool> SlatePlaybackEngine::prepareStackPlayback(CompositionPlayer& player,
                                                           loop::CancellationToken cancellation) {
    auto ready = std::make_shared<Wait>(loop_);
    player.preroll(ready->signal());
    auto wait = until(ready, seconds(kStackReadyTimeoutSeconds), cancellation);
    co_return co_await wait == WaitEnd::signalled;
}

loop::Task<bool> SlatePlaybackEngine::countIn(double countInSeconds, EventHandler eventHandler,
                                              loop::CancellationToken cancellation) {
    // Whole seconds, halves away from zero; a count-in that is not a number, or none at
    // all, goes straight to the cue.
    const double rounded = std::round(countInSeconds);
    const std::int64_t count = rounded >= 1 && rounded < 9.0e18 ? static_cast<std::int64_t>(rounded) : 0;
    for (std::int64_t k = count; k >= 1; --k) {
        eventHandler(SlatePlaybackEvent::countdown(k));
        auto second = until(std::make_shared<Wait>(loop_), 1s, cancellation);
        if (co_await second == WaitEnd::cancelled) co_return false;
    }
    co_return true;
}

}  // namespace dz::engines
