/*
 * Builds the audio-only preview. For each of the first kMaximumTakes takes it probes the file,
 * drops any part before project time 0, and appends one audio track together with a volume entry
 * at that track's index. The duration is then extended to the latest track end.
 */
#include "Dozazediz/Engines/AudioPreviewCompositionBuilder.h"

#include <algorithm>
#include <cstddef>

#include "Dozazediz/Engines/AudioMixerEngine.h"
#include "Platform/Media/Asset.h"

namespace dz::engines {

using media::MediaTime;

namespace {

constexpr std::size_t kMaximumTakes = 8;

}  // namespace

AudioPreviewComposition AudioPreviewCompositionBuilder::build(const models::StackProject& project) {
    AudioPreviewComposition result;
    PreviewComposition& composition = result.composition;
    // Nothing is drawn; the player still steps its (empty) picture at some rate.
    composition.frameDuration = MediaTime::make(1, 30);
    composition.duration = MediaTime::zero();

    const auto& clips = project.clips();
    const std::size_t count = std::min(clips.size(), kMaximumTakes);
    for (std::size_t i = 0; i < count; ++i) {
        const models::StackClip& clip = clips[i];
        const media::AssetInfo asset = media::probeAsset(clip.filePath);
        if (asset.audioTracks.empty()) continue;
        const MediaTime start = clip.timelineStart.time();
        if (!start.isNumeric() || !asset.duration.isNumeric()) continue;

        const MediaTime zero = MediaTime::zero();
        // A take starting at -2 s with a 10 s asset enters at 0 from source time 2 and lasts 8 s.
        // Starting at -12 s, max(-2, 0) gives 0 and the take is skipped.
        const MediaTime sourceStart = start < zero ? zero - start : zero;
        const MediaTime insertion = start < zero ? zero : start;
        const MediaTime length = media::max(asset.duration - sourceStart, zero);
        if (length == zero) continue;

        // The index is taken before the push, so the volume entry points at the track being added.
        const std::size_t track = composition.audioTracks.size();
        composition.audioTracks.push_back({clip.id, clip.filePath, sourceStart, insertion, length});
        // The gain is decided among all of the project's takes, including those past the cap.
        const ClipMixDecision decision = AudioMixerEngine::mixDecision(clip, clips, project.masterBus);
        result.audioMix.push_back({track, static_cast<float>(decision.linearGain)});
        composition.duration = media::max(composition.duration, insertion + length);
    }
    composition.instructionDuration = composition.duration;
    return result;
}

}  // namespace dz::engines
