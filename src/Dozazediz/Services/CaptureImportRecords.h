#pragma once
// What the import of a received take leaves behind in the project package: the movie as
// the Mac measured it, the import diagnostics, and the import record that a later import
// of the same capture is checked against. JSON keys are the field names; reading needs
// every key.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizDomain/AssetModels.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizTimeMap/TimeMap.h"
#include "Platform/Json/Date.h"
#include "Platform/Json/Json.h"

namespace dz::services {

// The received movie as the Mac measured it.
struct CaptureMediaProbe {
    domain::RationalTime duration;
    std::int64_t width = 0;   // display size: natural size through the preferred transform
    std::int64_t height = 0;
    std::int64_t nominalFrameRateMilliFPS = 0;
    std::int64_t videoTrackCount = 0;
    std::int64_t audioTrackCount = 0;
    std::int64_t audioSampleRate = 0;
    std::int64_t audioChannelCount = 0;

    friend bool operator==(const CaptureMediaProbe&, const CaptureMediaProbe&) = default;
    static CaptureMediaProbe fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
};

// How one capture was checked and placed; rewritten on every import of it.
struct CaptureImportDiagnostics {
    std::uint16_t schemaVersion = 1;
    domain::CaptureID captureID;
    domain::ProjectID projectID;
    domain::TransferID transferID;
    Date validatedAt;
    std::string packageRelativePath;
    bool guideHashMatched = false;
    timemap::TimeMapClass classification = timemap::TimeMapClass::invalid;
    std::uint32_t predictedP50ErrorMicros = 0;
    std::uint32_t predictedP95ErrorMicros = 0;
    bool automaticPlacementApplied = false;
    std::vector<std::string> warnings;  // sorted, no repeats
    std::vector<std::string> failures;  // time map hard failures, then the phone's
    CaptureMediaProbe mediaProbe;
    domain::ProducerVersion producer;

    friend bool operator==(const CaptureImportDiagnostics&, const CaptureImportDiagnostics&) = default;
    static CaptureImportDiagnostics fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
};

// The durable account of one imported capture: which transfer and asset it became.
struct CaptureImportRecord {
    std::uint16_t schemaVersion = 1;
    domain::CaptureID captureID;
    domain::ProjectID projectID;
    domain::TransferID transferID;
    domain::AssetDescriptor asset;
    domain::TimeMapID timeMapID;
    std::string packageRelativePath;
    std::string captureManifestRelativePath;
    std::string diagnosticsRelativePath;
    Date importedAt;
    domain::ProducerVersion producer;
    // When the user removed the take from the project: no recovery or resend adds it
    // again. Absent in records written before takes could be removed, and for a take in
    // the project.
    std::optional<Date> removedAt;

    friend bool operator==(const CaptureImportRecord&, const CaptureImportRecord&) = default;
    static CaptureImportRecord fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
};

}  // namespace dz::services

template <>
struct std::hash<dz::services::CaptureMediaProbe> {
    std::size_t operator()(const dz::services::CaptureMediaProbe& p) const noexcept;
};
template <>
struct std::hash<dz::services::CaptureImportDiagnostics> {
    std::size_t operator()(const dz::services::CaptureImportDiagnostics& d) const noexcept;
};
template <>
struct std::hash<dz::services::CaptureImportRecord> {
    std::size_t operator()(const dz::services::CaptureImportRecord& r) const noexcept;
};
