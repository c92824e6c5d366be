#pragma once
// A take's resumable transfer: the manifest of its files and chunks, the receiver's
// status, and the address of one chunk.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasSupport.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Json/Date.h"
#include "Platform/Text/Text.h"

namespace dz::capture {

enum class TransferFileRole { guide, guideManifest, captureVideo, captureManifest, clockAnchors, checksums, captureAudio };

template <>
struct detail::RawNames<TransferFileRole> {
    static constexpr std::array<std::string_view, 7> names = {
        "guide", "guideManifest", "captureVideo", "captureManifest", "clockAnchors", "checksums", "captureAudio",
    };
};

struct TransferFile {
    Uuid fileID;
    TransferFileRole role = TransferFileRole::guide;
    dz::text::CanonicalString relativeName;
    std::uint64_t byteLength = 0;
    Bytes sha256;
    std::uint32_t chunkSize = 0;
    std::vector<Bytes> chunkHashes;

    // byteLength / chunkSize rounded up (0 for an empty file); nothing for chunk size 0.
    static std::optional<std::uint64_t> chunkCount(std::uint64_t byteLength, std::uint32_t chunkSize);
    // The real length of chunk `index`: chunkSize except for a short last chunk, and 0
    // for an index past the end.
    static std::uint64_t chunkLength(std::uint64_t byteLength, std::uint32_t chunkSize, std::uint64_t index);

    void validate() const;
    // Reading validates.
    static TransferFile fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const TransferFile&, const TransferFile&) = default;
};

struct TransferManifest {
    std::uint16_t schemaVersion = 1;
    dz::domain::TransferID transferID;
    dz::domain::ProjectID projectID;
    std::optional<dz::domain::CaptureID> captureID;
    std::vector<TransferFile> files;
    dz::Date createdAt;

    void validate() const;
    // Reading validates each file as it is read, then the manifest.
    static TransferManifest fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const TransferManifest&, const TransferManifest&) = default;
};

enum class TransferState { created, receiving, verifying, committed, aborted };

template <>
struct detail::RawNames<TransferState> {
    static constexpr std::array<std::string_view, 5> names = {"created", "receiving", "verifying", "committed",
                                                              "aborted"};
};

struct TransferFileStatus {
    Uuid fileID;
    std::vector<std::uint32_t> completedChunks;

    TransferFileStatus() = default;
    // Stores the chunk numbers in ascending order (repeats are kept). Reading keeps the
    // order received, so that TransferStatus::validate can refuse an unordered list from a peer.
    TransferFileStatus(Uuid fileID, std::vector<std::uint32_t> completedChunks);

    static TransferFileStatus fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const TransferFileStatus&, const TransferFileStatus&) = default;
};

struct TransferStatus {
    dz::domain::TransferID transferID;
    TransferState state = TransferState::created;
    std::vector<TransferFileStatus> files;
    std::uint64_t verifiedBytes = 0;
    std::optional<dz::text::CanonicalString> finalPackagePath;

    // Holds the status against its transfer's manifest (which is validated first).
    void validate(const TransferManifest& manifest) const;
    // Reading checks nothing beyond the JSON form.
    static TransferStatus fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const TransferStatus&, const TransferStatus&) = default;
};

struct TransferChunkRequest {
    Uuid fileID;
    std::uint32_t sequence = 0;
    std::uint64_t offset = 0;

    static TransferChunkRequest fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
    friend bool operator==(const TransferChunkRequest&, const TransferChunkRequest&) = default;
};

}  // namespace dz::capture

DZ_CAPTURE_DECLARE_HASH(TransferFile)
DZ_CAPTURE_DECLARE_HASH(TransferManifest)
DZ_CAPTURE_DECLARE_HASH(TransferFileStatus)
DZ_CAPTURE_DECLARE_HASH(TransferStatus)
DZ_CAPTURE_DECLARE_HASH(TransferChunkRequest)
