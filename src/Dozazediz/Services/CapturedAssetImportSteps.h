#pragma once
// The steps of importing a received take, each on its own so it can be checked on its
// own; CapturedAssetImportService runs them in order. The ones that touch the disk block
// and run on a background executor; the rest are pure.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Dozazediz/Models/ClipModel.h"
#include "Dozazediz/Models/ProjectModel.h"
#include "Dozazediz/Services/CaptureImportRecords.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasCapture.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizDomain/AssetModels.h"
#include "DozazedizDomain/IDs.h"
#include "DozazedizDomain/RationalTime.h"
#include "DozazedizLocalHub/LocalProjectPackage.h"
#include "Platform/Crypto/Bytes.h"

namespace dz::services::captureimport {

// A single-segment time map whose rate lies within this many parts per million of 1 counts
// as unit rate for automatic placement.
inline constexpr std::uint32_t compatibleRateDeviationPartsPerMillion = 1000;

// The guide clip's asset: none without a guide, or when the guide clip is missing or has none.
std::optional<domain::AssetID> guideAssetID(const models::StackProject& project);

// The project package a capture package belongs to: three levels up when it sits in an
// "Assets/Capture" folder, else the project's default package under the application's
// folder. Throws LocalProjectPackageError::invalidRoot when there is no application folder.
std::filesystem::path inferredProjectPackageRoot(
    const std::filesystem::path& packageURL, const domain::ProjectID& projectID,
    const localhub::PackageFileManager& fileManager = localhub::PackageFileManager::defaultManager());

// A package may hold only plain files and folders: a symbolic link could make the checks
// below read (and a later copy take in) a file outside the package, and a pipe or device
// could block the reader for ever. Throws LocalProjectPackageError::invalidManifest for the
// first such entry, or for a package folder that is itself a link; a package that is not
// there is left to the validator. Throws the file system's error when a folder cannot be
// listed.
void requireOnlyFilesAndFolders(const std::filesystem::path& packageURL);

// The capture its transfer manifest names, read before the package is validated; nothing
// when the manifest is not a plain file or cannot be read.
std::optional<domain::CaptureID> packageCaptureID(const std::filesystem::path& packageURL);

// Whether the package is the one a take of the project was imported from: its transfer
// manifest names the capture of one of the project's clips, or a clip's movie lies in it.
// Such a package stays where it is whatever happens to a later import of it, and the
// guide the project has now does not judge it. Reads only the transfer manifest, and only
// when it is a plain file; one that cannot be read names nothing.
bool holdsProjectTake(const std::filesystem::path& packageURL, const models::StackProject& project);

// requireOnlyFilesAndFolders, then CapturePackageValidator::validate. Blocks while it
// hashes every member file.
localhub::ValidatedCapturePackage validatePackage(const std::filesystem::path& packageURL,
                                                  const domain::ProjectID& projectID,
                                                  const std::optional<domain::AssetID>& guideAssetID,
                                                  const std::optional<crypto::Bytes>& guideHash);

// The package's place in the capture folder. A package already there (its folder an entry
// of the capture folder) is returned resolved; otherwise it is copied, links copied as
// links and never followed, to a hidden ".<capture id>-<UUID>.importing" folder that is
// then renamed to the capture id. When something already has that name nothing is copied
// and the existing folder is returned for the caller to check. A failed copy or rename
// removes the hidden copy and throws the file system's error.
std::filesystem::path adoptPackageIfNeeded(const std::filesystem::path& packageURL, const domain::CaptureID& captureID,
                                           const localhub::LocalProjectPackageLayout& layout);

// Equal capture manifests and capture ids, and the same files by role with equal length,
// digest and relative name. Transfer and file ids do not count.
bool packagesHaveSameCaptureIdentity(const localhub::ValidatedCapturePackage& a,
                                     const localhub::ValidatedCapturePackage& b);

// Measures the movie: its first video and audio tracks, duration, display size, nominal
// frame rate and audio format. Throws media::MediaError when the file cannot be read, and
// CapturedAssetImportError noVideoTrack, noAudioTrack, invalidDuration, or
// mediaMetadataMismatch when the audio track has no usable format.
CaptureMediaProbe probeMedia(const std::filesystem::path& movieURL);

// The measurement against what the phone says it recorded; throws the first mismatch as
// CapturedAssetImportError durationMismatch or mediaMetadataMismatch.
void validateMediaProbe(const CaptureMediaProbe& probe, const capture::CaptureManifest& manifest);

// The take was recorded against the guide whose digest is known: the phone says so and
// names that digest. Never true without a known digest.
bool guideHashMatched(const capture::CaptureManifest& manifest, const std::optional<crypto::Bytes>& guideDigest);

// The time of the take's first frame in the guide's own media (the phone's clock
// evidence measures the take against the guide audio it played) when that evidence can
// place the take without review; nothing otherwise.
std::optional<domain::RationalTime> automaticPlacementStart(const capture::CaptureManifest& manifest,
                                                            bool guideMatched);

// A take placed from its clock evidence: its start on the timeline, and its time map
// passed through the guide clip as it stands, so that the map says where every moment of
// the take plays (the phone's map counts in the guide's own media time).
struct TimelinePlacement {
    domain::RationalTime start;
    timemap::TimeMap timeMap;
};
// The guide carries a moment of its own media onto the timeline from the guide clip's
// start at its map's rate, when it has a map; a map of several segments must hold all of
// the take's guide times in one segment, and its own first moment. The carried map's rate
// is the phone's times the guide's, to the nearest billionth when it is finer; a time
// that a rate leaves without an exact fraction goes to the nearest microsecond. The start
// is where the carried map puts the take's first moment.
//
// Nothing when the take is left for review: its evidence does not place it, there is no
// guide clip, or the guide cannot carry the take's guide times.
std::optional<TimelinePlacement> timelinePlacement(const models::StackProject& project,
                                                   const capture::CaptureManifest& manifest, bool guideMatched);

// The first member of the role; throws LocalProjectPackageError::missingFile for it.
const capture::TransferFile& requiredFile(capture::TransferFileRole role, const capture::TransferManifest& transfer);

// `url` relative to `root`, both resolved; CapturedAssetImportError::invalidProjectPackage
// when it is not strictly inside.
std::string relativePath(const std::filesystem::path& url, const std::filesystem::path& root);

// "Take N", N being one more than the clips other than the guide, or the next number
// after it that names no clip of the project.
std::string takeName(const models::StackProject& project);

// Sorted and without repeats: the time map's warnings, the phone's, the audio/video sync
// evidence's, and the import's own about sync review, the guide and placement.
std::vector<std::string> importWarnings(const capture::CaptureManifest& manifest, bool guideMatched, bool placed);
// The time map's hard failures, then the phone's verification failures, as they come.
std::vector<std::string> importFailures(const capture::CaptureManifest& manifest);

// The one-sentence account of how the take was timed.
std::string timingSummary(bool placed, timemap::TimeMapClass classification);

// The descriptor of the received movie: identity from the time map, file facts from its
// transfer entry, picture facts from the manifest, sound from the measurement. Not validated.
domain::AssetDescriptor captureAssetDescriptor(const localhub::ValidatedCapturePackage& package,
                                               const capture::TransferFile& video, const CaptureMediaProbe& probe,
                                               const domain::ProjectID& projectID,
                                               const std::string& movieRelativePath);

// The project's clip for this capture when it was imported before, after checking that it
// and any registered asset of the same id are this very recording: its time map is the
// phone's, or the phone's passed through a guide (this one or one the project had when
// the take came in, wherever that guide stood). Throws
// CapturedAssetImportError::duplicateCapture otherwise. Null for a new capture.
const models::StackClip* previouslyImportedClip(const models::StackProject& project,
                                                const domain::CaptureID& captureID,
                                                const domain::AssetDescriptor& asset,
                                                const timemap::TimeMap& timeMap);

// A new take for the capture, where `placement` puts it (synced), or at zero awaiting
// sync with the phone's own time map.
models::StackClip newCaptureClip(const models::StackProject& project, const domain::CaptureID& captureID,
                                 const localhub::ValidatedCapturePackage& package, const domain::AssetID& assetID,
                                 const CaptureMediaProbe& probe, const std::optional<TimelinePlacement>& placement);

}  // namespace dz::services::captureimport
