#include "Platform/Media/Composition.h"

#include <fmt/format.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Media/AudioFile.h"
#include "Platform/Media/FFmpegSupport.h"
#include "Platform/Media/MediaError.h"
#include "Platform/Media/VideoDecoder.h"
#include "Platform/Media/VideoFrame.h"

namespace dz::media {

using detail::quotedName;

namespace {

// Coefficients below this count as zero when deciding whether a transform keeps the axes;
// rotations by quarter turns leave about 1e-16 behind.
constexpr double kAxisEpsilon = 1e-9;

// The largest rectangle the decoder is asked to scale a source to, relative to the canvas:
// beyond it only a small part is visible and sampling just that part is cheaper.
constexpr std::int64_t kMaxScaledAreaFactor = 4;

bool finite(const AffineTransform& t) {
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
           std::isfinite(t.tx) && std::isfinite(t.ty);
}

// Even integer nearest to v (halves away from zero), for 4:2:0 alignment. v must be finite
// and within a few canvases of the origin (checked by the caller).
int nearestEven(double v) { return static_cast<int>(2 * std::llround(v / 2)); }

struct AxisPlacement {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // destination rectangle, even corners
    int vx0 = 0, vy0 = 0, vx1 = 0, vy1 = 0;  // its visible part on the canvas
    bool swapped = false;  // destination x follows source y
    bool flipU = false;    // source x runs against its destination axis
    bool flipV = false;    // source y runs against its destination axis
    int decodeWidth = 0;   // source picture scaled to this (in source orientation)
    int decodeHeight = 0;
};

enum class Fit { none, axis, general };

struct Placement {
    Fit fit = Fit::none;
    AxisPlacement axis;
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;  // general: the canvas area it may touch
};

Placement placeLayer(const AffineTransform& t, Size source, double opacity, int rw, int rh, bool allowAxis = true) {
    Placement p;
    if (!(opacity > 0) || !finite(t) || !(source.width > 0) || !(source.height > 0)) return p;
    const double det = t.a * t.d - t.b * t.c;
    if (!(std::fabs(det) > 1e-12)) return p;
    const Rect r = t.applyToRect({0, 0, source.width, source.height});
    // Far outside every sensible canvas: nothing of it can be seen.
    const double limit = 1e7;
    if (!(std::fabs(r.x) < limit && std::fabs(r.y) < limit && r.width < limit && r.height < limit)) {
        return p;
    }
    const bool plain = std::fabs(t.b) < kAxisEpsilon && std::fabs(t.c) < kAxisEpsilon;
    const bool swapped = std::fabs(t.a) < kAxisEpsilon && std::fabs(t.d) < kAxisEpsilon;
    if (allowAxis && (plain || swapped)) {
        AxisPlacement a;
        a.x0 = nearestEven(r.x);
        a.y0 = nearestEven(r.y);
        a.x1 = nearestEven(r.x + r.width);
        a.y1 = nearestEven(r.y + r.height);
        a.vx0 = std::max(a.x0, 0);
        a.vy0 = std::max(a.y0, 0);
        a.vx1 = std::min(a.x1, rw);
        a.vy1 = std::min(a.y1, rh);
        if (a.x1 - a.x0 < 2 || a.y1 - a.y0 < 2 || a.vx0 >= a.vx1 || a.vy0 >= a.vy1) return p;
        a.swapped = swapped;
        if (swapped) {
            a.flipU = t.b < 0;
            a.flipV = t.c < 0;
            a.decodeWidth = a.y1 - a.y0;
            a.decodeHeight = a.x1 - a.x0;
        } else {
            a.flipU = t.a < 0;
            a.flipV = t.d < 0;
            a.decodeWidth = a.x1 - a.x0;
            a.decodeHeight = a.y1 - a.y0;
        }
        const std::int64_t area = static_cast<std::int64_t>(a.decodeWidth) * a.decodeHeight;
        if (a.decodeWidth <= 16384 && a.decodeHeight <= 16384 &&
            area <= kMaxScaledAreaFactor * static_cast<std::int64_t>(rw) * rh) {
            p.fit = Fit::axis;
            p.axis = a;
            return p;
        }
    }
    // One pixel of margin for the filter, corners made even for the chroma blend.
    const double x0 = std::max(std::floor(r.x) - 1, 0.0), y0 = std::max(std::floor(r.y) - 1, 0.0);
    const double x1 = std::min(std::ceil(r.x + r.width) + 1, static_cast<double>(rw));
    const double y1 = std::min(std::ceil(r.y + r.height) + 1, static_cast<double>(rh));
    if (x0 >= x1 || y0 >= y1) return p;
    p.fit = Fit::general;
    p.bx0 = static_cast<int>(x0) & ~1;
    p.by0 = static_cast<int>(y0) & ~1;
    p.bx1 = std::min((static_cast<int>(x1) + 1) & ~1, rw);
    p.by1 = std::min((static_cast<int>(y1) + 1) & ~1, rh);
    return p;
}

// Whether the decoder's 4:2:0 pictures of this source can go to the encoder as they are.
// Scaling YUV to YUV keeps the source's matrix and range, while the encoder tags BT.709
// video range; a full-range or BT.601 source would come out with shifted colours, so
// such sources go through RGB, which converts them properly.
bool keepsColoursInYUV(const std::filesystem::path& path) {
    const detail::FormatContextPtr input = detail::openInput(path);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO ||
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            continue;
        }
        const AVCodecParameters* par = stream->codecpar;
        const auto format = static_cast<AVPixelFormat>(par->format);
        if (par->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P ||
            format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P) {
            return false;
        }
        if (par->color_space == AVCOL_SPC_BT709) return true;
        // Untagged pictures are read as BT.709 from 720 rows up, as BT.601 below.
        if (par->color_space == AVCOL_SPC_UNSPECIFIED || par->color_space == AVCOL_SPC_RESERVED) {
            return par->height >= 720;
        }
        return false;
    }
    return false;
}

