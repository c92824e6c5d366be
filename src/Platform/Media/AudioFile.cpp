/*
 * Opens audio files for frame-addressed reading and writes them through libsndfile.
 * AudioFileReader::open checks the path, then hands WAV, RF64 and CAF files that libsndfile opens
 * to SndfileReader and everything else to MovieAudioReader, which decodes through AudioReader.
 * Both readers fill `out` with interleaved floats for frames from `start` and return how many
 * frames they delivered, 0 for a request outside the file. AudioFileWriter reports a failed finish
 * only from close(); its destructor closes without checking.
 */
#include "Platform/Media/AudioFile.h"

#include <sndfile.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "Platform/Media/AudioReader.h"
#include "Platform/Media/MediaError.h"

namespace dz::media {
namespace {

std::string quoted(const std::filesystem::path& path) { return "\u201C" + path.filename().string() + "\u201D"; }

int sndfileFormat(const AudioFileFormat& f) {
    // Any type but caf is written as WAV and any sample format but float32 as 16-bit PCM.
    int format = f.type == AudioFileType::caf ? (SF_FORMAT_CAF | SF_ENDIAN_LITTLE) : SF_FORMAT_WAV;
    format |= f.sampleFormat == SampleFormat::float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
    return format;
}

class SndfileReader final : public AudioFileReader {
public:
    SndfileReader(SNDFILE* file, const SF_INFO& info) : file_(file), info_(info) {}
    ~SndfileReader() override { sf_close(file_); }

