#pragma once
// The prepared guide as the phone learns about it, and the project's capture
// descriptor that carries the guide's reference and the upload limits.

#include <cstdint>
#include <optional>
#include <string>

#include "DozazedizCaptureProtocol/ProtocolSchemasSupport.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/MetronomeSettings.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "Platform/Text/Text.h"

namespace dz::capture {

struct CaptureGuideManifest {
    std::uint16_t schemaVersion = 1;
    dz::domain::ProjectID projectID;
    dz::domain::AssetID assetID;
    Bytes sha256;
    std::optional<Bytes> sourceSHA256;
    std::int64_t sampleRate = 0;
    std::int64_t channelCount = 0;
    std::int64_t totalFrames = 0;
    std::int64_t performanceStartFrame = 0;
    dz::domain::ProducerVersion producer;

    void validate() const;
    // Reading validates.
    static CaptureGuideManifest fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureGuideManifest&, const CaptureGuideManifest&) = default;
};

struct CaptureGuideVisualReference {
    dz::domain::AssetID assetID;
    Bytes sha256;
    std::uint64_t byteLength = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint64_t durationMilliseconds = 0;
    dz::domain::ProducerVersion producer;

    void validate() const;
    // Reading validates.
    static CaptureGuideVisualReference fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureGuideVisualReference&, const CaptureGuideVisualReference&) = default;
};

struct CaptureGuideReference {
    dz::domain::AssetID assetID;
    Bytes sha256;
    std::uint64_t byteLength = 0;
    std::int64_t sampleRate = 0;
    std::int64_t channelCount = 0;
    std::int64_t totalFrames = 0;
    std::int64_t performanceStartFrame = 0;
    dz::domain::ProducerVersion producer;
    std::optional<CaptureGuideVisualReference> visual;

    void validate() const;
    // Reading validates; a visual is read (and so validated) before the reference's own
    // rules run.
    static CaptureGuideReference fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureGuideReference&, const CaptureGuideReference&) = default;
};

struct TransferCapabilities {
    std::uint32_t preferredChunkPayload = 0;
    std::uint32_t maximumChunkPayload = 0;
    std::uint8_t maximumInFlightChunks = 0;

    // What a descriptor offers when its JSON leaves the capabilities out.
    static TransferCapabilities defaults();

    // The phone's check of capabilities on their own; throws invalidTransfer("capabilities").
    void validate() const;
    // Reading does not validate.
    static TransferCapabilities fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const TransferCapabilities&, const TransferCapabilities&) = default;
};

struct ProjectDescriptor {
    std::uint16_t schemaVersion = 1;
    dz::domain::ProjectID projectID;
    dz::text::CanonicalString projectName;  // as the user typed it; never trimmed
    std::optional<CaptureGuideReference> guide;
    dz::domain::MetronomeSettings metronome;
    bool metronomeLocked = false;
    TransferCapabilities transferCapabilities = TransferCapabilities::defaults();
    dz::domain::ProducerVersion producer;

    void validate() const;
    // Reading fills the documented defaults and validates.
    static ProjectDescriptor fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const ProjectDescriptor&, const ProjectDescriptor&) = default;
};

}  // namespace dz::capture

DZ_CAPTURE_DECLARE_HASH(CaptureGuideManifest)
DZ_CAPTURE_DECLARE_HASH(CaptureGuideVisualReference)
DZ_CAPTURE_DECLARE_HASH(CaptureGuideReference)
DZ_CAPTURE_DECLARE_HASH(TransferCapabilities)
DZ_CAPTURE_DECLARE_HASH(ProjectDescriptor)
