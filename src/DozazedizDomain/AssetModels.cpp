/*
 * Describes a media asset for the domain layer: its role, where to find it, its media properties,
 * and a descriptor that ties these to a project, together with their JSON forms, validation and
 * hashes. AssetLocator holds one of three cases. Its JSON form is an object with exactly one key
 * naming the case, whose value holds the case's fields under "_0" and, for a bookmark,
 * "lastKnownPath". AssetDescriptor::validate checks its own fields, then the locator's and the
 * media metadata's, and throws the first failure as an AssetValidationError. Reading from JSON
 * checks only the JSON form.
 */
#include "DozazedizDomain/AssetModels.h"

#include <array>

#include "DozazedizDomain/Hashing.h"
#include "Platform/Text/Text.h"

namespace dz::domain {

namespace {

using DKind = dz::json::DecodingError::Kind;

// rawValue indexes this table by the role's integer value, so AssetRole's values must run 0 to 7
// in this order. The .at() call throws std::out_of_range for any other value.
constexpr std::array<std::string_view, 8> kRoleNames = {
    "sourceVideo",   "sourceAudio",  "captureVideo",   "captureAudio",
    "capturePackage", "captureGuide", "derivedPreview", "derivedExport",
};

// fromJson casts the index of the key it finds to AssetLocator::Kind, and toJson indexes this
// array by the kind, so the order here must match the order of Kind's values.
constexpr std::string_view kLocatorKeys[] = {"appSupportRelativePath", "projectPackageRelativePath",
                                             "securityScopedBookmark"};

}  // namespace

std::string_view rawValue(AssetRole role) { return kRoleNames.at(static_cast<std::size_t>(role)); }

std::optional<AssetRole> assetRoleFromRawValue(std::string_view text) {
    return dz::json::fromRawValue<AssetRole>(text);
}

std::span<const std::string_view> rawNames(AssetRole) { return kRoleNames; }

const char* AssetValidationError::what() const noexcept {
    switch (kind_) {
        case Kind::invalidSchemaVersion: return "The asset schema version is invalid.";
        case Kind::invalidFilename: return "The asset filename is invalid.";
        case Kind::invalidHash: return "The asset digest is not a SHA-256 value.";
        case Kind::unsafeLocator: return "The asset locator is not package-relative and safe.";
        case Kind::invalidMediaMetadata: return "The asset media metadata is invalid.";
    }
    // Reached only for a value outside the enumerators handled by the switch.
    return "The asset is invalid.";
}

// ---- locator --------------------------------------------------------------------------

AssetLocator AssetLocator::appSupportRelativePath(std::string path) {
    return AssetLocator(Kind::appSupportRelativePath, std::move(path), {}, {});
}

AssetLocator AssetLocator::projectPackageRelativePath(std::string path) {
    return AssetLocator(Kind::projectPackageRelativePath, std::move(path), {}, {});
}

AssetLocator AssetLocator::securityScopedBookmark(Bytes bookmark, std::string lastKnownPath) {
    return AssetLocator(Kind::securityScopedBookmark, {}, std::move(bookmark), std::move(lastKnownPath));
}

void AssetLocator::validate() const {
    // A bookmark needs both its bytes and its last known path to be non-empty. The two path cases
    // need a relative path that dz::text::isSafeRelativePath accepts.
    const bool ok = kind_ == Kind::securityScopedBookmark ? !bookmark_.empty() && !lastKnownPath_.empty()
                                                          : dz::text::isSafeRelativePath(path_);
    if (!ok) throw AssetValidationError(AssetValidationError::Kind::unsafeLocator);
}

AssetLocator AssetLocator::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    if (!v.is_object())
        dz::json::detail::fail(DKind::typeMismatch, "", "expected an object, found " + dz::json::detail::typeName(v));
    // A key with a null value still counts as present, as it names the case.
    int found = -1;
    int count = 0;
    // Counts which of the three case keys are present. An object with none of them, or with two or
    // more, is refused on the next line.
    for (int i = 0; i < 3; ++i) {
        if (v.contains(kLocatorKeys[i])) {
            found = i;
            ++count;
        }
    }
    if (count != 1) dz::json::detail::fail(DKind::typeMismatch, "", "Invalid number of keys found, expected one.");
    const std::string key(kLocatorKeys[found]);
    // The inner reader is given the case key so that errors about the fields inside name it.
    dz::json::ObjectReader inner(v.at(key), o, key);
    switch (static_cast<AssetLocator::Kind>(found)) {
        case Kind::appSupportRelativePath: return appSupportRelativePath(inner.required<std::string>("_0"));
        case Kind::projectPackageRelativePath: return projectPackageRelativePath(inner.required<std::string>("_0"));
        case Kind::securityScopedBookmark: {
            auto bookmark = inner.required<Bytes>("_0");
            auto lastKnownPath = inner.required<std::string>("lastKnownPath");
            return securityScopedBookmark(std::move(bookmark), std::move(lastKnownPath));
        }
    }
    // Reached only when the found index names no case of Kind.
    dz::json::detail::fail(DKind::dataCorrupted, "", "unknown locator");
}

dz::json::Value AssetLocator::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter payload(o);
    // Only the fields of the current case are written, which mirrors what fromJson reads for that
    // case.
    if (kind_ == Kind::securityScopedBookmark) {
        payload.set("_0", bookmark_).set("lastKnownPath", lastKnownPath_);
    } else {
        payload.set("_0", path_);
    }
    dz::json::ObjectWriter w(o);
    w.setValue(kLocatorKeys[static_cast<int>(kind_)], payload.take());
    return w.take();
}

