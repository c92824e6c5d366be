#pragma once
// Internal: the last stage of rendering a composition. Canvases are encoded on a thread
// of its own while the caller draws the next ones, and the sound is written alongside
// as the pictures advance, so the two tracks stay interleaved. A few canvases circulate
// between the caller and the encoder: memory stays bounded whatever the length.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Media/AudioFile.h"
#include "Platform/MediaTime/MediaTime.h"
#include "Platform/Media/MovieWriter.h"
#include "Platform/Media/VideoFrame.h"

namespace dz::media::detail {

class EncoderStage {
public:
    // Opens the writer (`settings` must have video); `audio`, when given, is written whole
    // from time 0. `depth` canvases of the video's size circulate. Throws MediaError.
    EncoderStage(const std::filesystem::path& destination, const MovieWriterSettings& settings,
                 std::unique_ptr<AudioFileReader> audio, const MediaTime& frameDuration, int depth);
    // Without finish(), stops the encoder and leaves nothing behind.
    ~EncoderStage();
    EncoderStage(const EncoderStage&) = delete;
    EncoderStage& operator=(const EncoderStage&) = delete;

    // Waits for a free canvas (yuv420p, the video's size) to draw frame after frame into;
    // rethrows an encoding failure.
    int acquire();
    VideoFrame& canvas(int slot) { return canvases_[static_cast<std::size_t>(slot)]; }
    // Hands the drawn canvas over as frame `frameIndex` (shown at frameIndex x frameDuration).
    void submit(int slot, std::int64_t frameIndex);
    // Waits for every submitted frame, writes the rest of the sound and completes the file.
    void finish();

private:
    static constexpr std::int64_t kAudioChunk = 4096;

    void stop();
    void writeAudioUntil(std::int64_t endFrame);
    void run();

    // Touched by the encoding thread only while it runs, then by finish().
    MovieWriter writer_;
    std::unique_ptr<AudioFileReader> audio_;
    MediaTime frameDuration_;
    std::vector<float> audioBuffer_;
    std::int64_t audioPosition_ = 0;
    std::vector<VideoFrame> canvases_;
    // Guarded by mutex_.
    std::deque<int> free_;
    std::deque<std::pair<int, std::int64_t>> ready_;
    bool closing_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread worker_;
};

}  // namespace dz::media::detail
