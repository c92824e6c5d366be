#pragma once
// Prepares a project's guide take for the phone: its first audio track decoded to 48 kHz
// 32-bit float interleaved PCM in "capture-guide.caf" (optionally after a count-in of
// silence) and, when the guide has a picture, a small MPEG-4 copy within 640 x 480 in
// "capture-guide-visual.mp4"; both digested and described for the capture descriptor.
// The digest of "capture-guide.caf" becomes the project's guide digest.
//
// Files are written under hidden temporary names in the output folder and moved into
// place only when complete. One preparation per output folder at a time.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>

#include "DozazedizCaptureProtocol/ProtocolSchemasGuide.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Loop/BackgroundExecutor.h"
#include "Platform/Loop/Task.h"

namespace dz::localhub {

struct CaptureGuidePreparationSettings {
    std::int64_t sampleRate = 48000;  // only 48000 is accepted
    std::int64_t countInFrames = 0;   // frames of silence before the guide; 0 or more

    // Both keys required; nothing is checked while reading.
    static CaptureGuidePreparationSettings fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const CaptureGuidePreparationSettings&, const CaptureGuidePreparationSettings&) = default;
};

class GuidePreparationError : public std::exception {
public:
    enum class Kind { noAudioTrack, unsupportedCountIn, invalidSettings, readerFailed, writerFailed, outputMissing };
    explicit GuidePreparationError(Kind kind) noexcept : kind_(kind) {}
    Kind kind() const noexcept { return kind_; }
    const char* what() const noexcept override;
    friend bool operator==(const GuidePreparationError& a, const GuidePreparationError& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

struct PreparedCaptureGuide {
    capture::CaptureGuideManifest manifest;
    capture::CaptureGuideReference reference;
    capture::Bytes sourceSHA256;
    std::filesystem::path guideURL;
    std::optional<capture::CaptureGuideVisualReference> visualReference;
    std::optional<std::filesystem::path> visualURL;
};

inline constexpr std::string_view kPreparedGuideName = "capture-guide.caf";
inline constexpr std::string_view kPreparedVisualGuideName = "capture-guide-visual.mp4";

struct GuidePreparationEngine {
    // Runs the preparation on the executor. Throws GuidePreparationError, the media
    // stand-in's and the file system's errors, the digest's errors and the manifest's
    // validation error. A visual guide that cannot be made is logged and left out.
    static loop::Task<PreparedCaptureGuide> prepare(loop::BackgroundExecutor& executor,
                                                    std::filesystem::path sourceURL, domain::ProjectID projectID,
                                                    domain::AssetID assetID, std::filesystem::path outputDirectory,
                                                    CaptureGuidePreparationSettings settings);

    // The same, blocking the calling thread.
    static PreparedCaptureGuide prepareNow(const std::filesystem::path& sourceURL, const domain::ProjectID& projectID,
                                           const domain::AssetID& assetID,
                                           const std::filesystem::path& outputDirectory,
                                           const CaptureGuidePreparationSettings& settings);
};

}  // namespace dz::localhub