std::uint8_t alphaOf(double opacity) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
}

inline std::uint8_t mix(std::uint8_t src, std::uint8_t dst, int alpha) {
    return static_cast<std::uint8_t>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

// Copies (or blends at `alpha`) one plane of an axis-aligned layer. Coordinates are in
// the plane's own units; `srcW` x `srcH` is the decoded plane in source orientation.
void drawAxisPlane(std::uint8_t* dst, int dstStride, const std::uint8_t* src, int srcStride, int srcW, int srcH,
                   int rx0, int ry0, int vx0, int vy0, int vx1, int vy1, const AxisPlacement& a, int alpha) {
    for (int y = vy0; y < vy1; ++y) {
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStride;
        const int ly = y - ry0;
        if (!a.swapped) {
            const int v = a.flipV ? srcH - 1 - ly : ly;
            const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(v) * srcStride;
            if (!a.flipU) {
                const std::uint8_t* sx = s + (vx0 - rx0);
                if (alpha == 255) {
                    std::memcpy(d + vx0, sx, static_cast<std::size_t>(vx1 - vx0));
                } else {
                    for (int x = vx0; x < vx1; ++x) d[x] = mix(sx[x - vx0], d[x], alpha);
                }
            } else {
                for (int x = vx0; x < vx1; ++x) {
                    const std::uint8_t value = s[srcW - 1 - (x - rx0)];
                    d[x] = alpha == 255 ? value : mix(value, d[x], alpha);
                }
            }
        } else {
            const int u = a.flipU ? srcW - 1 - ly : ly;
            for (int x = vx0; x < vx1; ++x) {
                const int lx = x - rx0;
                const int v = a.flipV ? srcH - 1 - lx : lx;
                const std::uint8_t value = src[static_cast<std::ptrdiff_t>(v) * srcStride + u];
                d[x] = alpha == 255 ? value : mix(value, d[x], alpha);
            }
        }
    }
}

void drawAxisLayer(VideoFrame& canvas, const VideoFrame& f, const AxisPlacement& a, int alpha) {
    for (int plane = 0; plane < 3; ++plane) {
        const int s = plane == 0 ? 0 : 1;
        const int srcW = plane == 0 ? f.width : (f.width + 1) / 2;
        const int srcH = plane == 0 ? f.height : (f.height + 1) / 2;
        drawAxisPlane(canvas.data[plane], canvas.stride[plane], f.data[plane], f.stride[plane], srcW, srcH,
                      a.x0 >> s, a.y0 >> s, a.vx0 >> s, a.vy0 >> s, a.vx1 >> s, a.vy1 >> s, a, alpha);
    }
}

// Blends a premultiplied BGRA area into 4:2:0 video (BT.709, video range, as the encoder
// tags its output). The area's corners are even.
void blendPremultiplied(VideoFrame& canvas, const std::uint8_t* bgra, int bgraStride, int x0, int y0, int x1,
                        int y1) {
    constexpr float kr = 0.2126f, kg = 0.7152f, kb = 0.0722f;
    constexpr float ys = 219.0f / 255.0f, cs = 224.0f / 255.0f;
    constexpr float cbR = -kr / (2 * (1 - kb)), cbG = -kg / (2 * (1 - kb)), cbB = 0.5f;
    constexpr float crR = 0.5f, crG = -kg / (2 * (1 - kr)), crB = -kb / (2 * (1 - kr));
    auto clampByte = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
    };
    for (int y = y0; y < y1; y += 2) {
        const std::uint8_t* rows[2] = {bgra + static_cast<std::ptrdiff_t>(y) * bgraStride,
                                       bgra + static_cast<std::ptrdiff_t>(y + 1) * bgraStride};
        std::uint8_t* yRows[2] = {canvas.row(0, y), canvas.row(0, y + 1)};
        std::uint8_t* uRow = canvas.row(1, y / 2);
        std::uint8_t* vRow = canvas.row(2, y / 2);
        for (int x = x0; x < x1; x += 2) {
            float sumA = 0, sumR = 0, sumG = 0, sumB = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p = rows[dy] + (x + dx) * 4;
                    const int alpha = p[3];
                    if (alpha == 0) continue;
                    const float a = alpha / 255.0f;
                    const float b = p[0], g = p[1], r = p[2];
                    std::uint8_t& luma = yRows[dy][x + dx];
                    luma = clampByte(luma * (1 - a) + 16.0f * a + ys * (kr * r + kg * g + kb * b));
                    sumA += a;
                    sumR += r;
                    sumG += g;
                    sumB += b;
                }
            }
            if (sumA == 0) continue;
            const float a = sumA / 4, r = sumR / 4, g = sumG / 4, b = sumB / 4;
            const int cx = x / 2;
            uRow[cx] = clampByte(uRow[cx] * (1 - a) + 128.0f * a + cs * (cbR * r + cbG * g + cbB * b));
            vRow[cx] = clampByte(vRow[cx] * (1 - a) + 128.0f * a + cs * (crR * r + crG * g + crB * b));
        }
    }
}

