/*
 * Keeps one track per composition audio track, plus an optional pre-mixed track appended last.
 * Files are opened lazily on the first render, and each track's volume is held in an atomic so
 * setMix can change it while render reads it. Every render mixes the opened clips into stereo and
 * interleaves the result.
 */
#include "Dozazediz/Engines/LiveAudioMix.h"

#include <exception>

namespace dz::engines {
LiveAudioMix::LiveAudioMix(const PreviewComposition& composition, AudioMixerEngine::SourceOpener opener)
    : opener_(std::move(opener)), mixedTracks_(composition.audioTracks.size()),
      mixedAudio_(composition.mixedAudio) {
    for (const PreviewAudioTrack& track : composition.audioTracks) {
        tracks_.push_back({track.sourcePath, track.sourceStart, track.insertionTime, track.length});
    }
    if (mixedAudio_) {
        tracks_.push_back({mixedAudio_->url(), media::MediaTime::zero(), media::MediaTime::zero(),
                           composition.mixedAudioLength});
    }
    // At least one slot is allocated, so the array is never empty; the pre-mixed track has index
    // mixedTracks_, has no slot and always plays at 1 through volume().
    volumes_ = std::make_unique<std::atomic<float>[]>(std::max<std::size_t>(mixedTracks_, 1));
    for (std::size_t i = 0; i < mixedTracks_; ++i) volumes_[i].store(1.0f);
    setMix(composition.audioMix);
}

void LiveAudioMix::setMix(const AudioMix& mix) {
    std::vector<float> volumes(mixedTracks_, 1.0f);
    for (const AudioMixInput& input : mix) {
        // Out-of-range indices are ignored, a repeated index keeps its last volume, and tracks
        // left out reset to 1.
        if (input.track < mixedTracks_) volumes[input.track] = input.volume;
    }
    // Relaxed stores are independent, so a render running at the same time may see some new
    // volumes and some old ones.
    for (std::size_t i = 0; i < mixedTracks_; ++i) volumes_[i].store(volumes[i], std::memory_order_relaxed);
}

float LiveAudioMix::volume(std::size_t track) const {
    return track < mixedTracks_ ? volumes_[track].load(std::memory_order_relaxed) : 1.0f;
}

void LiveAudioMix::open(std::size_t index) {
    Track& track = tracks_[index];
    // Marked before opening, so a file that fails is not retried on every render.
    track.opened = true;
    std::shared_ptr<MixSource> file;
    try {
        file = opener_(track.path.string());
    } catch (const std::exception&) {
        return;  // a take that cannot be read stays silent
    }
    // A preview span starts either at the take's own start or at project time 0, so it is
    // the take placed with its source time 0 at insertion - sourceStart, cut after `length`.
    auto clip = placeRenderableClip(std::move(file), {true, 1.0, 0.0}, track.sourceStart + track.length,
                                    track.insertionTime - track.sourceStart);
    if (!clip) return;
    clips_.push_back(std::move(*clip));
    clipTracks_.push_back(index);
}

void LiveAudioMix::render(std::int64_t startFrame, std::int64_t frameCount, float* interleaved) {
    if (frameCount <= 0) return;
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        if (!tracks_[i].opened) open(i);
    }
    // Gains are refreshed from the atomics on every render, so a setMix takes effect on the next
    // block.
    for (std::size_t c = 0; c < clips_.size(); ++c) clips_[c].decision.linearGain = volume(clipTracks_[c]);

    const auto n = static_cast<std::size_t>(frameCount);
    // Both channel buffers are reset to silence at the block's size before mixing.
    left_.assign(n, 0.0f);
    right_.assign(n, 0.0f);
    mixer_.mix(clips_, left_.data(), right_.data(), startFrame, frameCount);
    for (std::size_t i = 0; i < n; ++i) {
        interleaved[2 * i] = left_[i];
        interleaved[2 * i + 1] = right_[i];
    }
}

}  // namespace dz::engines
