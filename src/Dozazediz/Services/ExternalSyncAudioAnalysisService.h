#pragma once
// Prepares one media asset for the external audio sync analysis: its first audio track
// decoded once to 48 kHz mono, kept in the project package as a 16-bit WAV file, folded
// into one loudness value per 2 ms, and turned into the envelope signal the analyzer
// compares. The entry (WAV, envelope as a binary property list, manifest) is reused as
// long as the asset, the files and this service's producer stamp are unchanged.
//
// Cache entry of asset A under the package root R:
//     R/Assets/Derived/Analysis/A/analysis-v1.wav      48 kHz mono 16-bit PCM
//     R/Assets/Derived/Analysis/A/envelopes-v1.plist   the signal, binary property list
//     R/Assets/Derived/Analysis/A/manifest-v1.json     written last: marks a whole entry
//
// Preparations read audio one at a time across the application: callers hold the reader
// gate (ExternalSyncAudioAnalysisCoordinator) around each one.

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "Dozazediz/Engines/AudioReaderCancellation.h"
#include "DozazedizDomain/AssetModels.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizTimeMap/EnvelopeSignal.h"
#include "DozazedizTimeMap/ExternalSyncEvidence.h"
#include "Platform/Json/Date.h"
#include "Platform/Json/Json.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Cancellation.h"
#include "Platform/Loop/FifoGate.h"

namespace dz::services {

class ExternalSyncAudioAnalysisError : public std::exception {
public:
    enum class Kind { missingAudioTrack, unreadableAudio, unsupportedPCMFormat, analysisAudioTooLong, invalidCache, cancelled };
    explicit ExternalSyncAudioAnalysisError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const ExternalSyncAudioAnalysisError&, const ExternalSyncAudioAnalysisError&) = default;

private:
    Kind kind_;
};

struct PreparedExternalSyncAnalysis {
    timemap::ExternalSyncAnalysisSignal signal;
    timemap::ExternalSyncDerivativeReference derivative;
    std::filesystem::path audioURL;
    std::filesystem::path envelopeURL;
    bool wasReused = false;
    friend bool operator==(const PreparedExternalSyncAnalysis&, const PreparedExternalSyncAnalysis&) = default;
};

// "manifest-v1.json". All four keys are required on reading; the derivative is taken as
// it is (its own validation is not run).
struct ExternalSyncAnalysisCacheManifest {
    std::uint16_t schemaVersion = 1;
    std::uint64_t sourceByteLength = 0;
    timemap::ExternalSyncDerivativeReference derivative;
    Date generatedAt;

    friend bool operator==(const ExternalSyncAnalysisCacheManifest&, const ExternalSyncAnalysisCacheManifest&) = default;
    static ExternalSyncAnalysisCacheManifest fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
};

// Writes a 48 kHz mono 16-bit WAV file while samples arrive: a header for 0 samples
// first, the real one at finish(). Used by one thread at a time. A writer dropped
// without finish() closes its file and leaves the placeholder header.
class PCMAnalysisWAVWriter {
public:
    // The most samples whose data size (36 + 2n) fits 32 bits: about 12 h 25 min.
    static constexpr std::uint64_t maximumSampleCount = 2147483629;

    // Creates (or empties) the file. Throws unreadableAudio when it cannot be created,
    // std::system_error when the header cannot be written.
    explicit PCMAnalysisWAVWriter(const std::filesystem::path& url);
    ~PCMAnalysisWAVWriter();
    PCMAnalysisWAVWriter(const PCMAnalysisWAVWriter&) = delete;
    PCMAnalysisWAVWriter& operator=(const PCMAnalysisWAVWriter&) = delete;

    // Appends the samples after everything written so far. NaN and infinities become
    // 0, samples are held to -1 ... 1 and scaled by 32767 (half away from zero). Throws
    // analysisAudioTooLong, writing nothing, past maximumSampleCount; a write failure
    // (std::system_error) leaves the count unchanged. Each whole MiB written is sent on
    // its way to storage at once, so that finish() waits for the last stretch only.
    void append(std::span<const float> samples);
    // Writes the final header, flushes to storage and closes; a second call does nothing.
    void finish();

