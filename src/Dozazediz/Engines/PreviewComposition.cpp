/*
 * Builds the preview composition from a project. Each take's file is probed, and its timeline
 * start is split into where it enters project time and how much of its source is skipped. A video
 * layer is added for the take and, when it is audible, an audio track, both in drawing order. When
 * the master bus needs a rendered master, no per-take audio is added; the offline mix is rendered
 * and added as a single track from time 0. The duration is the latest end of any take, or of the
 * mix when that is later.
 */
#include "Dozazediz/Engines/PreviewComposition.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "Dozazediz/Engines/LayerTransform.h"
#include "Platform/Media/Asset.h"

namespace dz::engines {

using media::MediaTime;

namespace {

// The largest picture side the media stand-in draws.
constexpr double kMaxRenderSide = 16384;

// NaN gives 2. Other sides are rounded and held to 2...16384, so 1919.6 becomes 1920 and infinity
// becomes 16384.
int renderSide(double side) {
    if (std::isnan(side)) return 2;
    return static_cast<int>(std::clamp(std::round(side), 2.0, kMaxRenderSide));
}

// One over the canvas rate taken toward zero to whole frames per second (29.97 gives
// 1/29 s). A rate below one frame per second counts as one.
MediaTime frameDurationFor(double frameRate) {
    double rate = std::trunc(frameRate);
    // Written as !(rate >= 1) so that NaN also becomes 1.
    if (!(rate >= 1)) rate = 1;
    // Capped at the int32 maximum so the cast to the timescale cannot overflow.
    rate = std::min(rate, static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return MediaTime::make(1, static_cast<std::int32_t>(rate));
}

// On a tie the first argument is returned.
const MediaTime& later(const MediaTime& a, const MediaTime& b) { return a < b ? b : a; }

// Highest zIndex first; equal ones keep their project order, the earlier on top.
std::vector<const models::StackClip*> drawingOrder(const std::vector<models::StackClip>& clips) {
    std::vector<const models::StackClip*> ordered;
    for (const auto& clip : clips) ordered.push_back(&clip);
    // stable_sort keeps project order among clips with equal zIndex values.
    std::stable_sort(ordered.begin(), ordered.end(), [](const models::StackClip* a, const models::StackClip* b) {
        return a->visualLayout.zIndex > b->visualLayout.zIndex;
    });
    return ordered;
}

// The master mix as one track from time 0, or nothing when it holds no sound.
void addMixedAudio(PreviewComposition& composition, const models::StackProject& project,
                   const AudioMixerEngine& mixer) {
    MixedAudioFile mix;
    try {
        mix = mixer.renderMixedAudio(project);
    } catch (const AudioMixerError& error) {
        // In that case the preview has no master track, and its duration stays the end of the
        // takes.
        if (error.errorCase() != AudioMixerError::Case::noRenderableAudio) throw;
        return;
    }
    const media::AssetInfo audio = media::probeAsset(mix.url());
    // A mix with no audio track, or with a non-numeric or non-positive duration, is dropped; the
    // MixedAudioFile then goes out of scope here.
    if (audio.audioTracks.empty() || !audio.duration.isNumeric() || !(audio.duration > MediaTime::zero())) return;
    composition.mixedAudioLength = audio.duration;
    composition.mixedAudio = std::make_shared<const MixedAudioFile>(std::move(mix));
    composition.duration = later(composition.duration, audio.duration);
}

}  // namespace

PreviewCompositionError PreviewCompositionError::noClips() {
    return PreviewCompositionError(Case::noClips, "Import at least one take to preview.");
}

PreviewCompositionError PreviewCompositionError::noVideoTracks() {
    return PreviewCompositionError(Case::noVideoTracks, "None of the imported takes contains previewable video.");
}

PreviewComposition PreviewCompositionBuilder::build(const models::StackProject& project,
                                                    const std::optional<media::Size>& renderSize,
                                                    const AudioMixerEngine& mixer) {
    if (project.clips().empty()) throw PreviewCompositionError::noClips();

    const models::CanvasFrame& canvas = project.canvas;
    PreviewComposition composition;
    const media::Size requested = renderSize.value_or(media::Size{canvas.width, canvas.height});
    composition.renderWidth = renderSide(requested.width);
    composition.renderHeight = renderSide(requested.height);
    const media::Size render{static_cast<double>(composition.renderWidth),
                             static_cast<double>(composition.renderHeight)};
    composition.frameDuration = frameDurationFor(canvas.frameRate);
    const bool renderedMaster = project.masterBus.requiresRenderedMaster();

    MediaTime end = MediaTime::zero();
    // Layers and audio tracks are pushed in this order, so composition.layers comes out top first.
    for (const models::StackClip* clip : drawingOrder(project.clips())) {
        const media::AssetInfo asset = media::probeAsset(clip->filePath);
        const MediaTime start = clip->timelineStart.time();
        if (!start.isNumeric() || !asset.duration.isNumeric()) continue;
        // A negative start is trimmed. A take starting at -2 s is inserted at 0, played from 2 s
        // into its source, and shortened by those 2 s.
        const MediaTime insertion = later(start, MediaTime::zero());
        const MediaTime sourceStart = start < MediaTime::zero() ? MediaTime::zero() - start : MediaTime::zero();
        const MediaTime available = later(asset.duration - sourceStart, MediaTime::zero());
        // A take with nothing left after trimming, such as a 3 s file starting at -5 s, adds no
        // layer and no audio, and does not extend the end.
        if (!(available > MediaTime::zero())) continue;

        if (const media::VideoTrackInfo* track = asset.firstVideoTrack()) {
            composition.layers.push_back({clip->id, clip->filePath, sourceStart, insertion, available,
                                          layerTransform(clip->visualLayout, track->naturalSize,
                                                         track->preferredTransform, canvas, render),
                                          static_cast<float>(clip->visualLayout.opacity)});
        }
        // The mix entry's index is taken before the push, so it equals the new track's position in
        // audioTracks.
        const ClipMixDecision decision = AudioMixerEngine::mixDecision(*clip, project.clips(), project.masterBus);
        if (!renderedMaster && decision.isAudible && decision.linearGain > 0 && asset.firstAudioTrack() != nullptr) {
            composition.audioMix.push_back({composition.audioTracks.size(), static_cast<float>(decision.linearGain)});
            composition.audioTracks.push_back({clip->id, clip->filePath, sourceStart, insertion, available});
        }
        // A take without a video track still extends the end when it has a numeric duration left.
        end = later(end, insertion + available);
    }
    if (composition.layers.empty()) throw PreviewCompositionError::noVideoTracks();

    composition.duration = end;
    if (renderedMaster) addMixedAudio(composition, project, mixer);
    // MediaTime 600/600 is one second, the floor for the picture's length.
    composition.instructionDuration = later(composition.duration, MediaTime::make(600, 600));
    return composition;
}

}  // namespace dz::engines