// ---- media metadata -------------------------------------------------------------------

MediaMetadata MediaMetadata::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    MediaMetadata m;
    m.duration = r.optional<RationalTime>("duration");
    m.width = r.optional<std::int64_t>("width");
    m.height = r.optional<std::int64_t>("height");
    m.frameRateNumerator = r.optional<std::int64_t>("frameRateNumerator");
    m.frameRateDenominator = r.optional<std::int32_t>("frameRateDenominator");
    m.sampleRate = r.optional<std::int64_t>("sampleRate");
    m.channelCount = r.optional<std::int64_t>("channelCount");
    m.codec = r.optional<std::string>("codec");
    return m;
}

dz::json::Value MediaMetadata::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("duration", duration)
        .set("width", width)
        .set("height", height)
        .set("frameRateNumerator", frameRateNumerator)
        .set("frameRateDenominator", frameRateDenominator)
        .set("sampleRate", sampleRate)
        .set("channelCount", channelCount)
        .set("codec", codec);
    return w.take();
}

// ---- descriptor -----------------------------------------------------------------------

namespace {

// Rejects empty names, any forward or back slash, and exactly "." or "..". A name such as "..mov"
// passes, while "a/b.mov" does not.
bool isValidFilename(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != "..";
}

bool isValidMediaMetadata(const MediaMetadata& m) {
    // A duration of zero is allowed; only a negative one is refused.
    if (m.duration && m.duration->value() < 0) return false;
    // Absent fields pass. Present ones must be at least 1, so a width of 0 or a negative sample
    // rate fails.
    auto positive = [](const auto& field) { return !field || *field >= 1; };
    return positive(m.width) && positive(m.height) && positive(m.frameRateNumerator) &&
           positive(m.frameRateDenominator) && positive(m.sampleRate) && positive(m.channelCount);
}

}  // namespace

void AssetDescriptor::validate() const {
    using E = AssetValidationError;
    // The checks run in this order, and the first one that fails decides the error kind.
    if (schemaVersion == 0) throw E(E::Kind::invalidSchemaVersion);
    if (!isValidFilename(originalFilename)) throw E(E::Kind::invalidFilename);
    // Only the length is checked, so any 32 bytes pass.
    if (sha256.size() != 32) throw E(E::Kind::invalidHash);
    // A missing locator is accepted; a present one throws its own unsafeLocator error.
    if (locator) locator->validate();
    if (!isValidMediaMetadata(mediaMetadata)) throw E(E::Kind::invalidMediaMetadata);
}

AssetDescriptor AssetDescriptor::fromJson(const dz::json::Value& v, const dz::json::Options& o) {
    dz::json::ObjectReader r(v, o);
    AssetDescriptor d;
    d.schemaVersion = r.required<std::uint16_t>("schemaVersion");
    d.id = r.required<AssetID>("id");
    d.projectID = r.required<ProjectID>("projectID");
    d.role = r.required<AssetRole>("role");
    d.originalFilename = r.required<std::string>("originalFilename");
    d.byteLength = r.required<std::uint64_t>("byteLength");
    d.sha256 = r.required<Bytes>("sha256");
    d.mediaMetadata = r.required<MediaMetadata>("mediaMetadata");
    d.locator = r.optional<AssetLocator>("locator");
    // Unlike the transfer records, this reading does not call validate(), and neither does the
    // locator's fromJson that it uses.
    return d;
}

dz::json::Value AssetDescriptor::toJson(const dz::json::Options& o) const {
    dz::json::ObjectWriter w(o);
    w.set("schemaVersion", schemaVersion)
        .set("id", id)
        .set("projectID", projectID)
        .set("role", role)
        .set("originalFilename", originalFilename)
        .set("byteLength", byteLength)
        .set("sha256", sha256)
        .set("mediaMetadata", mediaMetadata)
        .set("locator", locator);
    return w.take();
}

}  // namespace dz::domain

std::size_t std::hash<dz::domain::AssetLocator>::operator()(const dz::domain::AssetLocator& l) const noexcept {
    dz::domain::detail::Hasher h;
    // The kind is hashed first, so a relative path and a package path with the same text hash
    // differently.
    h.add(static_cast<int>(l.kind()));
    // Hashes only the fields that belong to the current case, matching what toJson writes for it.
    if (l.kind() == dz::domain::AssetLocator::Kind::securityScopedBookmark) {
        h.add(l.bookmark()).add(l.lastKnownPath());
    } else {
        h.add(l.path());
    }
    return h.value();
}

std::size_t std::hash<dz::domain::MediaMetadata>::operator()(const dz::domain::MediaMetadata& m) const noexcept {
    return dz::domain::detail::Hasher()
        .add(m.duration)
        .add(m.width)
        .add(m.height)
        .add(m.frameRateNumerator)
        .add(m.frameRateDenominator)
        .add(m.sampleRate)
        .add(m.channelCount)
        .add(m.codec)
        .value();
}

std::size_t std::hash<dz::domain::AssetDescriptor>::operator()(const dz::domain::AssetDescriptor& d) const noexcept {
    dz::domain::detail::Hasher h;
    // Covers the same fields, in the same order, that toJson writes.
    h.add(d.schemaVersion).add(d.id).add(d.projectID).add(d.role).add(d.originalFilename).add(d.byteLength);
    h.add(d.sha256).add(d.mediaMetadata).add(d.locator);
    return h.value();
}