    std::uint64_t sampleCount() const { return sampleCount_; }
    static std::array<std::uint8_t, 44> header(std::uint64_t sampleCount);

private:
    std::filesystem::path url_;
    int handle_ = -1;
    std::uint64_t sampleCount_ = 0;
    bool finished_ = false;
    std::uint64_t writebackFrom_ = 0;  // the bytes before it are on their way to storage
    std::vector<std::int16_t> scratch_;  // one buffer's samples, little-endian as written
};

// Folds 48 kHz samples into one value per block of 96 (2 ms): 0.3 x peak + 0.7 x RMS of
// the magnitudes, at most 1. Blocks run on across calls of add().
class AnalysisEnvelopeFold {
public:
    static constexpr int blockLength = 96;

    void add(std::span<const float> samples);
    // The values, with a partial last block folded over its own length.
    std::vector<float> finish();

private:
    void addOne(float x);
    void addFourBlocks(const float* samples);

    float peak_ = 0;
    double sumOfSquares_ = 0;
    int count_ = 0;
    std::vector<float> values_;
};

struct ExtractedAnalysisAudio {
    std::vector<float> amplitude;  // one value per 96 samples
    std::uint64_t sampleCount = 0;
};

using ExternalSyncReaderCancellation = engines::AudioReaderCancellation;

class ExternalSyncAudioAnalysisService {
public:
    struct CachePaths {
        std::filesystem::path directory;
        std::filesystem::path audio;
        std::filesystem::path envelope;
        std::filesystem::path manifest;
        friend bool operator==(const CachePaths&, const CachePaths&) = default;
    };

    // "external-sync-audio" "1.0.0", schema version 1, no build.
    static const domain::ProducerVersion& producer();

    // Touches no file.
    static CachePaths cachePaths(const domain::AssetID& assetID, const std::filesystem::path& projectPackageRoot);

    // The path of `file` below `root`, both with "." and ".." resolved (links are left
    // alone), by a plain prefix test. Throws invalidCache when it is not below the root.
    static std::string relativePath(const std::filesystem::path& file, const std::filesystem::path& root);

    // The asset's cached entry when every rule holds (invalidCache when one does not);
    // reading, decoding and signal validation failures pass through as they are.
    static PreparedExternalSyncAnalysis loadCached(const CachePaths& paths, const domain::AssetDescriptor& descriptor,
                                                   const std::filesystem::path& projectPackageRoot);

    // The asset's analysis: the cached entry when it is valid, otherwise extracted again
    // and written as a new entry. Blocks while decoding: run it off the main loop with the
    // reader gate held. It decodes on the calling thread and writes the entry's files on
    // one thread of its own, which is gone when it returns. Cancelling `cancellation`
    // stops the extraction at its next buffer with `cancelled`, and the temporary file is
    // removed. Throws the descriptor's
    // validation error, ExternalSyncAudioAnalysisError, the signal builder's error, or
    // file-system and media errors.
    static PreparedExternalSyncAnalysis prepare(const std::filesystem::path& mediaURL,
                                                const domain::AssetDescriptor& descriptor,
                                                const std::filesystem::path& projectPackageRoot,
                                                const loop::CancellationToken& cancellation);

    // Decodes the media's first audio track to 48 kHz mono into a WAV file at
    // `destination` and its envelope. A cancelled `task` fails with loop::CancellationError.
    static ExtractedAnalysisAudio extract(const std::filesystem::path& mediaURL,
                                          const std::filesystem::path& destination,
                                          ExternalSyncReaderCancellation& cancellation,
                                          const loop::CancellationToken& task);
};

// The application's one reader gate for the analysis audio: one preparation at a time,
// callers admitted first come, first served. A caller cancelled while it waits keeps its
// place and must look at its cancellation once admitted. Lives on the loop of its
// executor, where the analyses also run; must outlive its callers.
class ExternalSyncAudioAnalysisCoordinator {
public:
    explicit ExternalSyncAudioAnalysisCoordinator(loop::BackgroundExecutor& executor)
        : executor_(executor), gate_(executor.loop()) {}

    // The gate is held until the lease is dropped (that is the release).
    loop::FifoGate::AcquireAwaiter acquireReader() { return gate_.acquire(); }

    loop::BackgroundExecutor& executor() const { return executor_; }
    const loop::FifoGate& gate() const { return gate_; }

private:
    loop::BackgroundExecutor& executor_;
    loop::FifoGate gate_;
};

}  // namespace dz::services
