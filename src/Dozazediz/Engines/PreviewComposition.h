#pragma once
// The preview of a project as the timeline player plays it: every take's picture placed
// on the canvas at a render size, in drawing order, and the sound as per-take tracks at
// their mix volumes, or as one offline master mix when the master bus needs rendering.
// Nothing is decoded to build it: it names spans of the takes' own files.
//
// PreviewCompositionBuilder::build makes one from a project. It blocks (it probes every
// take's file and may render the master mix), so callers run it off the main loop.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Dozazediz/Engines/AudioMixerEngine.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Media/AffineTransform.h"
#include "Platform/MediaTime/MediaTime.h"

namespace dz::engines {

// One take's picture: the span of its first video track shown from `insertionTime`.
struct PreviewVideoLayer {
    crypto::Uuid clipID;
    std::filesystem::path sourcePath;
    media::MediaTime sourceStart;    // source time shown at `insertionTime`
    media::MediaTime insertionTime;  // where the span starts in project time
    media::MediaTime length;
    // From the source's stored picture (natural size, top left origin) to the render.
    media::AffineTransform transform;
    float opacity = 1;
    friend bool operator==(const PreviewVideoLayer&, const PreviewVideoLayer&) = default;
};

// One take's sound: the same span of its first audio track. The player keeps these to
// change the takes' volumes without a rebuild.
struct PreviewAudioTrack {
    crypto::Uuid clipID;
    std::filesystem::path sourcePath;
    media::MediaTime sourceStart;
    media::MediaTime insertionTime;
    media::MediaTime length;
    friend bool operator==(const PreviewAudioTrack&, const PreviewAudioTrack&) = default;
};

// A volume for one audio track (by its index in `audioTracks`); a track without one
// plays at unit volume.
struct AudioMixInput {
    std::size_t track = 0;
    float volume = 1;
    friend bool operator==(const AudioMixInput&, const AudioMixInput&) = default;
};
using AudioMix = std::vector<AudioMixInput>;

struct PreviewComposition {
    int renderWidth = 0;   // pixels, at least 2
    int renderHeight = 0;
    media::MediaTime frameDuration;  // one frame at the canvas rate, whole frames per second
    // How long the picture lasts: the end of the takes, at least one second.
    media::MediaTime instructionDuration;
    // Drawing order, top first: highest zIndex first, equal ones in project order.
    std::vector<PreviewVideoLayer> layers;
    std::vector<PreviewAudioTrack> audioTracks;
    AudioMix audioMix;
    // The offline master mix, played at unit volume from time 0 (none when the master bus
    // is applied live, or nothing was audible). The file goes when the last holder does.
    std::shared_ptr<const MixedAudioFile> mixedAudio;
    media::MediaTime mixedAudioLength;
    // The end of the preview: the latest take end, or the master mix when that is longer.
    media::MediaTime duration;
};

class PreviewCompositionError : public std::runtime_error {
public:
    enum class Case { noClips, noVideoTracks };

    // "Import at least one take to preview."
    static PreviewCompositionError noClips();
    // "None of the imported takes contains previewable video."
    static PreviewCompositionError noVideoTracks();

    Case errorCase() const { return case_; }
    friend bool operator==(const PreviewCompositionError& a, const PreviewCompositionError& b) {
        return a.case_ == b.case_;
    }

private:
    PreviewCompositionError(Case errorCase, const char* message) : std::runtime_error(message), case_(errorCase) {}
    Case case_;
};

class PreviewCompositionBuilder {
public:
    // The preview of `project` rendered at `renderSize` (none: the canvas size), each side
    // rounded and at least 2. Throws PreviewCompositionError, media::MediaError when a
    // take's file cannot be read, and the offline mixer's errors other than
    // noRenderableAudio (which gives a silent preview).
    static PreviewComposition build(const models::StackProject& project,
                                    const std::optional<media::Size>& renderSize = std::nullopt,
                                    const AudioMixerEngine& mixer = AudioMixerEngine());
};

}  // namespace dz::engines
