/*
 * Declares the capture records as plain aggregates with defaulted equality. Each has a fromJson
 * and a toJson that agree on key names, and the checked records also have a validate that throws
 * on the first broken rule. CaptureManifest holds the other records by value or as optionals, and
 * its validate walks them, so a newly checked nested record needs a call added there. The enums
 * are paired with RawNames tables of text names, and the closing macro lines declare the std::hash
 * specializations whose field lists are defined in ProtocolHashing.cpp.
 */
#pragma once
// How the phone recorded a take (settings, audio route, audio source) and its capture
// manifest, the account of the take that travels in the capture package.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/AudioVideoSync.h"
#include "DozazedizCaptureProtocol/ClockWitness.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasSupport.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/MetronomeSettings.h"
#include "DozazedizDomain/ProducerVersion.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizTimeMap/TimeMap.h"
#include "Platform/Text/Text.h"

namespace dz::capture {

// Frame rate is kept as a numerator and denominator pair, for example 30000 over 1001. Every
// integer starts at 0, so a default-constructed value fails validate until it is filled in.
struct CaptureSettings {
    std::int64_t videoWidth = 0;
    std::int64_t videoHeight = 0;
    std::int64_t frameRateNumerator = 0;
    std::int32_t frameRateDenominator = 0;
    dz::text::CanonicalString videoCodec;
    std::int64_t audioSampleRate = 0;
    dz::text::CanonicalString audioCodec;
    dz::text::CanonicalString orientation;

    // Throws invalidCapture("capture settings").
    void validate() const;
    // Reading validates.
    static CaptureSettings fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    // Defaulted equality compares every field. The hash in ProtocolHashing.cpp feeds the same
    // fields, so a new field should be added there as well for hashes to tell such values apart.
    friend bool operator==(const CaptureSettings&, const CaptureSettings&) = default;
};

enum class CaptureAudioInputMode { iphoneMicrophone, externalInterface };

template <>
struct detail::RawNames<CaptureAudioInputMode> {
    // The names are listed in enumerator order, one per enumerator. A new enumerator needs its
    // name at the matching position and a larger array size.
    static constexpr std::array<std::string_view, 2> names = {"iphoneMicrophone", "externalInterface"};
};

// The primary output appears twice: as outputUID and outputType, and as the first entry of each
// output list. validate requires the two to agree.
struct CaptureRouteSnapshot {
    CaptureAudioInputMode inputMode = CaptureAudioInputMode::iphoneMicrophone;
    dz::text::CanonicalString inputUID;
    dz::text::CanonicalString inputType;
    std::optional<dz::text::CanonicalString> inputName;
    dz::text::CanonicalString outputUID;
    dz::text::CanonicalString outputType;
    std::optional<dz::text::CanonicalString> outputName;
    std::vector<dz::text::CanonicalString> outputUIDs;   // the primary output first
    std::vector<dz::text::CanonicalString> outputTypes;  // same order as outputUIDs
    // sampleRate and availableInputChannels must be at least 1. The three microsecond durations
    // are not range-checked by validate.
    std::int64_t sampleRate = 0;
    std::uint32_t ioBufferDurationMicros = 0;
    std::uint32_t inputLatencyMicros = 0;
    std::uint32_t outputLatencyMicros = 0;
    std::int64_t availableInputChannels = 0;
    bool interruptionActive = false;
    dz::text::CanonicalString thermalState;

    // The phone's creation order. An empty output list is completed with the primary
    // output alone; checks nothing.
    static CaptureRouteSnapshot make(std::string inputUID, std::string inputType, std::string outputUID,
                                     std::string outputType, std::int64_t sampleRate,
                                     std::uint32_t ioBufferDurationMicros, std::uint32_t inputLatencyMicros,
                                     std::uint32_t outputLatencyMicros, std::int64_t availableInputChannels,
                                     bool interruptionActive, std::string thermalState,
                                     CaptureAudioInputMode inputMode = CaptureAudioInputMode::iphoneMicrophone,
                                     std::optional<std::string> inputName = std::nullopt,
                                     std::optional<std::string> outputName = std::nullopt,
                                     std::vector<dz::text::CanonicalString> outputUIDs = {},
                                     std::vector<dz::text::CanonicalString> outputTypes = {});

    // Throws invalidCapture with "audio route", "audio route input name", "audio route
    // output name" or "audio route primary output".
    void validate() const;
    // Reading fills the defaults, completes the lists and validates.
    static CaptureRouteSnapshot fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureRouteSnapshot&, const CaptureRouteSnapshot&) = default;
};

struct CaptureAudioSourceMetadata {
    CaptureAudioInputMode mode = CaptureAudioInputMode::iphoneMicrophone;
    dz::text::CanonicalString deviceUID;
    std::optional<dz::text::CanonicalString> deviceName;
    dz::text::CanonicalString portType;
    std::int64_t hardwareSampleRate = 0;
    std::int64_t hardwareChannelCount = 0;
    std::int64_t storedSampleRate = 0;
    std::int64_t storedChannelCount = 0;
    // Defaults to false, which validate rejects, so a valid record must set this to true
    // explicitly.
    bool isMuxedIntoCaptureVideo = false;

    // Throws invalidCapture("audio source") or ("audio source device name").
    void validate() const;
    // Throws invalidCapture("audio source route mismatch") unless mode, device and port
    // type agree with the route's input (canonically equal texts, letter case counts).
    void validateAgreement(const CaptureRouteSnapshot& route) const;
    // Reading does not validate.
    static CaptureAudioSourceMetadata fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureAudioSourceMetadata&, const CaptureAudioSourceMetadata&) = default;
};

