/*
 * Re-encodes the video track of a movie into a .mov, .mp4 or .m4v file, scaled down to fit
 * maxWidth x maxHeight with even sides. A first VideoDecoder only probes the track for its size,
 * frame rate and display transform. A second one decodes yuv420p frames already at the output
 * size. A MovieWriter receives each frame with its source time, the source frame rate and a
 * display transform whose translation is rescaled. Frames without a numeric time are skipped, and
 * the writer is finished only once at least one frame went in.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "Platform/Media/MediaError.h"
#include "Platform/Media/MovieWriter.h"
#include "Platform/Media/VideoDecoder.h"

namespace dz::media {

void transcodeVideo(const std::filesystem::path& source, const std::filesystem::path& destination,
                    const VideoTranscodeSettings& settings) {
    const auto container = movieContainerTypeForPath(destination);
    if (!container) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write \u201C{}\u201D: a movie must end in .mov, .mp4 or .m4v.",
                                     destination.filename().string()));
    }
    // Both limits must be at least 2 because even() never yields less than 2, so a smaller limit
    // could not be kept.
    if (settings.maxWidth < 2 || settings.maxHeight < 2) {
        throw MediaError(MediaError::Kind::invalidArgument, "A transcoded picture needs at least 2 x 2 pixels.");
    }
    VideoDecoder probe(source);
    const VideoTrackInfo track = probe.track();
    const double w = std::max(track.naturalSize.width, 1.0), h = std::max(track.naturalSize.height, 1.0);
    // The scale never exceeds 1, so pictures are only shrunk: a 3840 x 2160 track with limits 1920
    // x 1920 gives min(1, 0.5, 0.889) = 0.5.
    const double scale = std::min({1.0, settings.maxWidth / w, settings.maxHeight / h});
    // Even sides for 4:2:0, rounding down so the limit holds.
    auto even = [](double v) { return std::max(2, static_cast<int>(std::floor(v / 2.0)) * 2); };
    // Rounding first and then flooring to even keeps the limit: at scale 1 a 1001-wide track
    // becomes 1001, then 1000.
    const int outW = even(std::round(w * scale)), outH = even(std::round(h * scale));

    VideoDecoderOptions options;
    options.pixelFormat = PixelFormat::yuv420p;
    options.outputWidth = outW;
    options.outputHeight = outH;
    VideoDecoder decoder(source, options);

    MovieWriterSettings out;
    out.container = *container;
    VideoEncodingSettings video;
    video.width = outW;
    video.height = outH;
    // The track keeps the rate in wider integers, so only values that fit an int are copied;
    // otherwise the encoder keeps its default rate.
    if (track.frameRateNumerator > 0 && track.frameRateNumerator <= INT32_MAX && track.frameRateDenominator > 0 &&
        track.frameRateDenominator <= INT32_MAX) {
        video.frameRateNumerator = static_cast<int>(track.frameRateNumerator);
        video.frameRateDenominator = static_cast<int>(track.frameRateDenominator);
    }
    // Frame times are copied as they are, so keep the source's clock resolution.
    video.timescale = 90000;
    video.crf = settings.crf;
    video.preset = settings.preset;
    // The translation is in pixels of the stored picture: it shrinks with the picture, so
    // the upright copy lands where the source's upright picture did.
    const AffineTransform& t = track.preferredTransform;
    // Only the bounding-box widths and heights are compared: a quarter turn of 1920 x 1080 scaled
    // to 960 x 540 gives widths 1080 and 540, so kx = 0.5 halves tx.
    const Rect before = t.applyToRect({0, 0, w, h});
    const Rect after = AffineTransform{t.a, t.b, t.c, t.d, 0, 0}.applyToRect(
        {0, 0, static_cast<double>(outW), static_cast<double>(outH)});
    // A degenerate transform with an empty box keeps the translation unscaled rather than dividing
    // by zero.
    const double kx = before.width > 0 ? after.width / before.width : 1.0;
    const double ky = before.height > 0 ? after.height / before.height : 1.0;
    video.transform = {t.a, t.b, t.c, t.d, t.tx * kx, t.ty * ky};
    out.video = video;
    MovieWriter writer(destination, out);
    VideoFrame frame;
    bool any = false;
    while (decoder.nextFrame(frame)) {
        // A frame without a time cannot be placed in the movie, so it is dropped rather than
        // written.
        if (!frame.presentationTime.isNumeric()) continue;
        writer.appendVideo(frame, frame.presentationTime);
        any = true;
    }
    // Throwing here means finish() is never reached for a movie with no frames.
    if (!any) {
        throw MediaError(MediaError::Kind::decodeFailed,
                         fmt::format("No picture could be read from \u201C{}\u201D.", source.filename().string()));
    }
    writer.finish();
}

}  // namespace dz::media
