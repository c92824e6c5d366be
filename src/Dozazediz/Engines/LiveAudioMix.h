#pragma once
// The sound of a composition while it plays: its audio tracks placed on the project
// timeline, resampled to 48 kHz stereo and summed, each at a volume that may change at
// any moment (the live and audition mixes), plus the offline master mix at unit volume
// when the composition has one. Pan is not applied: the preview plays takes centred.
//
// Positions are recomputed from each track's start for every block, so playback can
// start anywhere and jump at once; tracks are opened on first use, and one that cannot be
// read stays silent.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Dozazediz/Engines/AudioMixerCore.h"
#include "Dozazediz/Engines/AudioMixerEngine.h"
#include "Dozazediz/Engines/PreviewComposition.h"
#include "Platform/Audio/AudioPlayback.h"

namespace dz::engines {

class LiveAudioMix final : public audio::AudioRenderSource {
public:
    // The format render() writes.
    static constexpr audio::PcmFormat kFormat{48000, 2};

    explicit LiveAudioMix(const PreviewComposition& composition,
                          AudioMixerEngine::SourceOpener opener = openMediaMixSource);

    // Any thread: sets every track's volume, unit volume for tracks the mix leaves out.
    void setMix(const AudioMix& mix);
    float volume(std::size_t track) const;

    // The player's thread only.
    void render(std::int64_t startFrame, std::int64_t frameCount, float* interleaved) override;

private:
    struct Track {
        std::filesystem::path path;
        media::MediaTime sourceStart;
        media::MediaTime insertionTime;
        media::MediaTime length;
        bool opened = false;
    };
    void open(std::size_t index);

    AudioMixerEngine::SourceOpener opener_;
    std::vector<Track> tracks_;                       // the composition's tracks, then the master mix
    std::unique_ptr<std::atomic<float>[]> volumes_;   // one per composition track
    std::size_t mixedTracks_ = 0;                     // how many of tracks_ take volumes
    std::shared_ptr<const MixedAudioFile> mixedAudio_;

    // The player's thread only.
    std::vector<RenderableClip> clips_;
    std::vector<std::size_t> clipTracks_;  // the track of each clip
    BlockMixer mixer_;
    std::vector<float> left_, right_;
};

}  // namespace dz::engines