void fillBlack(VideoFrame& canvas) {
    const int cw = (canvas.width + 1) / 2, ch = (canvas.height + 1) / 2;
    for (int y = 0; y < canvas.height; ++y) std::memset(canvas.row(0, y), 16, static_cast<std::size_t>(canvas.width));
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < ch; ++y) std::memset(canvas.row(plane, y), 128, static_cast<std::size_t>(cw));
    }
}

// Exact ceil(a / b) for positive media times.
std::int64_t frameCountFor(const MediaTime& duration, const MediaTime& frameDuration) {
    const __int128 num = static_cast<__int128>(duration.value) * frameDuration.timescale;
    const __int128 den = static_cast<__int128>(duration.timescale) * frameDuration.value;
    const __int128 count = (num + den - 1) / den;
    if (count > std::numeric_limits<std::int32_t>::max()) {
        throw MediaError(MediaError::Kind::invalidArgument, "The composition is too long to render.");
    }
    return static_cast<std::int64_t>(count);
}

struct PixmanImageUnref {
    void operator()(pixman_image_t* image) const {
        if (image != nullptr) pixman_image_unref(image);
    }
};
using PixmanImagePtr = std::unique_ptr<pixman_image_t, PixmanImageUnref>;

// A layer while it is being rendered.
struct ActiveLayer {
    const CompositionLayer* layer = nullptr;
    Placement placement;
    std::uint8_t alpha = 255;
    MediaTime end;
    std::unique_ptr<PrefetchingVideoReader> reader;
    bool done = false;
    // General path: the source frames wrapped once per pool buffer, the inverse
    // transform and the opacity mask.
    pixman_transform_t inverse{};
    PixmanImagePtr mask;
    struct Wrapped {
        const std::uint8_t* data = nullptr;
        int width = 0, height = 0, stride = 0;
        PixmanImagePtr image;
    };
    std::vector<Wrapped> wrapped;

