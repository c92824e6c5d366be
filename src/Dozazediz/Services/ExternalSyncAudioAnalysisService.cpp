#include "Dozazediz/Services/ExternalSyncAudioAnalysisService.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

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
    options.framesPerBuffer = 8192;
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

    PCMAnalysisWAVWriter writer(destination);
    AnalysisEnvelopeFold fold;
    std::uint64_t sampleCount = 0;
    media::AudioBuffer buffer;
    // Checked before every buffer: a cancellation lands at the next buffer at the latest.
    while (!task.isCancelled() && reader->read(buffer)) {
        if (buffer.frameCount <= 0) throw ExternalSyncAudioAnalysisError(Kind::unreadableAudio);
        const std::span<const float> samples(buffer.samples.data(), static_cast<std::size_t>(buffer.frameCount));
        writer.append(samples);
        fold.add(samples);
        sampleCount += samples.size();
    }
    if (task.isCancelled()) {
        reader->cancelReading();
        throw loop::CancellationError();
    }
    if (reader->status() != media::AudioReader::Status::completed)
        throw ExternalSyncAudioAnalysisError(Kind::unreadableAudio);
    writer.finish();
    ExtractedAnalysisAudio extracted{fold.finish(), sampleCount};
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
