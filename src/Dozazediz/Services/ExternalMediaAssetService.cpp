/*
 * Registers an imported file as a source-video asset. registerMedia first checks that the file
 * exists and is not empty, hashes it with SHA-256, and takes size, frame rate, codec, sample rate
 * and channel count from the probed tracks. persistentLocator then decides how the file is found
 * later: by a bookmark when the maker yields bytes, otherwise by a copy under
 * Assets/Original/<asset ID> in the package, recorded by its package-relative path. The assembled
 * descriptor is validated before it is returned together with the path the take is read from.
 */
#include "Dozazediz/Services/ExternalMediaAssetService.h"

#include <cmath>
#include <limits>
#include <system_error>

#include "DozazedizDomain/RationalTime.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Crypto/Sha256.h"
#include "Platform/Files/Bookmark.h"
#include "Platform/Numeric/Conversion.h"

namespace dz::services {

namespace fs = std::filesystem;

namespace {

using Kind = ExternalMediaAssetError::Kind;

// Halves away from zero; values no real track has are refused rather than wrapped.
std::int64_t roundedOrThrow(double x) {
    const auto n = numeric::roundedInt64(x);
    if (!n) throw ExternalMediaAssetError(Kind::unreadableFile);
    return *n;
}

void fillVideoFacts(const media::VideoTrackInfo& track, domain::MediaMetadata& m) {
    // The size is mapped as a vector, (a·w + c·h, b·w + d·h), the way a track's size is
    // recorded in asset facts, not as the frame's bounding box; for quarter turns and
    // flips the two agree, and a side that maps to 0 is raised to 1.
    const media::Size& n = track.naturalSize;
    const media::AffineTransform& t = track.preferredTransform;
    // Example: a 1920 x 1080 track turned a quarter (a=0, b=1, c=-1, d=0) gives width |0·1920 −
    // 1·1080| = 1080 and height |1·1920 + 0| = 1920.
    m.width = std::max<std::int64_t>(1, roundedOrThrow(std::fabs(t.a * n.width + t.c * n.height)));
    m.height = std::max<std::int64_t>(1, roundedOrThrow(std::fabs(t.b * n.width + t.d * n.height)));
    const double rate = static_cast<double>(track.nominalFrameRate);
    if (rate > 0) {
        // Kept as thousandths, so 29.97 fps becomes 29970/1000; with no positive rate the
        // frame-rate fields are left as they were.
        m.frameRateNumerator = roundedOrThrow(rate * 1000.0);
        m.frameRateDenominator = 1000;
    }
    // A described coding is recorded whatever its code, even 0 ("????").
    if (track.hasFormatDescription) m.codec = media::fourCCString(track.codecFourCC);
}

void fillAudioFacts(const media::AudioTrackInfo& track, domain::MediaMetadata& m) {
    // A zero or negative rate leaves the field unset rather than recording 0.
    if (track.sampleRate > 0) m.sampleRate = roundedOrThrow(track.sampleRate);
    if (track.channelCount != 0) m.channelCount = track.channelCount;
}

}  // namespace

const char* ExternalMediaAssetError::what() const noexcept {
    switch (kind_) {
        case Kind::missingFile: return "The selected media file is no longer available.";
        case Kind::unreadableFile: return "Dozazediz could not index the selected media file.";
        case Kind::bookmarkUnavailable: return "Dozazediz could not save access to the selected media file.";
    }
    // Reached only for a kind value outside the three cases above.
    return "";
}

RegisteredExternalMedia ExternalMediaAssetService::registerMedia(const fs::path& url, const media::AssetInfo& asset,
                                                                 const media::MediaTime& duration,
                                                                 const domain::ProjectID& projectID,
                                                                 const fs::path& projectPackageRoot) {
    // The default maker asks the platform for a real bookmark; the second overload lets a caller
    // substitute its own.
    return registerMedia(url, asset, duration, projectID, projectPackageRoot,
                         [](const fs::path& path) { return files::makeBookmark(path); });
}

RegisteredExternalMedia ExternalMediaAssetService::registerMedia(const fs::path& url, const media::AssetInfo& asset,
                                                                 const media::MediaTime& duration,
                                                                 const domain::ProjectID& projectID,
                                                                 const fs::path& projectPackageRoot,
                                                                 const BookmarkMaker& makeBookmark) {
    // A relative path is resolved against the current directory, so the name and locator below
    // refer to one absolute file.
    const fs::path source = fs::absolute(url);
    std::error_code ec;
    // With an error code, a lookup that fails for any reason yields false, so an unreachable file
    // is also reported as missing.
    if (!fs::exists(source, ec)) throw ExternalMediaAssetError(Kind::missingFile);

    // Only a regular file has a size to index; pipes and devices must not be read here.
    const std::uintmax_t size = fs::file_size(source);
    if (size == 0) throw ExternalMediaAssetError(Kind::unreadableFile);

    crypto::Bytes digest = hashFile(source);

    domain::MediaMetadata metadata;
    if (const auto* video = asset.firstVideoTrack()) fillVideoFacts(*video, metadata);
    if (const auto* audio = asset.firstAudioTrack()) fillAudioFacts(*audio, metadata);

    // The same ID names the descriptor and, when the file is copied, its folder inside the
    // package.
    const domain::AssetID assetID;
    auto [locator, mediaURL] = persistentLocator(source, assetID, projectPackageRoot, makeBookmark);

    // Set only after the locator is made, so a bad duration fails after any copy exists, matching
    // the order of throws the header lists.
    metadata.duration = domain::RationalTime(duration);

    domain::AssetDescriptor descriptor;
    descriptor.schemaVersion = 1;
    descriptor.id = assetID;
    descriptor.projectID = projectID;
    descriptor.role = domain::AssetRole::sourceVideo;
    descriptor.originalFilename = source.filename().string();
    descriptor.byteLength = size;
    descriptor.sha256 = std::move(digest);
    descriptor.mediaMetadata = std::move(metadata);
    descriptor.locator = std::move(locator);
    // Validation runs last, on the complete descriptor; a copy already made stays in the package
    // if it throws.
    descriptor.validate();
    return RegisteredExternalMedia{std::move(descriptor), std::move(mediaURL)};
}

std::pair<domain::AssetLocator, fs::path> ExternalMediaAssetService::persistentLocator(
    const fs::path& sourceURL, const domain::AssetID& assetID, const fs::path& projectPackageRoot,
    const BookmarkMaker& makeBookmark) {
    crypto::Bytes bookmark;
    try {
        // A maker that throws is treated like one that returns no bytes.
        bookmark = makeBookmark(sourceURL);
    } catch (...) {
        bookmark.clear();  // no bookmark: fall back to a copy inside the package
    }
    if (!bookmark.empty())
        return {domain::AssetLocator::securityScopedBookmark(std::move(bookmark), sourceURL.string()), sourceURL};

    const fs::path folder = projectPackageRoot / "Assets/Original" / assetID.rawValue().string();
    fs::create_directories(folder);
    const fs::path destination = folder / sourceURL.filename();
    std::error_code copyError;
    // With copy_options::none an existing destination is an error, so a second registration never
    // overwrites a copy.
    if (!fs::copy_file(sourceURL, destination, fs::copy_options::none, copyError) || copyError)
        throw ExternalMediaAssetError(Kind::bookmarkUnavailable);

    // The trailing slash stops a sibling such as "/x/Pkg2" from matching root "/x/Pkg"; for
    // "/x/Pkg/Assets/Original/ID/take.mov" the recorded path is "Assets/Original/ID/take.mov".
    const std::string root = localhub::standardizedPath(projectPackageRoot).string() + "/";
    const std::string copied = localhub::standardizedPath(destination).string();
    if (copied.size() <= root.size() || copied.compare(0, root.size(), root) != 0)
        throw ExternalMediaAssetError(Kind::bookmarkUnavailable);
    return {domain::AssetLocator::projectPackageRelativePath(copied.substr(root.size())), destination};
}

crypto::Bytes ExternalMediaAssetService::hashFile(const fs::path& url) {
    // Reads the whole file to hash it, which is why registration blocks.
    const crypto::Digest digest = crypto::sha256File(url);
    return crypto::Bytes(digest.begin(), digest.end());
}

}  // namespace dz::services