    pixman_image_t* wrap(const VideoFrame& f) {
        for (auto& w : wrapped) {
            if (w.data == f.data[0] && w.width == f.width && w.height == f.height && w.stride == f.stride[0]) {
                return w.image.get();
            }
        }
        Wrapped w;
        w.data = f.data[0];
        w.width = f.width;
        w.height = f.height;
        w.stride = f.stride[0];
        w.image.reset(pixman_image_create_bits(PIXMAN_x8r8g8b8, f.width, f.height,
                                               reinterpret_cast<std::uint32_t*>(f.data[0]), f.stride[0]));
        if (!w.image) throw std::bad_alloc();
        pixman_image_set_transform(w.image.get(), &inverse);
        pixman_image_set_filter(w.image.get(), PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(w.image.get(), PIXMAN_REPEAT_NONE);
        // Pool buffers are few and stable; a reallocated one leaves a stale entry behind.
        if (wrapped.size() >= 8) wrapped.erase(wrapped.begin());
        wrapped.push_back(std::move(w));
        return wrapped.back().image.get();
    }
};

// Encodes canvases on its own thread, interleaving the sound as the pictures advance.
class EncoderStage {
public:
    EncoderStage(const std::filesystem::path& destination, const MovieWriterSettings& settings,
                 std::unique_ptr<AudioFileReader> audio, const MediaTime& frameDuration, int depth, int width,
                 int height)
        : writer_(destination, settings), audio_(std::move(audio)), frameDuration_(frameDuration) {
        const int slots = std::clamp(depth, 1, 16);
        canvases_.resize(static_cast<std::size_t>(slots));
        for (int i = 0; i < slots; ++i) {
            canvases_[static_cast<std::size_t>(i)].allocate(PixelFormat::yuv420p, width, height);
            free_.push_back(i);
        }
        if (audio_) audioBuffer_.resize(static_cast<std::size_t>(kAudioChunk) * audio_->channelCount());
        worker_ = std::thread([this] { run(); });
    }
    ~EncoderStage() { stop(); }

    // A canvas to draw the next frame into; rethrows an encoding failure.
    int acquire() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !free_.empty() || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        const int slot = free_.front();
        free_.pop_front();
        return slot;
    }
    VideoFrame& canvas(int slot) { return canvases_[static_cast<std::size_t>(slot)]; }
    void submit(int slot, std::int64_t frameIndex) {
        std::lock_guard lock(mutex_);
        ready_.push_back({slot, frameIndex});
        changed_.notify_all();
    }
    // Waits for every submitted frame, writes the rest of the sound and completes the file.
    void finish() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
            changed_.notify_all();
        }
        if (worker_.joinable()) worker_.join();
        if (failure_) std::rethrow_exception(failure_);
        writeAudioUntil(std::numeric_limits<std::int64_t>::max());
        writer_.finish();
    }