enum class CaptureEventKind {
    began,
    stopped,
    interruptionBegan,
    interruptionEnded,
    mediaServicesReset,
    videoFrameDropped,
    audioBufferDropped,
    routeChanged,
    thermalWarning,
    guideUnderrun,
    writerFailure,
    applicationBackgrounded,
    applicationForegrounded,
};

template <>
struct detail::RawNames<CaptureEventKind> {
    // Thirteen names, one for each enumerator, in the same order.
    static constexpr std::array<std::string_view, 13> names = {
        "began",          "stopped",       "interruptionBegan", "interruptionEnded", "mediaServicesReset",
        "videoFrameDropped", "audioBufferDropped", "routeChanged", "thermalWarning",  "guideUnderrun",
        "writerFailure",  "applicationBackgrounded", "applicationForegrounded",
    };
};

// Has no validate, so its kind and time are taken as read.
struct CaptureEvent {
    CaptureEventKind kind = CaptureEventKind::began;
    dz::domain::RationalTime hostTime;
    std::optional<dz::text::CanonicalString> detail;

    static CaptureEvent fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureEvent&, const CaptureEvent&) = default;
};

struct CaptureDeviceMetadata {
    dz::text::CanonicalString model;
    dz::text::CanonicalString systemVersion;
    dz::text::CanonicalString deviceName;

    static CaptureDeviceMetadata fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureDeviceMetadata&, const CaptureDeviceMetadata&) = default;
};

// Its rules are enforced only by CaptureManifest::validate, and only when the manifest's media is
// present.
struct CapturedMediaMetadata {
    std::uint64_t byteLength = 0;
    Bytes sha256;
    dz::domain::RationalTime duration;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t frameRateNumerator = 0;
    std::int32_t frameRateDenominator = 0;

    static CapturedMediaMetadata fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CapturedMediaMetadata&, const CapturedMediaMetadata&) = default;
};

// Both counts start at zero, which is also what a manifest without the key reads as.
struct DroppedBufferSummary {
    std::uint32_t audio = 0;
    std::uint32_t video = 0;

    static DroppedBufferSummary fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const DroppedBufferSummary&, const DroppedBufferSummary&) = default;
};

// The defaults mean: guide hash matched, media not marked playable, classification
// instrumentedCapture, and no warnings or failures. For the manifest to validate, the
// classification must equal the time map's.
struct CaptureVerificationReport {
    bool guideHashMatched = true;
    bool mediaPlayable = false;
    dz::timemap::TimeMapClass classification = dz::timemap::TimeMapClass::instrumentedCapture;
    std::vector<dz::text::CanonicalString> warnings;
    std::vector<dz::text::CanonicalString> failures;

    // What a manifest without a report reads as.
    static CaptureVerificationReport defaults() { return {}; }

    static CaptureVerificationReport fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureVerificationReport&, const CaptureVerificationReport&) = default;
};

struct CaptureManifest {
    // Starts at 1, which passes validate; only 0 is rejected.
    std::uint16_t schemaVersion = 1;
    dz::domain::CaptureID captureID;
    dz::domain::ProjectID projectID;
    dz::domain::AssetID guideAssetID;
    std::optional<Bytes> guideSHA256;
    std::optional<dz::domain::MetronomeSettings> metronome;
    CaptureSettings settings;
    CaptureRouteSnapshot route;
    // Optional parts are validated only when present. metronome and device are not examined by
    // CaptureManifest::validate at all.
    std::optional<CaptureAudioSourceMetadata> audioSource;
    std::optional<CaptureAudioVideoSyncEvidence> audioVideoSync;
    CaptureClockModel clockModel;
    dz::timemap::TimeMap timeMap;
    std::vector<CaptureEvent> events;
    std::optional<CaptureDeviceMetadata> device;
    std::optional<CapturedMediaMetadata> media;
    DroppedBufferSummary droppedBuffers;
    CaptureVerificationReport verification;
    dz::domain::ProducerVersion producer;

    // Throws CaptureProtocolValidationError, or dz::timemap::TimeMapValidationError for
    // the time map. The event list is not examined here.
    void validate() const;
    // Reading fills the defaults, validates the settings, route, clock model and time map
    // as they are read, then the whole manifest.
    static CaptureManifest fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const CaptureManifest&, const CaptureManifest&) = default;
};

}  // namespace dz::capture

// Each record declared here has its std::hash body defined with DZ_CAPTURE_HASH in
// ProtocolHashing.cpp.
DZ_CAPTURE_DECLARE_HASH(CaptureSettings)
DZ_CAPTURE_DECLARE_HASH(CaptureRouteSnapshot)
DZ_CAPTURE_DECLARE_HASH(CaptureAudioSourceMetadata)
DZ_CAPTURE_DECLARE_HASH(CaptureEvent)
DZ_CAPTURE_DECLARE_HASH(CaptureDeviceMetadata)
DZ_CAPTURE_DECLARE_HASH(CapturedMediaMetadata)
DZ_CAPTURE_DECLARE_HASH(DroppedBufferSummary)
DZ_CAPTURE_DECLARE_HASH(CaptureVerificationReport)
DZ_CAPTURE_DECLARE_HASH(CaptureManifest)
