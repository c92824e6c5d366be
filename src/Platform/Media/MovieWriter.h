#pragma once
// Writing movies: H.264 video (libx264) from frames with given presentation times and
// AAC audio from float PCM, into a QuickTime movie, an MPEG-4 file or an MPEG-4 audio
// file. The file is written under a hidden temporary name beside the target and moved
// into place by finish(); a writer dropped or cancelled before that leaves nothing.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Media/AffineTransform.h"
#include "Platform/MediaTime/MediaTime.h"
#include "Platform/Media/VideoFrame.h"

namespace dz::media {

enum class ContainerType {
    quickTimeMovie,  // .mov, .qt
    mpeg4,           // .mp4, .m4v
    mpeg4Audio,      // .m4a
};

// A movie's container by the path's extension, any letter case: ".mov" a QuickTime
// movie, ".mp4" and ".m4v" an MPEG-4 file; none for any other extension.
std::optional<ContainerType> movieContainerTypeForPath(const std::filesystem::path& path);
// Any container we write, by the extension: a movie's, also ".qt" for a QuickTime movie
// and ".m4a" for MPEG-4 audio; none for any other extension.
std::optional<ContainerType> containerTypeForPath(const std::filesystem::path& path);

// "Highest quality" export: constant quality at this x264 CRF, chosen here once.
inline constexpr int kHighestQualityCRF = 18;

struct VideoEncodingSettings {
    int width = 0;   // both even: 4:2:0 video halves them
    int height = 0;
    // The nominal rate; the track's time base is its inverse unless `timescale` is set.
    int frameRateNumerator = 30;
    int frameRateDenominator = 1;
    int timescale = 0;  // ticks per second of presentation times; 0: from the frame rate
    int crf = kHighestQualityCRF;
    std::string preset = "medium";  // x264 preset: a faster one trades size for speed
    int threads = 0;                // 0: one per core
    AffineTransform transform;      // written as the track's display matrix
};

struct AudioEncodingSettings {
    int sampleRate = 48000;
    int channelCount = 2;
    int bitRate = 0;  // 0: 96 kbit/s per channel, at most 320 kbit/s
};

struct MovieWriterSettings {
    ContainerType container = ContainerType::mpeg4;
    std::optional<VideoEncodingSettings> video;
    std::optional<AudioEncodingSettings> audio;
};

// Whether a movie can be written to `destination`: its folder is there, is a folder the
// writer may create files in, and nothing but a file is at the destination itself. Creates
// nothing, so that a caller can ask before doing any work for the movie. Throws MediaError
// (writeFailed) with the writer's own wording, naming the destination's full path.
void requireWritableDestination(const std::filesystem::path& destination);

class MovieWriter {
public:
    // Opens the encoders and the temporary file. Throws MediaError (odd or empty sizes,
    // no track at all, video in an audio-only container, missing encoder, unwritable folder).
    MovieWriter(std::filesystem::path destination, const MovieWriterSettings& settings);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // One picture, shown from `presentationTime` on; times must increase strictly.
    // Any pixel format and size are accepted; the frame is converted (and scaled) to the
    // encoder's size. Yuv420p frames of the encoder's size go in without conversion.
    void appendVideo(const VideoFrame& frame, const MediaTime& presentationTime);
    // Interleaved float samples, `frameCount` frames of the configured channel count.
    // Audio starts at time 0 and runs on without gaps.
    void appendAudio(const float* interleaved, std::size_t frameCount);
    // Drains the encoders, completes the file and moves it over the destination.
    void finish();
    // Stops and removes the temporary file. Safe to call more than once.
    void cancel();

    const std::filesystem::path& destination() const { return destination_; }
    std::int64_t videoFramesWritten() const;
    std::int64_t audioFramesWritten() const;

private:
    struct Impl;
    std::filesystem::path destination_;
    std::unique_ptr<Impl> impl_;
};

// Copies the first video track of `videoSource` and the first audio track of
// `audioSource` into a new file, without re-encoding, keeping what starts before
// `duration`. The container follows the destination's extension.
void remuxVideoWithAudio(const std::filesystem::path& videoSource, const std::filesystem::path& audioSource,
                         const std::filesystem::path& destination, const MediaTime& duration);

}  // namespace dz::media

namespace dz::media {

struct VideoTranscodeSettings {
    int maxWidth = 640;
    int maxHeight = 480;
    int crf = 23;
    std::string preset = "veryfast";
};

// Re-encodes the first video track of `source` as H.264 without sound, its stored
// picture scaled down to fit inside maxWidth x maxHeight (proportions kept, sides made
// even, never scaled up), with the source's frame times and preferred transform. The
// container follows the destination's extension. Throws MediaError.
void transcodeVideo(const std::filesystem::path& source, const std::filesystem::path& destination,
                    const VideoTranscodeSettings& settings = {});

}  // namespace dz::media
