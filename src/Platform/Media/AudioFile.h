#pragma once
// Audio files: CAF and WAV through libsndfile (float32 or 16-bit PCM), and a reader
// that treats the first audio track of a movie like an audio file (its frame count at
// the track's rate, reads of N frames from frame F), so that mixers read takes and
// rendered mixes alike.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace dz::media {

enum class AudioFileType { caf, wav };
enum class SampleFormat { float32, int16 };

struct AudioFileFormat {
    AudioFileType type = AudioFileType::caf;
    SampleFormat sampleFormat = SampleFormat::float32;
    int sampleRate = 48000;
    int channelCount = 2;
    friend bool operator==(const AudioFileFormat&, const AudioFileFormat&) = default;
};

// CAF files are written little-endian. Throws MediaError when the file cannot be created.
class AudioFileWriter {
public:
    AudioFileWriter(const std::filesystem::path& path, const AudioFileFormat& format);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Interleaved samples; 16-bit files clip to -1...1.
    void write(const float* interleaved, std::int64_t frameCount);
    // Completes the header; also done by the destructor (whose failures are dropped).
    void close();

    const AudioFileFormat& format() const { return format_; }
    std::int64_t framesWritten() const { return frames_; }

private:
    std::filesystem::path path_;
    AudioFileFormat format_;
    void* file_ = nullptr;
    std::int64_t frames_ = 0;
};

class AudioFileReader {
public:
    // CAF and WAV (by their content) through libsndfile; any other file by its first
    // audio track, decoded at the track's own rate with all its channels. Throws
    // MediaError: missing, empty, unreadable, or a movie without an audio track.
    static std::unique_ptr<AudioFileReader> open(const std::filesystem::path& path);

    virtual ~AudioFileReader() = default;
    virtual int sampleRate() const = 0;
    virtual int channelCount() const = 0;
    virtual std::int64_t frameCount() const = 0;
    // The file's own format, where it has one (movies report none).
    virtual std::optional<AudioFileFormat> fileFormat() const = 0;

    // Reads up to `frameCount` interleaved frames starting at frame `start`; returns the
    // frames read, fewer only at the end of the file. Reading on from where the last
    // read ended, or from a little before it, is cheap.
    virtual std::int64_t read(std::int64_t start, std::int64_t frameCount, float* interleaved) = 0;
};

}  // namespace dz::media