private:
    static constexpr std::int64_t kAudioChunk = 4096;

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        if (worker_.joinable()) worker_.join();
    }

    void writeAudioUntil(std::int64_t endFrame) {
        if (!audio_) return;
        const std::int64_t total = audio_->frameCount();
        endFrame = std::min(endFrame, total);
        while (audioPosition_ < endFrame) {
            const std::int64_t want = std::min(kAudioChunk, endFrame - audioPosition_);
            const std::int64_t got = audio_->read(audioPosition_, want, audioBuffer_.data());
            if (got <= 0) {
                audioPosition_ = total;  // the file ended early: nothing more to write
                break;
            }
            writer_.appendAudio(audioBuffer_.data(), static_cast<std::size_t>(got));
            audioPosition_ += got;
        }
    }

    void run() {
        try {
            for (;;) {
                std::pair<int, std::int64_t> item;
                {
                    std::unique_lock lock(mutex_);
                    changed_.wait(lock, [this] { return stopping_ || closing_ || !ready_.empty(); });
                    if (stopping_) return;
                    if (ready_.empty()) return;  // closing with nothing left
                    item = ready_.front();
                    ready_.pop_front();
                }
                const MediaTime time = MediaTime::make(item.second * frameDuration_.value, frameDuration_.timescale);
                writer_.appendVideo(canvases_[static_cast<std::size_t>(item.first)], time);
                if (audio_) {
                    // Sound up to the end of this picture keeps the two tracks interleaved.
                    const __int128 end = static_cast<__int128>(item.second + 1) * frameDuration_.value *
                                         audio_->sampleRate();
                    const std::int64_t endFrame =
                        static_cast<std::int64_t>((end + frameDuration_.timescale - 1) / frameDuration_.timescale);
                    writeAudioUntil(endFrame);
                }
                std::lock_guard lock(mutex_);
                free_.push_back(item.first);
                changed_.notify_all();
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
            changed_.notify_all();
        }
    }

    MovieWriter writer_;
    std::unique_ptr<AudioFileReader> audio_;
    MediaTime frameDuration_;
    std::vector<float> audioBuffer_;
    std::int64_t audioPosition_ = 0;
    std::vector<VideoFrame> canvases_;
    std::deque<int> free_;
    std::deque<std::pair<int, std::int64_t>> ready_;
    bool closing_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
};

int decoderThreadsPerSource(std::size_t sources) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // The encoder wants most of the machine; each source gets a fair share, at least one.
    const unsigned share = cores / static_cast<unsigned>(std::max<std::size_t>(sources, 1));
    return static_cast<int>(std::clamp(share, 1u, 4u));
}

}  // namespace

LayerDrawPath layerDrawPath(const AffineTransform& transform, Size sourceSize, double opacity, int renderWidth,
                            int renderHeight) {
    switch (placeLayer(transform, sourceSize, opacity, renderWidth, renderHeight).fit) {
    case Fit::none: return LayerDrawPath::none;
    case Fit::axis: return LayerDrawPath::axisAligned;
    case Fit::general: return LayerDrawPath::general;
    }
    return LayerDrawPath::none;
}

