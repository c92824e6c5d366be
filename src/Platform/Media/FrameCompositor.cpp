#include "Platform/Media/FrameCompositor.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

#include "Platform/Media/Asset.h"
#include "Platform/Media/CompositingKernels.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/PixelConversion.h"
#include "Platform/Media/VideoDecoder.h"

namespace dz::media {

using detail::quotedName;

namespace {

// A jump forward by up to this reads on through the source; a longer one seeks.
const MediaTime kLongestReadThrough = MediaTime::make(1, 1);

int decoderThreadsPerSource(std::size_t sources) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The encoder wants most of the machine; each source gets a fair share, at least one.
    const unsigned share = cores / static_cast<unsigned>(std::max<std::size_t>(sources, 1));
    return static_cast<int>(std::clamp(share, 1u, 4u));
}

// Frames of a source at `rate` frames per second within `span` (one at least).
int framesWithin(const MediaTime& span, double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) rate = 30;
    const double seconds = span.isNumeric() ? span.seconds() : 0;
    if (!(seconds > 0)) return 1;
    return static_cast<int>(std::clamp(std::ceil(seconds * rate), 1.0, 32.0));
}

// --- planning: where each layer lands and how its source is decoded for it

struct LayerPlan {
    CompositionLayer layer;
    MediaTime end;
    detail::Placement placement;
    std::uint8_t alpha = 255;
    VideoDecoderOptions decoding;
    int depth = 1;  // frames read ahead
    std::unique_ptr<detail::ResampledLayer> resampled;  // general placements only
};

// The plan of a layer that can show something; none for one that never does.
std::optional<LayerPlan> planLayer(const CompositionLayer& layer, int rw, int rh, const FrameCompositorOptions& options,
                                   int threads) {
    const bool timed = layer.insertionTime.isNumeric() && layer.length.isNumeric() && layer.sourceStart.isNumeric() &&
                       layer.length > MediaTime::zero();
    if (!timed) return std::nullopt;
    const AssetInfo info = probeAsset(layer.sourcePath);
    const VideoTrackInfo* track = info.firstVideoTrack();
    if (track == nullptr) {
        throw MediaError(MediaError::Kind::noSuchTrack,
                         fmt::format("{} has no video track.", quotedName(layer.sourcePath)));
    }
    LayerPlan plan;
    plan.layer = layer;
    plan.end = layer.insertionTime + layer.length;
    plan.placement = detail::placeLayer(layer.transform, track->naturalSize, layer.opacity, rw, rh);
    plan.alpha = detail::alphaOf(layer.opacity);
    if (plan.placement.fit == detail::Fit::none || plan.alpha == 0) return std::nullopt;
    plan.decoding.threads = threads;
    plan.depth = framesWithin(options.readAhead, track->nominalFrameRate);
    if (plan.placement.fit == detail::Fit::axis) {
        plan.decoding.pixelFormat = PixelFormat::yuv420p;
        plan.decoding.outputWidth = plan.placement.axis.decodeWidth;
        plan.decoding.outputHeight = plan.placement.axis.decodeHeight;
        return plan;
    }
    // Decoded no larger than it is drawn: the decoder's scaler filters the reduction
    // properly, and the queued pictures stay small.
    const AffineTransform& t = layer.transform;
    const double shrinkX = std::min(1.0, std::hypot(t.a, t.b));
    const double shrinkY = std::min(1.0, std::hypot(t.c, t.d));
    plan.decoding.pixelFormat = PixelFormat::bgra;
    plan.decoding.outputWidth = std::clamp(static_cast<int>(std::ceil(track->naturalSize.width * shrinkX)), 1, 16384);
    plan.decoding.outputHeight =
        std::clamp(static_cast<int>(std::ceil(track->naturalSize.height * shrinkY)), 1, 16384);
    // From the decoded picture's pixels to the natural size, then as the layer says.
    const double sx = track->naturalSize.width / plan.decoding.outputWidth;
    const double sy = track->naturalSize.height / plan.decoding.outputHeight;
    plan.resampled = std::make_unique<detail::ResampledLayer>(AffineTransform::scale(sx, sy).concatenating(t),
                                                              plan.alpha);
    if (!plan.resampled->valid()) return std::nullopt;
    return plan;
}

// --- a layer's source while the compositor runs

class LayerSource {
public:
    explicit LayerSource(LayerPlan plan) : plan_(std::move(plan)) {}

    const LayerPlan& plan() const { return plan_; }

    // Opens the source ahead of the layer's start, so its first frames are ready in time.
    void prepare(const MediaTime& sourceTime) {
        if (!reader_) open(sourceTime);
    }

    // Gives the decoding thread and its pictures back while the layer is off screen.
    void release() { reader_.reset(); }

    const VideoFrame* frameAt(const MediaTime& sourceTime) {
        if (!reader_) {
            open(sourceTime);
        } else if (sourceTime < position_ || sourceTime - position_ > kLongestReadThrough) {
            reader_->seek(sourceTime);
        }
        position_ = sourceTime;
        return reader_->frameAt(sourceTime);
    }

private:
    void open(const MediaTime& sourceTime) {
        reader_ = std::make_unique<PrefetchingVideoReader>(plan_.layer.sourcePath, plan_.decoding, sourceTime,
                                                           plan_.depth);
        position_ = sourceTime;
    }

