/*
 * Checks the settings, works out how many frames the duration needs, then runs one loop on the
 * calling thread. Each frame borrows a canvas slot from the EncoderStage, has the FrameCompositor
 * draw into it at k times the frame duration, and hands it back for encoding. The EncoderStage
 * owns the writer and the audio reader and interleaves the sound with the pictures. The loop
 * blocks in acquire while every slot is still queued. An exception before finish, including one
 * thrown by the progress callback, unwinds through the EncoderStage destructor instead.
 */
#include "Platform/Media/Composition.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <thread>

#include "Platform/Media/AudioFile.h"
#include "Platform/Media/EncoderStage.h"
#include "Platform/Media/FFmpegSupport.h"
#include "Platform/Media/MediaError.h"

namespace dz::media {

using detail::quotedName;

namespace {

// Exact ceil(a / b) for positive media times.
std::int64_t frameCountFor(const MediaTime& duration, const MediaTime& frameDuration) {
    // Cross-multiplying keeps the division exact. For example, 10 s (10/1) at 1/30 gives 300 / 1 =
    // 300 frames, and 1001/30000 at 1/30 gives (30030 + 29999) / 30000 = 2, so a partial last
    // frame counts as one. The 128-bit products cannot overflow for 64-bit inputs.
    const __int128 num = static_cast<__int128>(duration.value) * frameDuration.timescale;
    const __int128 den = static_cast<__int128>(duration.timescale) * frameDuration.value;
    const __int128 count = (num + den - 1) / den;
    // Counts above the 32-bit range are refused before any file or encoder is opened.
    if (count > std::numeric_limits<std::int32_t>::max()) {
        throw MediaError(MediaError::Kind::invalidArgument, "The composition is too long to render.");
    }
    return static_cast<std::int64_t>(count);
}

void validate(const CompositionRenderSettings& settings, const std::filesystem::path& destination) {
    const int rw = settings.renderWidth, rh = settings.renderHeight;
    // Both sides must be even because the canvases are 4:2:0, where one chroma sample covers 2 x 2
    // pixels; 16384 is the largest side accepted.
    if (rw < 2 || rh < 2 || rw % 2 != 0 || rh % 2 != 0 || rw > 16384 || rh > 16384) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: the picture size {} x {} cannot be encoded.",
                                     quotedName(destination), rw, rh));
    }
    const MediaTime& fd = settings.frameDuration;
    // The value must fit an int because writerSettingsFor passes it on as the frame rate's
    // denominator.
    if (!fd.isNumeric() || fd.value <= 0 || fd.timescale <= 0 || fd.value > std::numeric_limits<int>::max()) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: the frame duration must be above 0.",
                                     quotedName(destination)));
    }
    if (!settings.duration.isNumeric() || settings.duration <= MediaTime::zero()) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: the length must be above 0.", quotedName(destination)));
    }
}

// The sound to write: none without a file or when the file holds no frames.
std::unique_ptr<AudioFileReader> openSound(const CompositionRenderSettings& settings) {
    if (!settings.audioFile) return nullptr;
    std::unique_ptr<AudioFileReader> audio = AudioFileReader::open(*settings.audioFile);
    if (audio->frameCount() <= 0) return nullptr;
    return audio;
}

MovieWriterSettings writerSettingsFor(const CompositionRenderSettings& settings, const AudioFileReader* audio) {
    MovieWriterSettings writer;
    writer.container = settings.container;
    VideoEncodingSettings video;
    video.width = settings.renderWidth;
    video.height = settings.renderHeight;
    // The frame rate is the frame duration turned over: 1/30 becomes 30/1, and 1001/30000 becomes
    // 30000/1001.
    video.frameRateNumerator = settings.frameDuration.timescale;
    video.frameRateDenominator = static_cast<int>(settings.frameDuration.value);
    video.crf = settings.crf;
    video.preset = settings.preset;
    // hardware_concurrency may return 0, so the clamp keeps at least one thread and at most
    // kMaxEncoderThreads.
    video.threads = settings.encoderThreads > 0
                        ? settings.encoderThreads
                        : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u,
                                                      static_cast<unsigned>(kMaxEncoderThreads)));
    writer.video = video;
    if (audio != nullptr) writer.audio = AudioEncodingSettings{audio->sampleRate(), audio->channelCount(), 0};
    return writer;
}

}  // namespace

void renderComposition(const CompositionRenderSettings& settings, const std::filesystem::path& destination,
                       const CompositionProgress& progress) {
    validate(settings, destination);
    const MediaTime& fd = settings.frameDuration;
    const std::int64_t frameCount = frameCountFor(settings.duration, fd);

    FrameCompositorOptions options;
    options.readAhead = settings.decoderReadAhead;
    FrameCompositor compositor(settings.renderWidth, settings.renderHeight, settings.layers, options);
    std::unique_ptr<AudioFileReader> audio = openSound(settings);
    const MovieWriterSettings writerSettings = writerSettingsFor(settings, audio.get());

    // The stage takes over the audio reader and owns it from here; its destructor runs if anything
    // below throws.
    detail::EncoderStage encoder(destination, writerSettings, std::move(audio), fd, settings.encoderQueueDepth);
    for (std::int64_t k = 0; k < frameCount; ++k) {
        const int slot = encoder.acquire();
        // Frame k is drawn at k x frameDuration, the same time the encoder derives from the index
        // given to submit.
        compositor.drawFrame(MediaTime::make(k * fd.value, fd.timescale), encoder.canvas(slot));
        encoder.submit(slot, k);
        if (progress) progress(static_cast<double>(k + 1) / static_cast<double>(frameCount));
    }
    encoder.finish();
}

}  // namespace dz::media