    int sampleRate() const override { return info_.samplerate; }
    int channelCount() const override { return info_.channels; }
    std::int64_t frameCount() const override { return info_.frames; }
    std::optional<AudioFileFormat> fileFormat() const override {
        AudioFileFormat f;
        // Any major type other than CAF reads as wav and any subtype other than 16-bit PCM as
        // float32, so a 24-bit WAV is reported as float32.
        f.type = (info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_CAF ? AudioFileType::caf : AudioFileType::wav;
        f.sampleFormat = (info_.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? SampleFormat::int16
                                                                                : SampleFormat::float32;
        f.sampleRate = info_.samplerate;
        f.channelCount = info_.channels;
        return f;
    }

    std::int64_t read(std::int64_t start, std::int64_t count, float* out) override {
        if (start < 0 || count <= 0 || start >= info_.frames) return 0;
        // Seeks only when the request does not continue where the last read stopped, so sequential
        // reads never seek.
        if (start != position_) {
            if (sf_seek(file_, start, SEEK_SET) < 0) {
                throw MediaError(MediaError::Kind::decodeFailed,
                                 fmt::format("Could not read audio: {}.", sf_strerror(file_)));
            }
            position_ = start;
        }
        // `out` must hold count times channels floats; near the end fewer frames come back, and
        // the position advances by those only.
        const sf_count_t n = sf_readf_float(file_, out, count);
        if (n < 0) {
            throw MediaError(MediaError::Kind::decodeFailed,
                             fmt::format("Could not read audio: {}.", sf_strerror(file_)));
        }
        position_ += n;
        return n;
    }

private:
    SNDFILE* file_;
    SF_INFO info_;
    std::int64_t position_ = 0;
};

// A movie's audio track read by frame position. Decoding runs forward; a window of
// recently decoded frames serves reads that step back a little (a resampling mixer
// re-reads a few frames at every block boundary).
class MovieAudioReader final : public AudioFileReader {
public:
    explicit MovieAudioReader(const std::filesystem::path& path) : reader_(path, optionsForFile()) {
        channels_ = reader_.channelCount();
        frames_ = reader_.expectedFrameCount();
        // A negative expected count means the decoder cannot tell, so the whole file is decoded
        // once at construction by a second reader.
        if (frames_ < 0) frames_ = countFrames(path);
    }

    int sampleRate() const override { return reader_.sampleRate(); }
    int channelCount() const override { return channels_; }
    std::int64_t frameCount() const override { return frames_; }
    std::optional<AudioFileFormat> fileFormat() const override { return std::nullopt; }

    std::int64_t read(std::int64_t start, std::int64_t count, float* out) override {
        if (start < 0 || count <= 0 || start >= frames_) return 0;
        count = std::min(count, frames_ - start);
        // A read before the window, or more than kHistory frames past its end, seeks and drops the
        // window; a smaller gap is decoded through. With the window at 10000...20000, a read at
        // 25000 decodes forward and one at 30000 seeks.
        if (start < windowStart_ || start > windowEnd() + kHistory) {
            reader_.seekToFrame(start);
            windowStart_ = start;
            window_.clear();
            atEnd_ = false;
        }
        // Decoded blocks are appended until the window covers the request or the decoder runs dry.
        while (windowEnd() < start + count && !atEnd_) {
            if (!reader_.read(block_)) {
                atEnd_ = true;
                break;
            }
            window_.insert(window_.end(), block_.samples.begin(), block_.samples.end());
        }
        // When the decoder ended early this is less than count and only that many frames are
        // copied.
        const std::int64_t available = std::max<std::int64_t>(0, std::min(start + count, windowEnd()) - start);
        std::memcpy(out, window_.data() + (start - windowStart_) * channels_,
                    static_cast<std::size_t>(available * channels_) * sizeof(float));
        // Keep a little history before this read for the next one.
        const std::int64_t keepFrom = std::max(windowStart_, start - kHistory);
        // History is dropped only once more than kHistory frames would go, so erasing happens in
        // chunks: with the window from 0, a read at 20000 erases 11808 frames, a read at 15000
        // erases none.
        if (keepFrom > windowStart_ + kHistory) {
            window_.erase(window_.begin(), window_.begin() + (keepFrom - windowStart_) * channels_);
            windowStart_ = keepFrom;
        }
        return available;
    }

private:
    static constexpr std::int64_t kHistory = 8192;

    static AudioReaderOptions optionsForFile() {
        AudioReaderOptions o;
        o.framesPerBuffer = 8192;
        return o;
    }
    static std::int64_t countFrames(const std::filesystem::path& path) {
        AudioReader counter(path, optionsForFile());
        AudioBuffer b;
        std::int64_t n = 0;
        while (counter.read(b)) n += b.frameCount;
        return n;
    }
    std::int64_t windowEnd() const {
        // The max keeps a zero channel count from dividing by zero.
        return windowStart_ + static_cast<std::int64_t>(window_.size()) / std::max(channels_, 1);
    }

    AudioReader reader_;
    int channels_ = 0;
    std::int64_t frames_ = 0;
    std::vector<float> window_;
    std::int64_t windowStart_ = 0;
    bool atEnd_ = false;
    AudioBuffer block_;
};

bool looksLikeSndfileContainer(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char magic[12] = {};
    in.read(magic, sizeof magic);
    // Fewer than four bytes, or a RIFF or RF64 header shorter than twelve, is not treated as a
    // libsndfile container.
    if (in.gcount() < 4) return false;
    if (std::memcmp(magic, "caff", 4) == 0) return true;
    return in.gcount() >= 12 && (std::memcmp(magic, "RIFF", 4) == 0 || std::memcmp(magic, "RF64", 4) == 0) &&
           std::memcmp(magic + 8, "WAVE", 4) == 0;
}

}  // namespace

AudioFileWriter::AudioFileWriter(const std::filesystem::path& path, const AudioFileFormat& format)
    : path_(path), format_(format) {
    // Rejects a non-positive rate and channel counts outside 1...64 before sf_open is called.
    if (format.sampleRate <= 0 || format.channelCount <= 0 || format.channelCount > 64) {
        throw MediaError(MediaError::Kind::invalidArgument,
                         fmt::format("Could not create {}: unsupported audio format.", quoted(path)));
    }
    SF_INFO info{};
    info.samplerate = format.sampleRate;
    info.channels = format.channelCount;
    info.format = sndfileFormat(format);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // sf_strerror(nullptr) reports libsndfile's error from the failed open.
        throw MediaError(MediaError::Kind::writeFailed,
                         fmt::format("Could not create {}: {}.", quoted(path), sf_strerror(nullptr)));
    }
    // For 16-bit output, clipping makes float samples beyond ±1 saturate instead of wrapping.
    if (format.sampleFormat == SampleFormat::int16) sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    file_ = file;
}

AudioFileWriter::~AudioFileWriter() {
    if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
}

void AudioFileWriter::write(const float* interleaved, std::int64_t frameCount) {
    if (file_ == nullptr) {
        throw MediaError(MediaError::Kind::writeFailed, fmt::format("Could not write {}: closed.", quoted(path_)));
    }
    // Checked after the closed test, so an empty write to a closed writer still throws.
    if (frameCount <= 0) return;
    auto* file = static_cast<SNDFILE*>(file_);
    const sf_count_t n = sf_writef_float(file, interleaved, frameCount);
    // A short write throws and is not added to frames_.
    if (n != frameCount) {
        throw MediaError(MediaError::Kind::writeFailed,
                         fmt::format("Could not write {}: {}.", quoted(path_), sf_strerror(file)));
    }
    frames_ += frameCount;
}

void AudioFileWriter::close() {
    if (file_ == nullptr) return;
    auto* file = static_cast<SNDFILE*>(file_);
    // Cleared before closing, so the destructor never closes the handle again and later writes
    // throw, even when sf_close fails.
    file_ = nullptr;
    sf_write_sync(file);
    if (sf_close(file) != 0) {
        throw MediaError(MediaError::Kind::writeFailed, fmt::format("Could not complete {}.", quoted(path_)));
    }
}

std::unique_ptr<AudioFileReader> AudioFileReader::open(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // status is asked with an error code, so a path whose status cannot be read is reported as
    // missing rather than throwing a filesystem error.
    if (ec || !std::filesystem::exists(status)) {
        throw MediaError(MediaError::Kind::fileMissing, fmt::format("The media file {} does not exist.", quoted(path)));
    }
    if (!std::filesystem::is_regular_file(status)) {
        // Never open a device or a pipe: reading it could block or never end.
        throw MediaError(MediaError::Kind::unsupportedFile, fmt::format("{} is not a media file.", quoted(path)));
    }
    if (looksLikeSndfileContainer(path)) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file != nullptr) return std::make_unique<SndfileReader>(file, info);
        // Compressed audio in these containers (AAC or ALAC in CAF) goes to the decoder.
    }
    return std::make_unique<MovieAudioReader>(path);
}

}  // namespace dz::media
