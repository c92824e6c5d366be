#include "Dozazediz/Services/ExternalSyncAudioAnalysisService.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "Platform/Crypto/Uuid.h"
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
// worker writes and folds. `lock_` guards the ring's counts, `stopping_` and `failure_`.
// The writer, the fold and the count belong to the worker until drain() has returned.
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

    // Drains, then completes the WAV file and the envelope.
    ExtractedAnalysisAudio finish() {
        drain();
        writer_.finish();
        return {fold_.finish(), sampleCount_};
    }

private:
    void run() {
        std::unique_lock lock(lock_);
        for (;;) {
            changed_.wait(lock, [&] { return queued_ > 0 || stopping_; });
            if (stopping_) return;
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
    std::exception_ptr failure_;
    PCMAnalysisWAVWriter writer_;
    AnalysisEnvelopeFold fold_;
    std::uint64_t sampleCount_ = 0;
    std::thread worker_;
};

}  // namespace

void AnalysisEnvelopeFold::add(std::span<const float> samples) {
    // The running block lives in locals while a buffer is folded, so it stays in registers.
    float peak = peak_;
    double sumOfSquares = sumOfSquares_;
    int count = count_;
    for (float x : samples) {
        float v = std::fabs(x);
        v = v <= std::numeric_limits<float>::max() ? v : 0.0f;  // NaN and infinities count as 0
        v = v < 1.0f ? v : 1.0f;
        peak = std::max(peak, v);
        sumOfSquares += static_cast<double>(v * v);
        if (++count == blockLength) {
            values_.push_back(foldedBlock(peak, sumOfSquares, blockLength));
            peak = 0;
            sumOfSquares = 0;
            count = 0;
        }
    }
    peak_ = peak;
    sumOfSquares_ = sumOfSquares;
    count_ = count;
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

    AnalysisAudioSink sink(destination);
    try {
        // Checked before every buffer: a cancellation lands at the next buffer at the latest.
        while (!task.isCancelled()) {
            media::AudioBuffer& buffer = sink.vacant();
            if (!reader->read(buffer)) break;
            if (buffer.frameCount <= 0) throw ExternalSyncAudioAnalysisError(Kind::unreadableAudio);
            sink.handOver();
        }
    } catch (...) {
        sink.drain();
        throw;
    }
    if (task.isCancelled()) {
        sink.drain();
        reader->cancelReading();
        throw loop::CancellationError();
    }
    if (reader->status() != media::AudioReader::Status::completed) {
        sink.drain();
        throw ExternalSyncAudioAnalysisError(Kind::unreadableAudio);
    }
    ExtractedAnalysisAudio extracted = sink.finish();
    if (extracted.sampleCount == 0 || extracted.amplitude.empty())
        throw ExternalSyncAudioAnalysisError(Kind::unreadableAudio);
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
    const fs::path temporary = paths.directory / ("analysis-v1-" + crypto::Uuid::random().string() + ".tmp.wav");
    ExternalSyncReaderCancellation readerCancellation;
    try {
        const ExtractedAnalysisAudio extracted = extract(mediaURL, temporary, readerCancellation, cancellation);
        cancellation.throwIfCancelled();
        timemap::ExternalSyncAnalysisSignal signal =
            timemap::ExternalSyncSignalBuilder::make(extracted.amplitude, kFineFrameMicros);
        files::writeFileAtomically(paths.envelope,
                                   propertylist::encodeBinary(timemap::toPropertyListValue(signal.keyed())));
        // rename() replaces an old file in one step: a reader sees the old WAV or the new one.
        fs::rename(temporary, paths.audio);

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
        files::writeFileAtomically(paths.manifest, json::write(json::encode(manifest), json::Style::prettySorted));
        return {std::move(signal), std::move(derivative), paths.audio, paths.envelope, false};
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
