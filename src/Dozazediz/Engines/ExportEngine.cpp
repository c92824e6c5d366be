/*
 * Runs one export from start to end. It checks the project and the destination, sizes the render,
 * orders the takes by zIndex, then probes each take and turns it into a trimmed, transformed
 * layer. It then mixes the sound up to the end of the video, renders the movie and checks the
 * written file. Media errors become ExportError, while cancellation and out-of-memory pass through
 * unchanged. The order matters: the destination is checked before any take is probed, the mix is
 * removed after rendering, and the output is validated last.
 */
#include "Dozazediz/Engines/ExportEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "Dozazediz/Engines/LayerTransform.h"
#include "Platform/Media/Asset.h"
#include "Platform/Media/Composition.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/MovieWriter.h"

namespace dz::engines {

namespace {

std::string lastPathComponent(const std::filesystem::path& url) { return url.filename().string(); }

// A canvas side in whole pixels, made even for 4:2:0 video; none when it cannot be encoded.
std::optional<int> encodedSide(double side) {
    // Rejects NaN, infinities, sides above 16384 and sides below 0.5, which would round to zero
    // pixels.
    if (!std::isfinite(side) || side < 0.5 || side > 16384) return std::nullopt;
    // Rounds half away from zero, then an odd count is raised by one: 1079.6 gives 1080, 1081
    // gives 1082, and 0.5 gives 1 and then 2.
    const long long pixels = std::llround(side);
    return static_cast<int>(pixels + (pixels % 2));
}

// Both return a reference to one argument; on equal values each returns `a`.
const media::MediaTime& maxTime(const media::MediaTime& a, const media::MediaTime& b) { return a < b ? b : a; }
const media::MediaTime& minTime(const media::MediaTime& a, const media::MediaTime& b) { return b < a ? b : a; }

void report(const ExportEngine::ProgressHandler& progress, double fraction, const std::string& message) {
    if (progress) progress(fraction, message);
}

// Found out before the takes are read and mixed, which takes most of an export.
void requireWritableOutput(const std::filesystem::path& url) {
    try {
        media::requireWritableDestination(url);
    } catch (const media::MediaError& error) {
        throw ExportError::exportFailed(error.what());
    }
}

// A filesystem error while checking existence counts as a missing file. `!(duration > zero)` also
// rejects a duration that does not compare as a number.
void validateOutput(const std::filesystem::path& url) {
    std::error_code ec;
    if (!std::filesystem::exists(url, ec)) throw ExportError::outputMissing(url);
    const media::AssetInfo info = media::probeAsset(url);
    if (info.videoTracks.empty()) throw ExportError::outputHasNoVideo(url);
    const double seconds = info.duration.seconds();
    if (!std::isfinite(seconds) || !(info.duration > media::MediaTime::zero())) {
        throw ExportError::outputHasInvalidDuration(url);
    }
}

}  // namespace

// Each factory stores the text that what() returns, and keeps the url and the raw text apart for
// callers that inspect them.
ExportError ExportError::unsupportedOutputType(const std::filesystem::path& url) {
    return ExportError(Case::unsupportedOutputType, url, {},
                       "Export path must end in .mp4, .m4v or .mov: " + lastPathComponent(url));
}
ExportError ExportError::exportFailed(const std::string& text) {
    return ExportError(Case::exportFailed, {}, text, "Export failed: " + text);
}
ExportError ExportError::outputMissing(const std::filesystem::path& url) {
    return ExportError(Case::outputMissing, url, {}, "Export did not create " + lastPathComponent(url) + ".");
}
ExportError ExportError::outputHasNoVideo(const std::filesystem::path& url) {
    return ExportError(Case::outputHasNoVideo, url, {},
                       "Exported file has no readable video track: " + lastPathComponent(url) + ".");
}
ExportError ExportError::outputHasInvalidDuration(const std::filesystem::path& url) {
    return ExportError(Case::outputHasInvalidDuration, url, {},
                       "Exported file has no readable duration: " + lastPathComponent(url) + ".");
}
ExportError ExportError::noClips() {
    return ExportError(Case::noClips, {}, {}, "Add at least one take before exporting.");
}
ExportError ExportError::noVideoTracks() {
    return ExportError(Case::noVideoTracks, {}, {}, "None of the project takes contains renderable video.");
}
ExportError ExportError::cannotCreateExporter() {
    return ExportError(Case::cannotCreateExporter, {}, {},
                       "Could not create an AVFoundation exporter for this project.");
}

void ExportEngine::exportProject(const models::StackProject& project, const std::filesystem::path& outputURL,
                                 const ProgressHandler& progress, const loop::CancellationToken& cancellation) const {
    using media::MediaTime;
    // These checks come before any take is read, so an empty project or a bad path fails at once.
    if (project.clips().empty()) throw ExportError::noClips();
    const auto container = media::movieContainerTypeForPath(outputURL);
    if (!container) throw ExportError::unsupportedOutputType(outputURL);
    requireWritableOutput(outputURL);

    report(progress, 0.01, "Building export composition");

    const models::CanvasFrame& canvas = project.canvas;
    const auto width = encodedSide(canvas.width);
    const auto height = encodedSide(canvas.height);
    if (!width || !height) {
        throw ExportError::exportFailed("The canvas size cannot be encoded as video; each side must be "
                                        "between 1 and 16384 pixels.");
    }
    const double rate = canvas.frameRate;
    // The upper bound keeps the int32_t cast below in range.
    if (!std::isfinite(rate) || rate < 1 || rate >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
        throw ExportError::exportFailed("The canvas frame rate must be at least 1 frame per second.");
    }
    media::CompositionRenderSettings settings;
    settings.renderWidth = *width;
    settings.renderHeight = *height;
    settings.frameDuration = MediaTime::make(1, static_cast<std::int32_t>(rate));  // toward zero: 29.97 gives 1/29
    settings.container = *container;
    // The layer transform gets the unrounded canvas size, so f is 1 there and a pixel added by
    // rounding to an even side stays at the right or bottom edge instead of being filled by
    // scaling.
    const media::Size renderSize{canvas.width, canvas.height};

    // Highest zIndex first; equal ones keep their project order, the earlier on top.
    std::vector<const models::StackClip*> ordered;
    for (const auto& clip : project.clips()) ordered.push_back(&clip);
    // Sorts by descending zIndex; being stable, it keeps project order among equal values.
    std::stable_sort(ordered.begin(), ordered.end(), [](const models::StackClip* a, const models::StackClip* b) {
        return a->visualLayout.zIndex > b->visualLayout.zIndex;
    });

    std::vector<media::CompositionLayer> topFirst;
    int placedVideoCount = 0;
    MediaTime endTime = MediaTime::zero();
    const std::size_t n = ordered.size();
    for (std::size_t i = 0; i < n; ++i) {
        const models::StackClip& clip = *ordered[i];
        cancellation.throwIfCancelled();
        // Progress spans 0.05 to just under 0.5 across the takes; four takes report 0.05, 0.1625,
        // 0.275 and 0.3875.
        report(progress, 0.05 + 0.45 * static_cast<double>(i) / static_cast<double>(n), "Placing " + clip.name);
        // A MediaError from probing is not caught here and leaves the export.
        const media::AssetInfo asset = media::probeAsset(clip.filePath);

        const MediaTime start = clip.timelineStart.time();
        const MediaTime stored = clip.duration.time();
        // A take whose start is not a time cannot be placed anywhere.
        if (!start.isNumeric()) continue;
        // A negative start places the take at project time 0 and skips its first -start of source.
        // For start -2 s, stored 10 s and file 8 s this gives insertion 0, sourceStart 2, usable
        // 8, length 6 and takeEnd 6.
        const MediaTime insertion = maxTime(start, MediaTime::zero());
        const MediaTime sourceStart = start < MediaTime::zero() ? MediaTime::zero() - start : MediaTime::zero();
        const MediaTime usable = minTime(stored, asset.duration);
        if (!usable.isNumeric()) continue;
        const MediaTime length = maxTime(usable - sourceStart, MediaTime::zero());
        // A zero or negative length is skipped, which drops takes that end before project time 0.
        if (!(length.isNumeric() && length > MediaTime::zero())) continue;
        const MediaTime takeEnd = insertion + length;

        // A take with no video track still extends endTime, so its sound is covered, but it adds
        // no layer and does not count toward placedVideoCount.
        if (const media::VideoTrackInfo* track = asset.firstVideoTrack()) {
            media::CompositionLayer layer;
            layer.sourcePath = clip.filePath;
            layer.sourceStart = sourceStart;
            layer.insertionTime = insertion;
            layer.length = length;
            layer.transform = layerTransform(clip.visualLayout, track->naturalSize, track->preferredTransform,
                                             canvas, renderSize);
            layer.opacity = static_cast<float>(clip.visualLayout.opacity);
            topFirst.push_back(std::move(layer));
            ++placedVideoCount;
        }
        endTime = maxTime(endTime, takeEnd);
    }
    if (placedVideoCount == 0) throw ExportError::noVideoTracks();

    // The mix lives exactly as long as this call: the handle removes it on every way out.
    MixedAudioFile mix;
    try {
        // The sound covers the whole picture, silent where no audible take plays, so
        // players that stop at the shorter track lose nothing of the video.
        mix = audioMixer_.renderMixedAudio(
            project,
            [&](double fraction, const std::string& message) {
                report(progress, fraction, message);
                cancellation.throwIfCancelled();
            },
            endTime);
    } catch (const AudioMixerError& error) {
        // Only noRenderableAudio is swallowed, leaving `mix` empty so a silent video is written;
        // every other mixer error propagates.
        if (error.errorCase() != AudioMixerError::Case::noRenderableAudio) throw;
    }
    if (!mix.url().empty()) {
        const media::AssetInfo audio = media::probeAsset(mix.url());
        // The mix is used only if the probe finds an audio track with a positive numeric duration,
        // and a longer mix lengthens the video.
        if (!audio.audioTracks.empty() && audio.duration.isNumeric() && audio.duration > MediaTime::zero()) {
            settings.audioFile = mix.url();
            endTime = maxTime(endTime, audio.duration);
        }
    }

    // The movie lasts at least 600/600, one second.
    settings.duration = maxTime(endTime, MediaTime::make(600, 600));
    // Reverses the top-first list, so the lowest zIndex comes first and the topmost take last.
    settings.layers.assign(topFirst.rbegin(), topFirst.rend());

    report(progress, 0.75, "Encoding final video");
    cancellation.throwIfCancelled();

    std::error_code ignored;
    // Clears any earlier file; a failure, such as no file being there, is ignored.
    std::filesystem::remove(outputURL, ignored);
    try {
        // The per-frame callback only checks cancellation, so reported progress stays at 0.75
        // until encoding ends.
        media::renderComposition(settings, outputURL, [&](double) { cancellation.throwIfCancelled(); });
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const loop::CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw ExportError::exportFailed(error.what());
    }
    mix.remove();

    // Runs after the mix is gone, so a failed validation throws with nothing of the mix left.
    validateOutput(outputURL);
    report(progress, 1.0, "Export complete");
}

}  // namespace dz::engines
