// Pictures and sound shapes of the takes: one still frame per take for the canvas, and
// the display waveforms Sync Mode draws, one analysis per take through the application's
// waveform reader gate.

#include <cmath>
#include <coroutine>
#include <system_error>

#include "Dozazediz/Stores/ProjectStore.h"
#include "Platform/Media/VideoDecoder.h"

namespace dz::stores {
namespace {

constexpr std::int64_t kWaveformSampleCount = 1800;
constexpr double kThumbnailLongSide = 512;

// 0.2 s into the take, at timescale 600.
media::MediaTime thumbnailTime() { return media::MediaTime::make(120, 600); }

ClipThumbnail stillFrame(const std::filesystem::path& movie, const media::Size& largest) {
    return std::make_shared<const media::VideoFrame>(
        media::stillFrame(movie, thumbnailTime(), static_cast<int>(largest.width), static_cast<int>(largest.height)));
}

// The frames being made after a project was opened: the last to finish resumes the waiter.
struct ThumbnailBatch {
    std::size_t remaining = 0;
    std::coroutine_handle<> waiter;

    void finishOne() {
        if (--remaining == 0 && waiter) std::exchange(waiter, {}).resume();
    }
};

struct AllThumbnailsFinished {
    std::shared_ptr<ThumbnailBatch> batch;
    bool await_ready() const noexcept { return batch->remaining == 0; }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept { batch->waiter = awaiting; }
    void await_resume() const noexcept {}
};

}  // namespace

media::Size ProjectStore::thumbnailMaximumSize(const models::CanvasFrame& canvas) {
    double aspect = canvas.height > 1 ? canvas.width / canvas.height : canvas.width;
    if (std::isnan(aspect)) aspect = 1;
    if (aspect <= 0.01) return {5, kThumbnailLongSide};
    if (aspect < 1) return {std::round(aspect * kThumbnailLongSide), kThumbnailLongSide};
    // At least one pixel, also for an unbounded aspect.
    return {kThumbnailLongSide, std::max(1.0, std::round(kThumbnailLongSide / aspect))};
}

loop::Task<ClipThumbnail> ProjectStore::makeThumbnail(std::filesystem::path movie) {
    const media::Size largest = thumbnailMaximumSize(project_.canvas);
    auto work = [movie = std::move(movie), largest] { return stillFrame(movie, largest); };
    co_return co_await executor_.run(std::move(work));
}

loop::Task<void> ProjectStore::regenerateThumbnailsForCurrentProject() {
    const loop::CancellationToken life = lifetime_;
    const media::Size largest = thumbnailMaximumSize(project_.canvas);
    auto batch = std::make_shared<ThumbnailBatch>();
    for (const auto& take : project_.clips()) {
        std::error_code ignored;
        if (!std::filesystem::exists(take.filePath, ignored)) continue;
        ++batch->remaining;
        executor_.submit([movie = std::filesystem::path(take.filePath), largest] { return stillFrame(movie, largest); },
                         [this, life, batch, id = take.id](loop::Outcome<ClipThumbnail> outcome) {
                             // A take removed meanwhile gets no picture; a frame that failed is dropped.
                             if (!life.isCancelled() && outcome.succeeded() && clip(id)) {
                                 auto thumbnails = clipThumbnails_;
                                 thumbnails[id] = *outcome.value;
                                 setClipThumbnails(std::move(thumbnails));
                             }
                             batch->finishOne();
                         });
    }
    AllThumbnailsFinished finished{batch};
    co_await finished;
}

void ProjectStore::prepareWaveform(const models::StackClip& clip) {
    if (clipWaveforms_.count(clip.id) != 0 || waveformTasks_.count(clip.id) != 0) return;
    waveformTasks_[clip.id].start([&](loop::CancellationToken token) { return analyzeWaveform(token, clip); });
}

loop::Task<void> ProjectStore::analyzeWaveform(loop::CancellationToken token, models::StackClip clip) {
    // The reader gate is waited for even when cancelled; the analysis then reads nothing.
    auto analysis = waveformCoordinator_.samples(clip, kWaveformSampleCount, token);
    std::vector<double> samples = co_await std::move(analysis);
    if (token.isCancelled()) co_return;
    auto waveforms = clipWaveforms_;
    waveforms[clip.id] = std::move(samples);
    setClipWaveforms(std::move(waveforms));
    waveformTasks_.erase(clip.id);
}

void ProjectStore::cancelWaveformAnalysis() {
    for (auto& [id, slot] : waveformTasks_) slot.cancel();
    waveformTasks_.clear();
}

}  // namespace dz::stores
