#pragma once
// The project's durable record of one media file: owner, role, name, size, digest, media
// facts and where to find it again. Nothing here touches a file; validation judges the
// record only, and decoding never validates (readers call validate() themselves).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/RationalTime.h"
#include "Platform/Json/Json.h"
#include "Platform/Text/Text.h"

namespace dz::domain {

using Bytes = std::vector<std::uint8_t>;

enum class AssetRole {
    sourceVideo,
    sourceAudio,
    captureVideo,
    captureAudio,
    capturePackage,
    captureGuide,
    derivedPreview,
    derivedExport,
};

std::string_view rawValue(AssetRole role);
std::optional<AssetRole> assetRoleFromRawValue(std::string_view text);
// The raw values in declaration order, for the JSON layer.
std::span<const std::string_view> rawNames(AssetRole);

class AssetValidationError : public std::exception {
public:
    enum class Kind { invalidSchemaVersion, invalidFilename, invalidHash, unsafeLocator, invalidMediaMetadata };
    explicit AssetValidationError(Kind kind) : kind_(kind) {}
    Kind kind() const { return kind_; }
    // The user message, e.g. "The asset digest is not a SHA-256 value."
    const char* what() const noexcept override;
    friend bool operator==(const AssetValidationError& a, const AssetValidationError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_;
};

// Where an asset's file lives: a path below the application's support folder or below
// the project package, or a bookmark to a file elsewhere with the path it was last seen at.
class AssetLocator {
public:
    enum class Kind { appSupportRelativePath, projectPackageRelativePath, securityScopedBookmark };

    static AssetLocator appSupportRelativePath(std::string path);
    static AssetLocator projectPackageRelativePath(std::string path);
    static AssetLocator securityScopedBookmark(Bytes bookmark, std::string lastKnownPath);

    Kind kind() const { return kind_; }
    // The relative path of the two path cases (empty for a bookmark).
    const dz::text::CanonicalString& path() const { return path_; }
    // The bookmark's bytes and last known path (empty for the path cases).
    const Bytes& bookmark() const { return bookmark_; }
    const dz::text::CanonicalString& lastKnownPath() const { return lastKnownPath_; }

    // Path cases must be safe relative paths; a bookmark needs bytes and a last known
    // path (which may be absolute). Throws AssetValidationError(unsafeLocator).
    void validate() const;

    friend bool operator==(const AssetLocator&, const AssetLocator&) = default;

    // {"<case>": {"_0": ...}} with "lastKnownPath" beside "_0" for a bookmark.
    static AssetLocator fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;

private:
    AssetLocator(Kind kind, std::string path, Bytes bookmark, std::string lastKnownPath)
        : kind_(kind), path_(std::move(path)), bookmark_(std::move(bookmark)), lastKnownPath_(std::move(lastKnownPath)) {}
    Kind kind_;
    dz::text::CanonicalString path_;
    Bytes bookmark_;
    dz::text::CanonicalString lastKnownPath_;
};

// What is known about the media; an absent field records nothing.
struct MediaMetadata {
    std::optional<RationalTime> duration;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> frameRateNumerator;
    std::optional<std::int32_t> frameRateDenominator;
    std::optional<std::int64_t> sampleRate;
    std::optional<std::int64_t> channelCount;
    std::optional<dz::text::CanonicalString> codec;

    friend bool operator==(const MediaMetadata&, const MediaMetadata&) = default;

    static MediaMetadata fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

struct AssetDescriptor {
    std::uint16_t schemaVersion = 1;
    AssetID id;
    ProjectID projectID;
    AssetRole role = AssetRole::sourceVideo;
    dz::text::CanonicalString originalFilename;
    std::uint64_t byteLength = 0;
    Bytes sha256;
    MediaMetadata mediaMetadata;
    std::optional<AssetLocator> locator;

    // Schema version, file name, digest length, locator, media metadata, in that order;
    // throws the first failure as AssetValidationError and changes nothing.
    void validate() const;

    friend bool operator==(const AssetDescriptor&, const AssetDescriptor&) = default;

    static AssetDescriptor fromJson(const dz::json::Value& v, const dz::json::Options& o);
    dz::json::Value toJson(const dz::json::Options& o) const;
};

}  // namespace dz::domain

template <>
struct std::hash<dz::domain::AssetRole> {
    std::size_t operator()(dz::domain::AssetRole role) const noexcept {
        return std::hash<std::string_view>{}(dz::domain::rawValue(role));
    }
};

template <>
struct std::hash<dz::domain::AssetLocator> {
    std::size_t operator()(const dz::domain::AssetLocator& l) const noexcept;
};

template <>
struct std::hash<dz::domain::MediaMetadata> {
    std::size_t operator()(const dz::domain::MediaMetadata& m) const noexcept;
};

template <>
struct std::hash<dz::domain::AssetDescriptor> {
    std::size_t operator()(const dz::domain::AssetDescriptor& d) const noexcept;
};