void renderComposition(const CompositionRenderSettings& settings, const std::filesystem::path& destination,
                       const CompositionProgress& progress, const std::atomic<bool>* cancel) {
    const int rw = settings.renderWidth, rh = settings.renderHeight;
    if (rw < 2 || rh < 2 || rw % 2 != 0 || rh % 2 != 0 || rw > 16384 || rh > 16384) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: the picture size {} x {} cannot be encoded.",
                                     quotedName(destination), rw, rh));
    }
    const MediaTime& fd = settings.frameDuration;
    if (!fd.isNumeric() || fd.value <= 0 || fd.timescale <= 0 || fd.value > std::numeric_limits<int>::max()) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: the frame duration must be above 0.",
                                     quotedName(destination)));
    }
    if (!settings.duration.isNumeric() || settings.duration <= MediaTime::zero()) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not write {}: the length must be above 0.", quotedName(destination)));
    }
    const std::int64_t frameCount = frameCountFor(settings.duration, fd);

    // Sources first: a missing or unreadable one fails before anything is written.
    const int threads = decoderThreadsPerSource(settings.layers.size());
    std::vector<ActiveLayer> layers;
    layers.reserve(settings.layers.size());
    for (const CompositionLayer& layer : settings.layers) {
        ActiveLayer active;
        active.layer = &layer;
        const bool timed = layer.insertionTime.isNumeric() && layer.length.isNumeric() &&
                           layer.sourceStart.isNumeric() && layer.length > MediaTime::zero();
        if (!timed) continue;
        active.end = layer.insertionTime + layer.length;
        const AssetInfo info = probeAsset(layer.sourcePath);
        const VideoTrackInfo* track = info.firstVideoTrack();
        if (track == nullptr) {
            throw MediaError(MediaError::Kind::noSuchTrack,
                             fmt::format("{} has no video track.", quotedName(layer.sourcePath)));
        }
        active.placement = placeLayer(layer.transform, track->naturalSize, layer.opacity, rw, rh,
                                      keepsColoursInYUV(layer.sourcePath));
        if (active.placement.fit == Fit::none) continue;
        active.alpha = alphaOf(layer.opacity);
        if (active.alpha == 0) continue;
        VideoDecoderOptions options;
        options.threads = threads;
        if (active.placement.fit == Fit::axis) {
            options.pixelFormat = PixelFormat::yuv420p;
            options.outputWidth = active.placement.axis.decodeWidth;
            options.outputHeight = active.placement.axis.decodeHeight;
        } else {
            options.pixelFormat = PixelFormat::bgra;
            // Decoded no larger than it is drawn: the decoder's scaler filters the
            // reduction properly, and the queued pictures stay small.
            const AffineTransform& t = layer.transform;
            const double shrinkX = std::min(1.0, std::hypot(t.a, t.b));
            const double shrinkY = std::min(1.0, std::hypot(t.c, t.d));
            options.outputWidth =
                std::clamp(static_cast<int>(std::ceil(track->naturalSize.width * shrinkX)), 1, 16384);
            options.outputHeight =
                std::clamp(static_cast<int>(std::ceil(track->naturalSize.height * shrinkY)), 1, 16384);
            // From the decoded picture's pixels to the natural size, then as the layer says.
            const double sx = track->naturalSize.width / options.outputWidth;
            const double sy = track->naturalSize.height / options.outputHeight;
            const AffineTransform decodedToCanvas = AffineTransform::scale(sx, sy).concatenating(t);
            pixman_f_transform forward;
            pixman_f_transform_init_identity(&forward);
            forward.m[0][0] = decodedToCanvas.a;
            forward.m[0][1] = decodedToCanvas.c;
            forward.m[0][2] = decodedToCanvas.tx;
            forward.m[1][0] = decodedToCanvas.b;
            forward.m[1][1] = decodedToCanvas.d;
            forward.m[1][2] = decodedToCanvas.ty;
            pixman_f_transform inverse;
            if (!pixman_f_transform_invert(&inverse, &forward) ||
                !pixman_transform_from_pixman_f_transform(&active.inverse, &inverse)) {
                continue;
            }
            const std::uint16_t a16 = static_cast<std::uint16_t>(active.alpha * 257);
            const pixman_color_t color{0, 0, 0, a16};
            active.mask.reset(pixman_image_create_solid_fill(&color));
            if (!active.mask) throw std::bad_alloc();
        }
        // Full-size RGB pictures are large: keep fewer of them queued.
        const int depth = active.placement.fit == Fit::general ? std::min(settings.decoderQueueDepth, 2)
                                                               : settings.decoderQueueDepth;
        active.reader = std::make_unique<PrefetchingVideoReader>(layer.sourcePath, options, layer.sourceStart, depth);
        layers.push_back(std::move(active));
    }

    std::unique_ptr<AudioFileReader> audio;
    std::optional<AudioEncodingSettings> audioSettings;
    if (settings.audioFile) {
        audio = AudioFileReader::open(*settings.audioFile);
        if (audio->frameCount() > 0) {
            audioSettings = AudioEncodingSettings{audio->sampleRate(), audio->channelCount(), 0};
        } else {
            audio.reset();
        }
    }

    MovieWriterSettings writerSettings;
    writerSettings.container = settings.container;
    VideoEncodingSettings video;
    video.width = rw;
    video.height = rh;
    video.frameRateNumerator = fd.timescale;
    video.frameRateDenominator = static_cast<int>(fd.value);
    video.crf = settings.crf;
    video.preset = settings.preset;
    video.threads = settings.encoderThreads > 0
                        ? settings.encoderThreads
                        : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u,
                                                      static_cast<unsigned>(kMaxEncoderThreads)));
    writerSettings.video = video;
    writerSettings.audio = audioSettings;

    // General layers draw into one premultiplied scratch picture of the canvas size.
    std::vector<std::uint32_t> scratch;
    PixmanImagePtr scratchImage;
    const bool anyGeneral = std::any_of(layers.begin(), layers.end(),
                                        [](const ActiveLayer& l) { return l.placement.fit == Fit::general; });
    if (anyGeneral) {
        scratch.assign(static_cast<std::size_t>(rw) * rh, 0);
        scratchImage.reset(pixman_image_create_bits(PIXMAN_a8r8g8b8, rw, rh, scratch.data(), rw * 4));
        if (!scratchImage) throw std::bad_alloc();
    }

    EncoderStage encoder(destination, writerSettings, std::move(audio), fd, settings.encoderQueueDepth, rw, rh);
    for (std::int64_t k = 0; k < frameCount; ++k) {
        if (cancel != nullptr && cancel->load()) {
            throw MediaError(MediaError::Kind::cancelled,
                             fmt::format("Writing {} was cancelled.", quotedName(destination)));
        }
        const MediaTime time = MediaTime::make(k * fd.value, fd.timescale);
        const int slot = encoder.acquire();
        VideoFrame& canvas = encoder.canvas(slot);
        fillBlack(canvas);
        for (ActiveLayer& active : layers) {
            if (active.done) continue;
            if (time >= active.end) {
                // Past its span: give its decoder thread and buffers back at once.
                active.reader.reset();
                active.wrapped.clear();
                active.done = true;
                continue;
            }
            if (time < active.layer->insertionTime) continue;
            const MediaTime sourceTime = active.layer->sourceStart + (time - active.layer->insertionTime);
            const VideoFrame* frame = active.reader->frameAt(sourceTime);
            if (frame == nullptr) continue;
            if (active.placement.fit == Fit::axis) {
                const AxisPlacement& a = active.placement.axis;
                // The decoder scales to exactly this; anything else would be read out of bounds.
                if (frame->format != PixelFormat::yuv420p || frame->width != a.decodeWidth ||
                    frame->height != a.decodeHeight) {
                    continue;
                }
                drawAxisLayer(canvas, *frame, a, active.alpha);
            } else {
                const Placement& p = active.placement;
                const int width = p.bx1 - p.bx0, height = p.by1 - p.by0;
                for (int y = p.by0; y < p.by1; ++y) {
                    std::memset(scratch.data() + static_cast<std::size_t>(y) * rw + p.bx0, 0,
                                static_cast<std::size_t>(width) * 4);
                }
                pixman_image_composite32(PIXMAN_OP_OVER, active.wrap(*frame), active.mask.get(), scratchImage.get(),
                                         p.bx0, p.by0, 0, 0, p.bx0, p.by0, width, height);
                blendPremultiplied(canvas, reinterpret_cast<const std::uint8_t*>(scratch.data()), rw * 4, p.bx0,
                                   p.by0, p.bx1, p.by1);
            }
        }
        encoder.submit(slot, k);
        if (progress) progress(static_cast<double>(k + 1) / static_cast<double>(frameCount));
    }
    layers.clear();
    encoder.finish();
}

}  // namespace dz::media
