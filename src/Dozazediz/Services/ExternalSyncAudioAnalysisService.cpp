#include "Dozazediz/Services/ExternalSyncAudioAnalysisService.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "Platform/Files/Files.h"
#include "Platform/Media/AudioReader.h"
#include "Platform/Media/MediaError.h"
#include "Platform/PropertyList/PropertyList.h"

namespace dz::services {

namespace fs = std::filesystem;

namespace {

using Kind = ExternalSyncAudioAnalysisError::Kind;

constexpr int kAnalysisSampleRate = 48000;
constexpr std::uint32_t kFineFrameMicros = 2000;

float foldedBlock(float peak, double sumOfSquares, int count) {
    const auto rms = static_cast<float>(std::sqrt(sumOfSquares / count));
    return std::min(0.3f * peak + 0.7f * rms, 1.0f);
}

// Writes the WAV file and folds the envelope on a thread of its own, so that the decoder
// never waits for them (nor for the file system): extracting a take then takes about as
// long as decoding it. Decoded buffers go round a small ring and are written and folded
// in the order they were handed over, exactly as if each were done before the next was
// decoded; the first failure of a buffer is kept and stops the rest.
//
// Threads: the extracting thread fills the buffer from vacant() and hands it over; the
// worker writes and folds, and at the end completes the WAV file. `lock_` guards the
// ring's counts and the flags and failures below it. The writer belongs to the worker
// until awaitFile() has returned, the fold and the count until drain() has.
class AnalysisAudioSink {
public:
    explicit AnalysisAudioSink(const fs::path& destination) : writer_(destination) {
        worker_ = std::thread([this] { run(); });
    }

    ~AnalysisAudioSink() {
        {
            std::lock_guard lock(lock_);
            stopping_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }

    AnalysisAudioSink(const AnalysisAudioSink&) = delete;
    AnalysisAudioSink& operator=(const AnalysisAudioSink&) = delete;

    // The buffer to decode into next; waits while every buffer of the ring is queued.
    // Throws the failure of an earlier buffer.
    media::AudioBuffer& vacant() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return queued_ < ring_.size() || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        return ring_[(head_ + queued_) % ring_.size()];
    }

    // Queues the buffer that vacant() gave.
    void handOver() {
        {
            std::lock_guard lock(lock_);
            ++queued_;
        }
        changed_.notify_all();
    }

    // Waits until every buffer handed over is written and folded, and throws the first
    // failure among them: a caller about to fail for a later reason fails for that one.
    void drain() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return queued_ == 0; });
        if (failure_) std::rethrow_exception(failure_);
    }

    // Drains and returns the envelope and the sample count.
    ExtractedAnalysisAudio takeEnvelope() {
        drain();
        return {fold_.finish(), sampleCount_};
    }

    // Has the worker complete the WAV file (its header, and the sync to storage that is
    // the long part) while the caller goes on, then run `afterFile` (which must not throw)
    // when that succeeded.
    void completeFileInBackground(std::function<void()> afterFile = {}) {
        {
            std::lock_guard lock(lock_);
            afterFile_ = std::move(afterFile);
            fileRequested_ = true;
        }
        changed_.notify_all();
    }

    // Waits for the WAV file to be complete and `afterFile` to have run, and throws the
    // WAV file's failure.
    void awaitFile() {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return fileDone_; });
        if (fileFailure_) std::rethrow_exception(fileFailure_);
    }