    LayerPlan plan_;
    std::unique_ptr<PrefetchingVideoReader> reader_;
    MediaTime position_;  // the source time last asked for
};

}  // namespace

LayerDrawPath layerDrawPath(const AffineTransform& transform, Size sourceSize, double opacity, int renderWidth,
                            int renderHeight) {
    switch (detail::placeLayer(transform, sourceSize, opacity, renderWidth, renderHeight).fit) {
    case detail::Fit::none: return LayerDrawPath::none;
    case detail::Fit::axis: return LayerDrawPath::axisAligned;
    case detail::Fit::general: return LayerDrawPath::general;
    }
    return LayerDrawPath::none;
}

// --- the compositor

struct FrameCompositor::Impl {
    int width = 0;
    int height = 0;
    MediaTime readAhead;
    std::vector<LayerSource> sources;  // back to front
    std::optional<detail::ResamplingScratch> scratch;

    void draw(const MediaTime& time, VideoFrame& canvas) {
        if (canvas.format != PixelFormat::yuv420p || canvas.width != width || canvas.height != height ||
            canvas.data[0] == nullptr) {
            canvas.allocate(PixelFormat::yuv420p, width, height);
        }
        detail::fillBlack(canvas);
        canvas.presentationTime = time;
        canvas.duration = MediaTime::invalid();
        for (LayerSource& source : sources) {
            const LayerPlan& plan = source.plan();
            const CompositionLayer& layer = plan.layer;
            if (time >= plan.end || time + readAhead < layer.insertionTime) {
                source.release();
                continue;
            }
            if (time < layer.insertionTime) {
                source.prepare(layer.sourceStart);
                continue;
            }
            const VideoFrame* picture = source.frameAt(layer.sourceStart + (time - layer.insertionTime));
            if (picture == nullptr) continue;
            if (plan.placement.fit == detail::Fit::axis) {
                const detail::AxisPlacement& a = plan.placement.axis;
                // The decoder scales to exactly this; anything else would be read out of bounds.
                if (picture->format != PixelFormat::yuv420p || picture->width != a.decodeWidth ||
                    picture->height != a.decodeHeight) {
                    continue;
                }
                detail::drawAxisLayer(canvas, *picture, a, plan.alpha);
            } else if (picture->format == PixelFormat::bgra) {
                plan.resampled->draw(canvas, *picture, plan.placement, *scratch);
            }
        }
    }
};

FrameCompositor::FrameCompositor(int renderWidth, int renderHeight, std::vector<CompositionLayer> layers,
                                 const FrameCompositorOptions& options)
    : impl_(std::make_unique<Impl>()) {
    if (renderWidth < 2 || renderHeight < 2 || renderWidth % 2 != 0 || renderHeight % 2 != 0 ||
        renderWidth > 16384 || renderHeight > 16384) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("A composition cannot be drawn at {} x {}; each side must be even, from 2 "
                                     "to 16384.",
                                     renderWidth, renderHeight));
    }
    impl_->width = renderWidth;
    impl_->height = renderHeight;
    impl_->readAhead = options.readAhead.isNumeric() && options.readAhead > MediaTime::zero() ? options.readAhead
                                                                                              : MediaTime::zero();
    const int threads = decoderThreadsPerSource(layers.size());
    // Sources first: a missing or unreadable one fails before anything is drawn.
    for (const CompositionLayer& layer : layers) {
        if (auto plan = planLayer(layer, renderWidth, renderHeight, options, threads)) {
            impl_->sources.emplace_back(std::move(*plan));
        }
    }
    const bool anyResampled = std::any_of(impl_->sources.begin(), impl_->sources.end(), [](const LayerSource& s) {
        return s.plan().placement.fit == detail::Fit::general;
    });
    if (anyResampled) impl_->scratch.emplace(renderWidth, renderHeight);
}

FrameCompositor::~FrameCompositor() = default;

int FrameCompositor::renderWidth() const { return impl_->width; }
int FrameCompositor::renderHeight() const { return impl_->height; }

void FrameCompositor::drawFrame(const MediaTime& time, VideoFrame& canvas) {
    if (!time.isNumeric()) {
        throw MediaError(MediaError::Kind::invalidArgument, "A composition cannot be drawn at an invalid time.");
    }
    impl_->draw(time, canvas);
}

// --- display conversion

struct DisplayFrameConverter::Impl {
    detail::PixelConverter converter;
};

DisplayFrameConverter::DisplayFrameConverter() : impl_(std::make_unique<Impl>()) {}
DisplayFrameConverter::~DisplayFrameConverter() = default;

void DisplayFrameConverter::convert(const VideoFrame& frame, PixelFormat format, int width, int height,
                                    VideoFrame& out) {
    if (bytesPerPixel(format) != 4) {
        throw MediaError(MediaError::Kind::invalidArgument, "Pictures for display are packed 8-bit RGB.");
    }
    if (frame.empty()) throw MediaError(MediaError::Kind::invalidArgument, "There is no picture to convert.");
    if (out.format != format || out.width != width || out.height != height || out.data[0] == nullptr) {
        out.allocate(format, width, height);
    }
    impl_->converter.convert(frame, out);
    out.presentationTime = frame.presentationTime;
    out.duration = frame.duration;
}

}  // namespace dz::media
