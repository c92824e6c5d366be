/*
 * Carries out the steps of importing a capture package: rejecting links and special files,
 * validating the package, copying it under its capture ID into the capture folder through a hidden
 * name, measuring the movie and comparing it with the manifest, and building the asset descriptor
 * and the take's clip. Placement works in two stages: automaticPlacementStart decides whether the
 * phone's clock evidence may place the take at all, and timelinePlacement then carries the phone's
 * single-segment map through the guide clip's own mapping onto the timeline. The functions keep no
 * state of their own; each one reads only the project, manifest or files it is given. Any map or
 * guide that cannot be carried returns no placement, which leaves the take for review instead of
 * failing the import.
 */
#include "Dozazediz/Services/CapturedAssetImportSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include "Dozazediz/Services/CaptureImportArtifacts.h"
#include "Dozazediz/Services/CapturedAssetImportError.h"
#include "DozazedizCaptureProtocol/ClockWitness.h"
#include "Platform/Crypto/Uuid.h"
#include "Platform/Files/Files.h"
#include "Platform/Media/Asset.h"
#include "DozazedizLocalTransport/PackageFiles.h"
#include "Platform/Numeric/Conversion.h"

namespace dz::services::captureimport {

namespace fs = std::filesystem;
using capture::CaptureManifest;
using localhub::LocalProjectPackageError;
using localhub::ValidatedCapturePackage;
using Kind = CapturedAssetImportError::Kind;
using timemap::TimeMapClass;

namespace {

// Halves away from zero; a value no movie has is a format we cannot accept.
std::int64_t roundedMeasurement(double value) {
    // An empty result from the conversion fails the import as a metadata mismatch, so every
    // measurement taken through here fails the same way.
    const auto rounded = numeric::roundedInt64(value);
    if (!rounded) throw CapturedAssetImportError(Kind::mediaMetadataMismatch);
    return *rounded;
}

// The text after the last "/", ignoring trailing ones, as a file name is taken from a
// relative name the phone chose.
std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.rfind('/');
    // A path that is just "/" is returned as it is, not as an empty string.
    return std::string(slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1));
}

// The guide is the project's reference clip; this is null when the project names no reference or
// when no clip carries that ID.
const models::StackClip* guideClip(const models::StackProject& project) {
    const auto& guideID = project.referenceClipID();
    if (!guideID) return nullptr;
    for (const auto& clip : project.clips())
        if (clip.id == *guideID) return &clip;
    return nullptr;
}

}  // namespace

// Empty both when there is no guide clip and when the guide clip has no asset.
std::optional<domain::AssetID> guideAssetID(const models::StackProject& project) {
    const models::StackClip* guide = guideClip(project);
    return guide ? guide->assetID : std::nullopt;
}

// A package at <root>/Assets/Capture/<name> gives <root>; for example, /p/Assets/Capture/abc gives
// /p. Any other place falls back to the project's standard location.
fs::path inferredProjectPackageRoot(const fs::path& packageURL, const domain::ProjectID& projectID,
                                    const localhub::PackageFileManager& fileManager) {
    const fs::path package = localhub::standardizedPath(packageURL);
    const fs::path capture = package.parent_path();
    const fs::path assets = capture.parent_path();
    // Without a parent path, the two parent_path steps would be comparing names of nothing.
    if (package.has_parent_path() && capture.filename() == "Capture" && assets.filename() == "Assets")
        return assets.parent_path();
    return localhub::LocalProjectPackageLocation::projectRoot(projectID, fileManager);
}

// Refuses a package that is itself a link, or that holds a link or a special file anywhere inside
// it, so the validator never reads through one.
void requireOnlyFilesAndFolders(const fs::path& packageURL) {
    std::error_code ec;
    const fs::file_status package = fs::symlink_status(packageURL, ec);
    if (fs::is_symlink(package)) throw LocalProjectPackageError::invalidManifest();
    // A missing entry or a plain file passes here on purpose, so that the validator's more
    // specific error is the one reported.
    if (ec || !fs::is_directory(package)) return;  // the validator says what is wrong
    // Each entry is inspected with symlink_status, so a link shows up as a link rather than as
    // whatever it points to.
    for (const auto& entry : fs::recursive_directory_iterator(packageURL)) {
        const fs::file_status s = entry.symlink_status();
        if (fs::is_symlink(s) || !(fs::is_regular_file(s) || fs::is_directory(s)))
            throw LocalProjectPackageError::invalidManifest();
    }
}