private:
    void run() {
        std::unique_lock lock(lock_);
        for (;;) {
            changed_.wait(lock, [&] { return queued_ > 0 || (fileRequested_ && !fileDone_) || stopping_; });
            if (stopping_) return;
            if (queued_ == 0) {
                lock.unlock();
                std::exception_ptr failure;
                try {
                    writer_.finish();
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!failure && afterFile_) afterFile_();
                lock.lock();
                fileFailure_ = failure;
                fileDone_ = true;
                changed_.notify_all();
                continue;
            }
            const media::AudioBuffer& buffer = ring_[head_];
            const bool skip = failure_ != nullptr;
            lock.unlock();
            std::exception_ptr failure;
            if (!skip) {
                try {
                    const std::span<const float> samples(buffer.samples.data(),
                                                         static_cast<std::size_t>(buffer.frameCount));
                    writer_.append(samples);
                    fold_.add(samples);
                    sampleCount_ += samples.size();
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            lock.lock();
            if (failure) failure_ = failure;
            head_ = (head_ + 1) % ring_.size();
            --queued_;
            changed_.notify_all();
        }
    }

    std::array<media::AudioBuffer, 4> ring_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t head_ = 0;    // the oldest queued buffer
    std::size_t queued_ = 0;  // buffers handed over and not yet written and folded
    bool stopping_ = false;
    std::exception_ptr failure_;  // of the first buffer that failed
    bool fileRequested_ = false;
    std::function<void()> afterFile_;
    bool fileDone_ = false;
    std::exception_ptr fileFailure_;
    PCMAnalysisWAVWriter writer_;
    AnalysisEnvelopeFold fold_;
    std::uint64_t sampleCount_ = 0;
    std::thread worker_;
};

// The extraction up to the end of the decoding: every buffer of the media's first audio
// track handed to a new sink writing `destination`, with the failures extract() names.
std::unique_ptr<AnalysisAudioSink> decodeAnalysisAudio(const fs::path& mediaURL, const fs::path& destination,
                                                       ExternalSyncReaderCancellation& cancellation,
                                                       const loop::CancellationToken& task) {
    media::AudioReaderOptions options;
    options.sampleRate = kAnalysisSampleRate;
    options.mono = true;
    // Long buffers: every hand-over and every write to the file costs a system call.
    options.framesPerBuffer = 65536;
    std::optional<media::AudioReader> reader;
    try {
        reader.emplace(mediaURL, options);
    } catch (const media::MediaError& e) {
        if (e.kind() == media::MediaError::Kind::noSuchTrack) throw ExternalSyncAudioAnalysisError(Kind::missingAudioTrack);
        throw;
    }
    task.throwIfCancelled();
    engines::InstalledReader installed(cancellation, *reader);
    if (reader->sampleRate() != kAnalysisSampleRate || reader->channelCount() != 1)
        throw ExternalSyncAudioAnalysisError(Kind::unsupportedPCMFormat);

    auto sink = std::make_unique<AnalysisAudioSink>(destination);
    try {
        // Checked before every buffer: a cancellation lands at the next buffer at the latest.
        while (!task.isCancelled()) {
            media::AudioBuffer& buffer = sink->vacant();
            if (!reader->read(buffer)) break;
            if (buffer.frameCount <= 0) throw ExternalSyncAudioAnalysisError(Kind::unreadableAudio);
            sink->handOver();
        }
    } catch (...) {
        sink->drain();
        throw;
    }
    if (task.isCancelled()) {
        sink->drain();
        reader->cancelReading();
        throw loop::CancellationError();
    }
    if (reader->status() != media::AudioReader::Status::completed) {
        sink->drain();
        throw ExternalSyncAudioAnalysisError(Kind::unreadableAudio);
    }
    return sink;
}

void checkExtracted(const ExtractedAnalysisAudio& extracted) {
    if (extracted.sampleCount == 0 || extracted.amplitude.empty())
        throw ExternalSyncAudioAnalysisError(Kind::unreadableAudio);
}

// |x| held to 0 ... 1, with NaN and infinities as 0.
float foldedMagnitude(float x) {
    const float v = std::fabs(x);
    return v <= std::numeric_limits<float>::max() ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

}  // namespace

void AnalysisEnvelopeFold::addOne(float x) {
    const float v = foldedMagnitude(x);
    peak_ = std::max(peak_, v);
    sumOfSquares_ += static_cast<double>(v * v);
    if (++count_ == blockLength) {
        values_.push_back(foldedBlock(peak_, sumOfSquares_, blockLength));
        peak_ = 0;
        sumOfSquares_ = 0;
        count_ = 0;
    }
}

// Four whole blocks side by side, one per vector lane (the compiler's generic vectors, so
// on any target). Each lane adds its own block's squares in the block's order, so every
// value is the one the sample-by-sample fold gives; only the four sums run at once.
void AnalysisEnvelopeFold::addFourBlocks(const float* samples) {
    using Floats = float __attribute__((vector_size(16)));
    using Ints = std::int32_t __attribute__((vector_size(16)));
    using Doubles = double __attribute__((vector_size(16)));
    Floats peak{};
    Doubles firstTwo{}, lastTwo{};
    for (int k = 0; k < blockLength; ++k) {
        const Floats x{samples[k], samples[blockLength + k], samples[2 * blockLength + k], samples[3 * blockLength + k]};
        const Ints magnitude = std::bit_cast<Ints>(x) & 0x7fffffff;
        Floats v = std::bit_cast<Floats>(magnitude & (magnitude < 0x7f800000));  // NaN and infinities: 0
        v = v < 1.0f ? v : 1.0f;
        peak = peak < v ? v : peak;
        const Floats square = v * v;
        firstTwo += __builtin_convertvector(__builtin_shufflevector(square, square, 0, 1), Doubles);
        lastTwo += __builtin_convertvector(__builtin_shufflevector(square, square, 2, 3), Doubles);
    }
    values_.push_back(foldedBlock(peak[0], firstTwo[0], blockLength));
    values_.push_back(foldedBlock(peak[1], firstTwo[1], blockLength));
    values_.push_back(foldedBlock(peak[2], lastTwo[0], blockLength));
    values_.push_back(foldedBlock(peak[3], lastTwo[1], blockLength));
}

void AnalysisEnvelopeFold::add(std::span<const float> samples) {
    std::size_t i = 0;
    // A block begun in an earlier buffer is finished first, and the rest of this one is
    // left for the next.
    while (i < samples.size() && count_ != 0) addOne(samples[i++]);
    for (; i + 4 * blockLength <= samples.size(); i += 4 * blockLength) addFourBlocks(samples.data() + i);
    while (i < samples.size()) addOne(samples[i++]);
}

std::vector<float> AnalysisEnvelopeFold::finish() {
    if (count_ > 0) values_.push_back(foldedBlock(peak_, sumOfSquares_, count_));
    peak_ = 0;
    sumOfSquares_ = 0;
    count_ = 0;
    return std::move(values_);
}

ExtractedAnalysisAudio ExternalSyncAudioAnalysisService::extract(const fs::path& mediaURL, const fs::path& destination,
                                                                 ExternalSyncReaderCancellation& cancellation,
                                                                 const loop::CancellationToken& task) {
    const std::unique_ptr<AnalysisAudioSink> sink = decodeAnalysisAudio(mediaURL, destination, cancellation, task);
    ExtractedAnalysisAudio extracted = sink->takeEnvelope();
    sink->completeFileInBackground();
    sink->awaitFile();
    checkExtracted(extracted);
    return extracted;
}

PreparedExternalSyncAnalysis ExternalSyncAudioAnalysisService::prepare(const fs::path& mediaURL,
                                                                       const domain::AssetDescriptor& descriptor,
                                                                       const fs::path& projectPackageRoot,
                                                                       const loop::CancellationToken& cancellation) {
    descriptor.validate();
    const CachePaths paths = cachePaths(descriptor.id, projectPackageRoot);
    try {
        return loadCached(paths, descriptor, projectPackageRoot);
    } catch (const std::exception&) {
        // Any entry that cannot be used is simply made again.
    }
    fs::create_directories(paths.directory);
    // The WAV file is written beside its place under a hidden name of its own, so that a
    // reader never meets a half-written file at the cache's name.
    const fs::path temporary = files::temporaryPathBeside(paths.audio, ".tmp.wav");
    ExternalSyncReaderCancellation readerCancellation;
    try {
        // Written on the sink's thread; declared first, so that they outlive it.
        std::optional<files::StagedFile> manifestFile;
        std::exception_ptr manifestFailure;
        const std::unique_ptr<AnalysisAudioSink> sink =
            decodeAnalysisAudio(mediaURL, temporary, readerCancellation, cancellation);
        const ExtractedAnalysisAudio extracted = sink->takeEnvelope();

        timemap::ExternalSyncDerivativeReference derivative;
        derivative.schemaVersion = 1;
        derivative.assetID = descriptor.id;
        derivative.sourceSHA256 = descriptor.sha256;
        derivative.audioRelativePath = relativePath(paths.audio, projectPackageRoot);
        derivative.envelopeRelativePath = relativePath(paths.envelope, projectPackageRoot);
        derivative.sampleRate = kAnalysisSampleRate;
        derivative.channelCount = 1;
        derivative.sampleCount = extracted.sampleCount;
        derivative.producer = producer();
        const ExternalSyncAnalysisCacheManifest manifest{1, descriptor.byteLength, derivative, Date::now()};
        const std::string manifestText = json::write(json::encode(manifest), json::Style::prettySorted);

        // Three files are written and synced at once: the WAV file and the manifest on the
        // sink's thread, the envelope (once the signal is built) on this one. Each waits
        // beside its place; they go in place in their order, envelope, WAV file, manifest,
        // and the failures count in that order too.
        sink->completeFileInBackground([&manifestFile, &manifestFailure, path = paths.manifest, manifestText] {
            try {
                manifestFile.emplace(path, manifestText);
            } catch (...) {
                manifestFailure = std::current_exception();
            }
        });
        std::optional<timemap::ExternalSyncAnalysisSignal> signal;
        std::optional<files::StagedFile> envelopeFile;
        std::exception_ptr envelopeFailure;
        try {
            checkExtracted(extracted);
            cancellation.throwIfCancelled();
            signal = timemap::ExternalSyncSignalBuilder::make(extracted.amplitude, kFineFrameMicros);
            envelopeFile.emplace(paths.envelope);
            propertylist::encodeBinary(timemap::toPropertyListValue(signal->keyed()),
                                       [&](std::span<const std::uint8_t> piece) { envelopeFile->write(piece); });
            envelopeFile->flush();
        } catch (...) {
            envelopeFailure = std::current_exception();
        }
        sink->awaitFile();
        if (envelopeFailure) std::rethrow_exception(envelopeFailure);
        envelopeFile->commit();
        // Replaces an old file in one step: a reader sees the old WAV or the new one.
        files::moveItem(temporary, paths.audio, files::IfExists::replace);
        if (manifestFailure) std::rethrow_exception(manifestFailure);
        manifestFile->commit();
        files::syncFolder(paths.directory);
        return {std::move(*signal), std::move(derivative), paths.audio, paths.envelope, false};
    } catch (...) {
        readerCancellation.cancel();
        std::error_code ignored;
        fs::remove(temporary, ignored);
        try {
            throw;
        } catch (const loop::CancellationError&) {
            throw ExternalSyncAudioAnalysisError(Kind::cancelled);
        }
    }
}

}  // namespace dz::services
