#pragma once
// Rendering a composition of movies into one new movie: the frames a FrameCompositor
// draws, one per frame duration, over one optional finished audio file as the sound.
// The picture is encoded as H.264 at the highest-quality setting and the sound as AAC,
// into a QuickTime movie or an MPEG-4 file.
//
// The work is pipelined: every source decodes on a thread of its own into a small
// bounded queue, the calling thread composites, and the encoder runs on a thread of its
// own. Buffers are reused from frame to frame, and memory stays bounded by the queue
// depths whatever the length.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Media/FrameCompositor.h"
#include "Platform/MediaTime/MediaTime.h"
#include "Platform/Media/MovieWriter.h"

namespace dz::media {

inline constexpr int kMaxEncoderThreads = 8;

struct CompositionRenderSettings {
    int renderWidth = 0;   // pixels; both even (4:2:0 video)
    int renderHeight = 0;
    MediaTime frameDuration = MediaTime::make(1, 30);
    MediaTime duration;    // frames are rendered from 0 while their time lies before this
    // Back to front: the first layer is drawn first, the last one ends on top.
    std::vector<CompositionLayer> layers;
    // Its first audio track becomes the movie's sound, from time 0, whole.
    std::optional<std::filesystem::path> audioFile;
    ContainerType container = ContainerType::mpeg4;
    int crf = kHighestQualityCRF;
    std::string preset = "medium";
    // Encoder threads; 0 picks one per core, at most kMaxEncoderThreads. Each x264 thread
    // holds pictures of its own, so this bounds the encoder's memory on large machines.
    int encoderThreads = 0;
    // Frames queued between compositing and encoding.
    int encoderQueueDepth = 3;
    // How far each source decodes ahead of the frame being composited.
    MediaTime decoderReadAhead = MediaTime::make(1, 10);
};

// Fraction of frames rendered, 0...1, on the calling thread, after every frame. It may
// throw to stop the rendering: the exception leaves renderComposition, and nothing of the
// movie is left behind.
using CompositionProgress = std::function<void(double fraction)>;

// Renders and encodes the composition into `destination` (replaced only once complete).
// Throws MediaError: unusable settings, a source or the audio file that cannot be read,
// an encoding or writing failure.
void renderComposition(const CompositionRenderSettings& settings, const std::filesystem::path& destination,
                       const CompositionProgress& progress = {});

}  // namespace dz::media
