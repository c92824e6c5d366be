#pragma once
// Decoding one audio track of a movie or audio file to float PCM, streamed in buffers.
//
// Sample 0 of the output is time 0 of the track: the container's edit list and the
// encoder's priming are honoured (AAC priming is removed), a track that starts late is
// preceded by silence, and the output ends at the track's length. Output is at the
// track's own rate or resampled (the resampler is drained at the end), with all
// channels or averaged to mono, interleaved.
//
// cancelReading() may be called from any thread: it stops blocking file reads and
// makes the next read() return false with status cancelled.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/MediaTime/MediaTime.h"

namespace dz::media {

struct AudioReaderOptions {
    std::optional<int> sampleRate;  // none: the track's own rate
    bool mono = false;              // average all channels into one
    int audioTrack = 0;             // which audio track, counted among audio tracks
    std::int64_t maxFrames = -1;    // stop after this many output frames; -1: no limit
    std::int64_t framesPerBuffer = 4096;
};

// A block of interleaved samples; reused from read to read.
struct AudioBuffer {
    int channelCount = 0;
    std::int64_t frameCount = 0;
    std::vector<float> samples;  // frameCount x channelCount, interleaved

    const float* frame(std::int64_t i) const { return samples.data() + i * channelCount; }
};

class AudioReader {
public:
    enum class Status { reading, completed, failed, cancelled };

    // Throws MediaError: missing/empty/unreadable file, noSuchTrack without that audio track.
    AudioReader(const std::filesystem::path& path, const AudioReaderOptions& options = {});
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int sampleRate() const;          // of the output
    int channelCount() const;        // of the output
    int sourceSampleRate() const;
    int sourceChannelCount() const;
    MediaTime trackDuration() const; // invalid when the file does not say
    // The track's length in output frames (its duration at the output rate, rounded),
    // or -1 when unknown.
    std::int64_t expectedFrameCount() const;

    // Fills `buffer` with the next frames. False at the end of the track, after the
    // frame limit, or once cancelled (see status()). Throws MediaError when decoding
    // fails (status failed).
    bool read(AudioBuffer& buffer);

    // Continues from output frame `frame` (exact). Only without resampling.
    void seekToFrame(std::int64_t frame);

    void cancelReading();
    Status status() const;
    std::int64_t framesRead() const;  // output frames handed out so far

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Whole-track convenience: every output frame of the track (for small files and tests).
AudioBuffer readAllAudio(const std::filesystem::path& path, const AudioReaderOptions& options = {});

}  // namespace dz::media