// Reads only the transfer manifest's capture ID. It returns none for a linked package, for a
// manifest that is not a regular file, or for any read or parse error; it never throws from
// reading.
std::optional<domain::CaptureID> packageCaptureID(const fs::path& packageURL) {
    const fs::path manifestURL = packageURL / transport::transferManifestFilename;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(packageURL, ec)) || !fs::is_regular_file(fs::symlink_status(manifestURL, ec)))
        return std::nullopt;
    try {
        return transport::readPackageDocument<capture::TransferManifest>(manifestURL).captureID;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A package counts as holding a project take when a clip's file lies inside its folder, or when
// its manifest's capture ID equals a clip's ID.
bool holdsProjectTake(const fs::path& packageURL, const models::StackProject& project) {
    const fs::path folder = canonicalPath(packageURL);
    // The trailing "/" stops the folder "/cap/ab" from claiming the files of "/cap/abc".
    const std::string prefix = folder.string() + "/";
    for (const auto& clip : project.clips()) {
        if (clip.filePath.empty()) continue;
        if (canonicalPath(clip.filePath).string().starts_with(prefix)) return true;
    }
    // The second test still recognises the package when no clip's file path points into it.
    const std::optional<domain::CaptureID> captureID = packageCaptureID(packageURL);
    if (!captureID) return false;
    return std::any_of(project.clips().begin(), project.clips().end(),
                       [&](const models::StackClip& clip) { return clip.id == captureID->rawValue(); });
}

ValidatedCapturePackage validatePackage(const fs::path& packageURL, const domain::ProjectID& projectID,
                                        const std::optional<domain::AssetID>& guideAssetID,
                                        const std::optional<crypto::Bytes>& guideHash) {
    // Links are refused before validation, so that the validator only ever sees plain files and
    // folders.
    requireOnlyFilesAndFolders(packageURL);
    return localhub::CapturePackageValidator::validate(packageURL, projectID, guideAssetID, guideHash);
}

// Returns the package's final place in the capture folder. A package that is already a direct
// entry there is used as it is, and an existing entry named by the capture ID is returned without
// any copy being made.
fs::path adoptPackageIfNeeded(const fs::path& packageURL, const domain::CaptureID& captureID,
                              const localhub::LocalProjectPackageLayout& layout) {
    if (isDirectEntry(packageURL, layout.captureAssets)) return localhub::standardizedPath(packageURL);

    const std::string name = captureID.rawValue().string();
    const fs::path target = layout.captureAssets / name;
    if (existsWithoutFollowing(target)) return target;

    // The leading "." hides a partial copy from discoverCommittedPackages, and the random part
    // keeps two imports of the same capture from sharing a temporary folder.
    const fs::path hidden = layout.captureAssets / ("." + name + "-" + crypto::Uuid::random().string() + ".importing");
    try {
        fs::copy(packageURL, hidden, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // IfExists::fail means that a target which appeared during the copy is never overwritten;
        // the move throws instead.
        files::moveItem(hidden, target, files::IfExists::fail);
    } catch (...) {
        // On any failure the partial copy is removed quietly and the original error is rethrown.
        std::error_code ignored;
        fs::remove_all(hidden, ignored);
        throw;
    }
    return target;
}

// Two packages have the same identity when their manifests are equal, their capture IDs are equal,
// they have the same number of files, and each file in a matches b's first file of the same role
// in length, digest and relative name.
bool packagesHaveSameCaptureIdentity(const ValidatedCapturePackage& a, const ValidatedCapturePackage& b) {
    if (!(a.capture == b.capture) || !(a.transfer.captureID == b.transfer.captureID) ||
        a.transfer.files.size() != b.transfer.files.size()) {
        return false;
    }
    for (const auto& file : a.transfer.files) {
        auto other = std::find_if(b.transfer.files.begin(), b.transfer.files.end(),
                                  [&](const capture::TransferFile& f) { return f.role == file.role; });
        if (other == b.transfer.files.end() || other->byteLength != file.byteLength || other->sha256 != file.sha256 ||
            other->relativeName != file.relativeName) {
            return false;
        }
    }
    return true;
}

CaptureMediaProbe probeMedia(const fs::path& movieURL) {
    const media::AssetInfo asset = media::probeAsset(movieURL);
    const media::VideoTrackInfo* video = asset.firstVideoTrack();
    // Only the first video track and the first audio track are measured.
    if (video == nullptr) throw CapturedAssetImportError(Kind::noVideoTrack);
    const media::AudioTrackInfo* audio = asset.firstAudioTrack();
    if (audio == nullptr) throw CapturedAssetImportError(Kind::noAudioTrack);

    CaptureMediaProbe probe;
    const media::MediaTime& duration = asset.duration;
    // The duration must be numeric, must have a positive timescale and must be greater than zero.
    if (!duration.isNumeric() || duration.timescale < 1 || !(duration > media::MediaTime::zero()))
        throw CapturedAssetImportError(Kind::invalidDuration);
    probe.duration = domain::RationalTime(duration.value, duration.timescale);

    // The natural size mapped as a vector through the preferred transform, as a track's
    // display size is measured.
    const media::Size& n = video->naturalSize;
    const media::AffineTransform& t = video->preferredTransform;
    // For example, a 1920×1080 track whose transform rotates it by 90° (a=0, b=1, c=−1, d=0) gives
    // a width of |−1080| = 1080 and a height of |1920| = 1920.
    probe.width = roundedMeasurement(std::fabs(t.a * n.width + t.c * n.height));
    probe.height = roundedMeasurement(std::fabs(t.b * n.width + t.d * n.height));
    // Kept in thousandths of a frame per second, so 29.97 becomes 29970.
    probe.nominalFrameRateMilliFPS = roundedMeasurement(static_cast<double>(video->nominalFrameRate) * 1000.0);

    // A track has one format here; it is usable with a positive rate and some channels.
    const std::int64_t sampleRate = roundedMeasurement(audio->sampleRate);
    if (!(sampleRate > 0) || audio->channelCount == 0) throw CapturedAssetImportError(Kind::mediaMetadataMismatch);
    probe.audioSampleRate = sampleRate;
    probe.audioChannelCount = audio->channelCount;
    // The track counts are recorded, although only the first track of each kind was measured.
    probe.videoTrackCount = static_cast<std::int64_t>(asset.videoTracks.size());
    probe.audioTrackCount = static_cast<std::int64_t>(asset.audioTracks.size());
    return probe;
}

// Throws when the measured movie disagrees with what the phone's manifest says it recorded. A
// manifest without media metadata cannot be compared and fails outright.
void validateMediaProbe(const CaptureMediaProbe& probe, const CaptureManifest& manifest) {
    if (!manifest.media) throw CapturedAssetImportError(Kind::mediaMetadataMismatch);
    const capture::CapturedMediaMetadata& media = *manifest.media;

    const double frameRate =
        static_cast<double>(media.frameRateNumerator) / static_cast<double>(media.frameRateDenominator);
    // Two frames either way, but never less than a tenth of a second.
    const double tolerance = frameRate > 0 ? std::max(2.0 / frameRate, 0.1) : 0.1;
    const double expected = media.duration.seconds();
    const double measured = probe.duration.seconds();
    // A non-finite duration on either side counts as a mismatch, not as something that cannot be
    // compared.
    if (!std::isfinite(expected) || !std::isfinite(measured) || std::fabs(expected - measured) > tolerance)
        throw CapturedAssetImportError(Kind::durationMismatch);

    // Picture size must match exactly, and the sample rate is compared with the rate in the
    // capture settings.
    if (probe.width != media.width || probe.height != media.height || probe.audioSampleRate != manifest.settings.audioSampleRate)
        throw CapturedAssetImportError(Kind::mediaMetadataMismatch);
    // The stored audio format is checked only when the manifest describes its audio source.
    if (manifest.audioSource && (manifest.audioSource->storedChannelCount != probe.audioChannelCount ||
                                 manifest.audioSource->storedSampleRate != probe.audioSampleRate)) {
        throw CapturedAssetImportError(Kind::mediaMetadataMismatch);
    }
    // A container that states no frame rate cannot be compared.
    if (probe.nominalFrameRateMilliFPS < 1) return;
    const std::int64_t expectedMilliFPS = roundedMeasurement(frameRate * 1000.0);
    // The allowed drift is 1000 thousandths, that is one frame per second: a manifest rate of
    // 30000/1001 (29970) accepts a measured 30000 but refuses 25000.
    if (std::llabs(probe.nominalFrameRateMilliFPS - expectedMilliFPS) > 1000)
        throw CapturedAssetImportError(Kind::mediaMetadataMismatch);
}

// Matched only when this side has a digest, the phone reports a match, and the phone's recorded
// digest equals this side's digest; all three are required.
bool guideHashMatched(const CaptureManifest& manifest, const std::optional<crypto::Bytes>& guideDigest) {
    return guideDigest && manifest.verification.guideHashMatched && manifest.guideSHA256 &&
           *manifest.guideSHA256 == *guideDigest;
}

// Returns the timeline time at which the take's first frame lands on the phone's own map, or none
// when any piece of the evidence falls short.
std::optional<domain::RationalTime> automaticPlacementStart(const CaptureManifest& manifest, bool guideMatched) {
    if (!guideMatched) return std::nullopt;
    if (!manifest.verification.mediaPlayable || !manifest.verification.failures.empty()) return std::nullopt;
    // A take without any sync report is not held back here; only a report whose class is not
    // locked blocks placement.
    if (manifest.audioVideoSync && manifest.audioVideoSync->classification != capture::CaptureAudioVideoSyncClass::locked)
        return std::nullopt;
    const timemap::TimeMap& map = manifest.timeMap;
    if (!map.quality.hardFailures.empty() || map.quality.classification == TimeMapClass::invalid) return std::nullopt;
    // The map must have a single segment whose rate is within the allowed deviation from unit
    // rate.
    if (!map.isSingleSegmentCompatibleWithUnitRate(compatibleRateDeviationPartsPerMillion)) return std::nullopt;
    try {
        return map.projectTime(domain::RationalTime::zero());
    } catch (const std::exception&) {
        return std::nullopt;  // a map that cannot place its first frame leaves the take for review
    }
}

namespace {

// `time` x numerator / denominator: exactly when the result has a timescale, else to the
// nearest microsecond (halves away from zero), as a guide map's rate of millionths needs.
domain::RationalTime scaledAtRate(const domain::RationalTime& time, std::int64_t numerator, std::int64_t denominator) {
    try {
        // The exact result is tried first; only arithmetic overflow falls through to microsecond
        // rounding, and any other error is rethrown.
        return time.scaled(numerator, denominator);
    } catch (const domain::RationalTimeError& error) {
        if (error.kind() != domain::RationalTimeError::Kind::arithmeticOverflow) throw;
    }
    // Beyond 2^40 the product below could leave 128 bits; no clock rate comes near it.
    if (numerator > (std::int64_t{1} << 40)) throw domain::RationalTimeError::arithmeticOverflow();
    constexpr __int128 micros = 1000000;
    // For example, value 1, timescale 3 and rate 1/1 give top 1,000,000 and bottom 3, so 333333.3
    // rounds to 333333 µs.
    const __int128 top = static_cast<__int128>(time.value()) * numerator * micros;
    const __int128 bottom = static_cast<__int128>(time.timescale()) * denominator;  // positive
    const __int128 magnitude = top < 0 ? -top : top;
    __int128 rounded = magnitude / bottom;
    // Rounding the magnitude and then restoring the sign rounds halves away from zero on both
    // sides of zero.
    if (2 * (magnitude % bottom) >= bottom) ++rounded;
    if (top < 0) rounded = -rounded;
    // The rounded count must still fit the 64-bit value that RationalTime holds.
    if (rounded > std::numeric_limits<std::int64_t>::max() || rounded < std::numeric_limits<std::int64_t>::min())
        throw domain::RationalTimeError::arithmeticOverflow();
    return domain::RationalTime(static_cast<std::int64_t>(rounded), static_cast<std::int32_t>(micros));
}

}  // namespace

namespace {

// The phone's own grid for a clock rate. A finer denominator would leave the map unable to
// map any moment: scaling multiplies a time's timescale by it, within 32 bits.
constexpr std::int64_t kFinestRateDenominator = 1000000000;
// Beyond this a product of two terms, times the grid, could leave 128 bits; no clock rate
// comes near it.
constexpr std::int64_t kLargestRateTerm = std::int64_t{1} << 40;

// Euclid's algorithm; every caller here passes positive values.
__int128 greatestCommonDivisor(__int128 a, __int128 b) {
    while (b != 0) {
        const __int128 r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Defaults to 1/1, the unit rate, which is what a guide clip without a map uses.
struct Rate {
    std::int64_t numerator = 1;
    std::int64_t denominator = 1;
};

// a x b, in the terms the product is written in when its denominator is no finer than a
// billionth (a phone's rate passed through a guide at unit rate stays as the phone wrote
// it); else in lowest terms, or to the nearest billionth (halves away from zero) when that
// is still finer. Nothing for a rate out of range or below a billionth.
std::optional<Rate> composedRate(const Rate& a, const Rate& b) {
    for (const std::int64_t term : {a.numerator, a.denominator, b.numerator, b.denominator})
        if (term < 1 || term > kLargestRateTerm) return std::nullopt;
    __int128 numerator = static_cast<__int128>(a.numerator) * b.numerator;
    __int128 denominator = static_cast<__int128>(a.denominator) * b.denominator;
    auto reduce = [&] {
        const __int128 divisor = greatestCommonDivisor(numerator, denominator);
        numerator /= divisor;
        denominator /= divisor;
    };
    // Reducing only when the denominator is too fine keeps the phone's own terms otherwise:
    // 1000001/1000000 composed with 1/1 stays 1000001/1000000.
    if (denominator > kFinestRateDenominator) reduce();
    // For example, 1000001/1000000 × 999999/1000000 gives 999999999999/10^12, already in lowest
    // terms; this rounds to 1000000000/10^9 and then reduces to 1/1.
    if (denominator > kFinestRateDenominator) {
        const __int128 top = numerator * kFinestRateDenominator;
        numerator = top / denominator + (2 * (top % denominator) >= denominator ? 1 : 0);
        denominator = kFinestRateDenominator;
        // A rate that rounds to zero billionths cannot carry anything.
        if (numerator < 1) return std::nullopt;
        reduce();
    }
    // The numerator can reach 2^80 and still has to fit in 64 bits.
    if (numerator > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
    return Rate{static_cast<std::int64_t>(numerator), static_cast<std::int64_t>(denominator)};
}

// How the guide clip carries moments of the guide's own media onto the timeline, as one
// straight line: the moment `base` plays at `origin`, later ones follow at `rate`.
struct GuideCarriage {
    // The timeline time at which the guide moment `base` plays.
    domain::RationalTime origin;
    // A moment of the guide's own media; it is zero unless the guide's map has several segments.
    domain::RationalTime base;
    Rate rate;

    // Throws RationalTimeError when the time cannot be carried.
    domain::RationalTime carried(const domain::RationalTime& guideTime) const {
        // For example, with origin 10 s, base 0, rate 1/1 and guide time 3 s, the result is 13 s.
        return origin.adding(scaledAtRate(guideTime.subtracting(base), rate.numerator, rate.denominator));
    }
};

// The carriage of the guide times from `first` to `last`. The guide clip's start is where
// its first moment plays (a correction may have moved it from where its map put it): the
// map gives only the way from there. Throws when its times cannot be computed.
std::optional<GuideCarriage> guideCarriage(const models::StackProject& project, const domain::RationalTime& first,
                                           const domain::RationalTime& last) {
    const models::StackClip* guide = guideClip(project);
    // Without a guide clip there is nothing for the take to be carried through.
    if (guide == nullptr) return std::nullopt;
    const domain::RationalTime start(guide->timelineStart.time());
    // The guide's media plays at unit rate from the clip's timeline start.
    if (!guide->timeMap) return GuideCarriage{start, domain::RationalTime::zero(), Rate{}};
    const timemap::TimeMap& map = *guide->timeMap;
    // With one segment, the clip's own start is used in place of the segment's project start, so a
    // moved guide carries the take with it.
    if (map.segments.size() == 1) {
        const auto& segment = map.segments.front();
        if (segment.rateNumerator < 1 || segment.rateDenominator < 1) return std::nullopt;
        return GuideCarriage{start, domain::RationalTime::zero(), Rate{segment.rateNumerator, segment.rateDenominator}};
    }
    // Where the take's guide times cross from one segment into the next, no one rate
    // says where the take's moments play.
    for (const auto& segment : map.segments) {
        // Finds the segment where the take's first guide time falls.
        if (!(segment.sourceStart <= first && first < segment.sourceEnd)) continue;
        // The take's last guide time must fall within the same segment, and that segment's rate
        // must be positive.
        if (segment.sourceEnd < last || segment.rateNumerator < 1 || segment.rateDenominator < 1) return std::nullopt;
        const domain::RationalTime origin =
            start.adding(segment.projectStart.subtracting(map.projectTime(domain::RationalTime::zero())));
        return GuideCarriage{origin, segment.sourceStart, Rate{segment.rateNumerator, segment.rateDenominator}};
    }
    return std::nullopt;
}

}  // namespace

// Carries the phone's map, which is written in the guide media's time, onto the project timeline;
// the result is none wherever placement is not allowed or cannot be computed.
std::optional<TimelinePlacement> timelinePlacement(const models::StackProject& project, const CaptureManifest& manifest,
                                                   bool guideMatched) {
    if (!automaticPlacementStart(manifest, guideMatched)) return std::nullopt;
    try {
        // One segment: automatic placement takes no other map.
        timemap::TimeMap map = manifest.timeMap;
        timemap::TimeMapSegment& segment = map.segments.front();
        const Rate phoneRate{segment.rateNumerator, segment.rateDenominator};
        // first and last are guide times: a segment covering source 0 to 60 s with project start
        // 12 s at rate 1/1 spans 12 s to 72 s.
        const domain::RationalTime first = segment.projectStart;
        const domain::RationalTime last = first.adding(scaledAtRate(segment.sourceEnd.subtracting(segment.sourceStart),
                                                                    phoneRate.numerator, phoneRate.denominator));
        const std::optional<GuideCarriage> guide = guideCarriage(project, first, last);
        if (!guide) return std::nullopt;
        // The phone's rate composed with the guide's rate gives the take's rate on the timeline.
        const std::optional<Rate> rate = composedRate(phoneRate, guide->rate);
        if (!rate) return std::nullopt;
        segment.projectStart = guide->carried(first);
        segment.rateNumerator = rate->numerator;
        segment.rateDenominator = rate->denominator;
        // Anchors are carried through the same line as the segment start, so they stay consistent
        // with it.
        for (auto& anchor : map.anchors) anchor.projectTime = guide->carried(anchor.projectTime);
        // A carried map that fails validation throws, and that lands in the catch below.
        map.validate();
        const domain::RationalTime start = map.projectTime(domain::RationalTime::zero());
        return TimelinePlacement{start, std::move(map)};
    } catch (const std::exception&) {
        return std::nullopt;  // a guide that cannot carry the take leaves it for review
    }
}

// Returns the first file with that role; a role that is absent throws missingFile.
const capture::TransferFile& requiredFile(capture::TransferFileRole role, const capture::TransferManifest& transfer) {
    for (const auto& file : transfer.files)
        if (file.role == role) return file;
    throw LocalProjectPackageError::missingFile(role);
}

// Both paths are canonicalised and the url must lie strictly inside root: root /p and
// /p/Assets/x/movie.mov give "Assets/x/movie.mov", while root itself throws.
std::string relativePath(const fs::path& url, const fs::path& root) {
    std::string prefix = canonicalPath(root).string();
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    const std::string path = canonicalPath(url).string();
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        throw CapturedAssetImportError(Kind::invalidProjectPackage);
    return path.substr(prefix.size());
}

// Starts from the number of non-guide clips plus one and steps upward until a name is free.
std::string takeName(const models::StackProject& project) {
    const auto& guide = project.referenceClipID();
    const auto takes = std::count_if(project.clips().begin(), project.clips().end(),
                                     [&](const models::StackClip& clip) { return !guide || clip.id != *guide; });
    // Counting alone repeats a name once a take was removed: the banner and the pairing
    // window would then name two takes at once.
    auto used = [&](const std::string& name) {
        return std::any_of(project.clips().begin(), project.clips().end(),
                           [&](const models::StackClip& clip) { return clip.name == name; });
    };
    // For example, a guide plus "Take 1" and "Take 3" counts 2 takes; "Take 3" is already used, so
    // the result is "Take 4".
    for (auto number = static_cast<std::int64_t>(takes) + 1;; ++number) {
        std::string name = "Take " + std::to_string(number);
        if (!used(name)) return name;
    }
}

std::vector<std::string> importWarnings(const CaptureManifest& manifest, bool guideMatched, bool placed) {
    // The set drops repeated messages, and the list comes back in the set's sorted order, not in
    // the order the messages were collected.
    std::set<std::string> warnings;
    for (const auto& warning : manifest.timeMap.quality.warnings) warnings.insert(warning.message);
    warnings.insert(manifest.verification.warnings.begin(), manifest.verification.warnings.end());
    if (const auto& sync = manifest.audioVideoSync) {
        warnings.insert(sync->warnings.begin(), sync->warnings.end());
        if (sync->classification != capture::CaptureAudioVideoSyncClass::locked)
            warnings.insert("Audio/video sync needs review before publishing this take.");
    }
    if (!guideMatched) warnings.insert("The guide identity could not be verified against this project.");
    // An unplaced take reports the text of the unsupported-time-map error, as a warning and not as
    // a throw.
    if (!placed) warnings.insert(CapturedAssetImportError(Kind::unsupportedTimeMap).what());
    return {warnings.begin(), warnings.end()};
}

// Unlike the warnings, failures keep their order and their duplicates, with the map's failures
// listed before the verification failures.
std::vector<std::string> importFailures(const CaptureManifest& manifest) {
    std::vector<std::string> failures;
    for (const auto& failure : manifest.timeMap.quality.hardFailures) failures.push_back(failure.message);
    failures.insert(failures.end(), manifest.verification.failures.begin(), manifest.verification.failures.end());
    return failures;
}

// The wording follows the map's class once the take has been placed; assistedExternal, manual and
// invalid fall back to the generic sentence after the switch.
std::string timingSummary(bool placed, TimeMapClass classification) {
    if (!placed) return "Timing is ready for review. Open Sync Mode before exporting.";
    switch (classification) {
        case TimeMapClass::instrumentedCapture: return "Received and synchronized to the guide. Check timing once by ear.";
        case TimeMapClass::verifiedCapture:
        case TimeMapClass::calibratedCapture: return "The take was synchronized to the guide. Check timing once by ear.";
        case TimeMapClass::exactExternalMatch:
        case TimeMapClass::highConfidenceExternal:
            return "The guide was matched and the take was synchronized automatically.";
        case TimeMapClass::assistedExternal:
        case TimeMapClass::manual:
        case TimeMapClass::invalid: break;
    }
    return "The take was synchronized automatically.";
}

// The asset ID comes from the phone's time map, the file facts from the transfer entry, and the
// picture facts from the manifest; the audio facts come from the probe.
domain::AssetDescriptor captureAssetDescriptor(const ValidatedCapturePackage& package, const capture::TransferFile& video,
                                               const CaptureMediaProbe& probe, const domain::ProjectID& projectID,
                                               const std::string& movieRelativePath) {
    const CaptureManifest& manifest = package.capture;
    if (!manifest.media) throw CapturedAssetImportError(Kind::mediaMetadataMismatch);
    const capture::CapturedMediaMetadata& media = *manifest.media;

    domain::AssetDescriptor asset;
    asset.schemaVersion = 1;
    asset.id = manifest.timeMap.assetID;
    asset.projectID = projectID;
    asset.role = domain::AssetRole::captureVideo;
    // Only the last component of the phone's relative name is kept as the original filename.
    asset.originalFilename = lastPathComponent(video.relativeName);
    asset.byteLength = video.byteLength;
    asset.sha256 = video.sha256;
    asset.mediaMetadata.duration = media.duration;
    asset.mediaMetadata.width = media.width;
    asset.mediaMetadata.height = media.height;
    asset.mediaMetadata.frameRateNumerator = media.frameRateNumerator;
    asset.mediaMetadata.frameRateDenominator = media.frameRateDenominator;
    asset.mediaMetadata.sampleRate = probe.audioSampleRate;
    asset.mediaMetadata.channelCount = probe.audioChannelCount;
    asset.mediaMetadata.codec = manifest.settings.videoCodec;
    asset.locator = domain::AssetLocator::projectPackageRelativePath(movieRelativePath);
    return asset;
}

namespace {

// The phone's map wherever a guide carried it: equal but for the segments' project starts
// and rates and the anchors' project times. The guide may have moved, or another clip
// become the guide, since the take came in; its map still names this recording.
bool sameRecordingsMap(const timemap::TimeMap& held, const timemap::TimeMap& phone) {
    // Maps that differ in the number of segments or anchors are never the same recording.
    if (held.segments.size() != phone.segments.size() || held.anchors.size() != phone.anchors.size()) return false;
    timemap::TimeMap carried = phone;
    for (std::size_t i = 0; i < carried.segments.size(); ++i) {
        carried.segments[i].projectStart = held.segments[i].projectStart;
        carried.segments[i].rateNumerator = held.segments[i].rateNumerator;
        carried.segments[i].rateDenominator = held.segments[i].rateDenominator;
    }
    for (std::size_t i = 0; i < carried.anchors.size(); ++i) carried.anchors[i].projectTime = held.anchors[i].projectTime;
    // Since the carried fields now come from held, any remaining difference lies in what the phone
    // itself recorded.
    return carried == held;
}

}  // namespace

// Returns the clip already made from this capture, or null when there is none. A clip whose asset
// ID differs, whose map is missing, or whose map records another recording makes the capture a
// duplicate, and so does a registered asset with the same ID but different bytes.
const models::StackClip* previouslyImportedClip(const models::StackProject& project, const domain::CaptureID& captureID,
                                                const domain::AssetDescriptor& asset, const timemap::TimeMap& timeMap) {
    const models::StackClip* existing = nullptr;
    for (const auto& clip : project.clips()) {
        if (clip.id == captureID.rawValue()) {
            existing = &clip;
            break;
        }
    }
    if (existing != nullptr &&
        (!existing->assetID || !(*existing->assetID == asset.id) || !existing->timeMap ||
         !sameRecordingsMap(*existing->timeMap, timeMap)))
        throw CapturedAssetImportError(Kind::duplicateCapture);
    // This check runs even when no clip exists, so an asset registered alone must still match the
    // digest and length.
    if (const domain::AssetDescriptor* registered = project.asset(asset.id))
        if (registered->sha256 != asset.sha256 || registered->byteLength != asset.byteLength)
            throw CapturedAssetImportError(Kind::duplicateCapture);
    return existing;
}

// Builds the clip for a new take; the clip's ID is the capture ID.
models::StackClip newCaptureClip(const models::StackProject& project, const domain::CaptureID& captureID,
                                 const ValidatedCapturePackage& package, const domain::AssetID& assetID,
                                 const CaptureMediaProbe& probe, const std::optional<TimelinePlacement>& placement) {
    models::StackClip::Parameters p;
    p.id = captureID.rawValue();
    p.assetID = assetID;
    p.filePath = package.captureMediaURL.string();
    p.name = takeName(project);
    p.duration = probe.duration.cmTime();
    // An unplaced take starts at zero and is marked as needing sync, and it keeps the phone's own
    // map instead of a carried one.
    p.timelineStart = placement ? placement->start.cmTime() : media::MediaTime::zero();
    p.syncStatus = placement ? models::ClipSyncStatus::synced : models::ClipSyncStatus::needsSync;
    p.timeMap = placement ? placement->timeMap : package.capture.timeMap;
    p.audioSettings = models::ClipAudioSettings{};
    return models::StackClip::make(std::move(p));
}

}  // namespace dz::services::captureimport
