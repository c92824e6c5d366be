/*
 * Resolves where project packages live and checks received capture packages before their takes
 * join a project. Paths are standardised lexically, laid out as fixed subfolders of one root, and
 * created on demand. A default root is found under the user's application folder, or inferred from
 * a project file that sits beside an Assets item. Validation reads the transfer manifest and
 * checks each member file on disk. It then loads the capture manifest, clock evidence and checksum
 * index from those checked files and cross-checks their identities. The fixed order means the
 * error thrown is always the earliest failing check.
 */
#include "DozazedizLocalHub/LocalProjectPackage.h"

#include "DozazedizCaptureProtocol/ClockWitness.h"
#include "DozazedizLocalTransport/PackageFiles.h"
#include "Platform/Files/ApplicationFolders.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

namespace dz::localhub {

namespace fs = std::filesystem;

namespace {

// Only missingFile and checksumMismatch put the role's raw name into the text. The other kinds
// ignore the role.
std::string messageFor(LocalProjectPackageError::Kind kind, capture::TransferFileRole role) {
    using K = LocalProjectPackageError::Kind;
    switch (kind) {
        case K::missingFile: return "The received take is missing its " + std::string(capture::rawValue(role)) + " file.";
        case K::checksumMismatch:
            return "The received " + std::string(capture::rawValue(role)) + " file failed verification.";
        case K::invalidRoot: return "The Dozazediz project package is not available.";
        case K::invalidManifest: return "The received take manifest is invalid.";
        case K::projectMismatch: return "This take belongs to a different project.";
        case K::guideMismatch: return "This take was recorded against a different guide revision.";
        case K::duplicateCapture: return "This take has already been received.";
        case K::unsupportedSchema: return "This take uses a package version that this build does not support.";
        case K::invalidClockEvidence: return "The received take contains invalid clock evidence.";
        case K::invalidChecksumIndex: return "The received take checksum index is invalid.";
        case K::captureIdentityMismatch: return "The received take identities do not agree.";
        case K::mediaIdentityMismatch: return "The received media does not match its capture manifest.";
    }
    // Reached only for a value outside the enumerators, which yields an empty message.
    return {};
}

}  // namespace

LocalProjectPackageError::LocalProjectPackageError(Kind kind, capture::TransferFileRole role)
    : kind_(kind), role_(role), message_(messageFor(kind, role)) {}

std::vector<fs::path> PackageFileManager::applicationSupportDirectories() const {
    // Returns one folder when dz::files provides one and none otherwise, so applicationSupportRoot
    // throws invalidRoot.
    if (auto folder = files::userApplicationSupportDirectory()) return {*folder};
    return {};
}

bool PackageFileManager::fileExists(const fs::path& path) const {
    std::error_code ec;
    // The error_code overload makes an inaccessible path report false instead of throwing.
    return fs::exists(path, ec);
}

const PackageFileManager& PackageFileManager::defaultManager() {
    // Built once on first use; the language makes this initialisation thread-safe.
    static const PackageFileManager manager;
    return manager;
}

fs::path standardizedPath(const fs::path& path) {
    fs::path p = path.lexically_normal();
    std::string text = p.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

// Members are initialised in declaration order with root first, so every other path joins onto the
// already standardised root.
LocalProjectPackageLayout::LocalProjectPackageLayout(const fs::path& rootURL)
    : root(standardizedPath(rootURL)),
      projectJSON(root / "project.json"),
      operationsJSONL(root / "project-operations.jsonl"),
      originalAssets(root / "Assets/Original"),
      guideAssets(root / "Assets/Guide"),
      captureAssets(root / "Assets/Capture"),
      derivedAssets(root / "Assets/Derived"),
      incoming(root / "Incoming"),
      manifests(root / "Manifests"),
      projectCaptureDescriptor(root / "Manifests/project-capture-descriptor.json"),
      captureManifests(root / "Manifests/captures"),
      diagnostics(root / "Diagnostics"),
      quarantine(root / "Diagnostics/Quarantine"),
      transferJournal(root / "transfers.sqlite") {}

LocalProjectPackageLayout LocalProjectPackageLayout::createDirectories() const {
    // Only folders are listed. projectJSON, operationsJSONL, projectCaptureDescriptor and
    // transferJournal are files and are not created.
    for (const fs::path* folder : {&root, &originalAssets, &guideAssets, &captureAssets, &derivedAssets, &incoming,
                                   &manifests, &captureManifests, &diagnostics, &quarantine}) {
        std::error_code ec;
        fs::create_directories(*folder, ec);
        // Rethrows with the failing folder, so the caller sees which one could not be made.
        if (ec) throw fs::filesystem_error("could not create the project package folder", *folder, ec);
    }
    return *this;
}

fs::path LocalProjectPackageLocation::applicationSupportRoot(const PackageFileManager& fileManager) {
    auto folders = fileManager.applicationSupportDirectories();
    if (folders.empty()) throw LocalProjectPackageError::invalidRoot();
    // The first folder is the most preferred one. Nothing is created here.
    return folders.front() / "Dozazediz";
}

fs::path LocalProjectPackageLocation::projectRoot(const domain::ProjectID& projectID,
                                                  const PackageFileManager& fileManager) {
    // Throws invalidRoot through applicationSupportRoot when the user has no application folder.
    return applicationSupportRoot(fileManager) / "Projects" / projectID.rawValue().string();
}

fs::path LocalProjectPackageLocation::inferredProjectRoot(const fs::path& projectFile,
                                                          const domain::ProjectID& projectID,
                                                          const PackageFileManager& fileManager) {
    // A file named relative to the working folder lives in that folder; its bare parent
    // would be an empty path.
    std::error_code ec;
    // A relative "project.json" with working folder /home/u/p becomes /home/u/p/project.json,
    // whose parent is /home/u/p. If absolute fails, the given path's own parent is used.
    const fs::path file = projectFile.is_absolute() ? projectFile : fs::absolute(projectFile, ec);
    fs::path candidate = standardizedPath((ec ? projectFile : file).parent_path());
    // Both conditions must hold. "/a/b/project.json" with /a/b/Assets present returns /a/b.
    // "/a/b/other.json" falls back to the default project root.
    if (projectFile.filename() == "project.json" && fileManager.fileExists(candidate / "Assets")) return candidate;
    return projectRoot(projectID, fileManager);
}

// ---- capture package validation ---------------------------------------------------------

namespace {

using capture::TransferFileRole;
using Error = LocalProjectPackageError;

template <class T>
T readOr(const fs::path& url, const Error& error) {
    // Any std::exception from reading or decoding becomes the supplied package error. Other
    // exception types pass through.
    try {
        return transport::readPackageDocument<T>(url);
    } catch (const std::exception&) {
        throw error;
    }
}

bool hasDistinctEntries(const capture::TransferManifest& transfer) {
    std::set<crypto::Uuid> ids;
    std::set<TransferFileRole> roles;
    for (const auto& file : transfer.files)
        if (!ids.insert(file.fileID).second || !roles.insert(file.role).second) return false;
    return true;
}

bool mediaAgreesWithSettings(const capture::CaptureManifest& manifest) {
    // Dereferences media unchecked; validate tests capture.media first, and the short-circuit
    // protects this call.
    const auto& media = *manifest.media;
    const auto& settings = manifest.settings;
    return media.width == settings.videoWidth && media.height == settings.videoHeight &&
           media.frameRateNumerator == settings.frameRateNumerator &&
           media.frameRateDenominator == settings.frameRateDenominator;
}

bool eventsAreOrdered(const std::vector<capture::CaptureEvent>& events) {
    // Requires at least one event, with began first and stopped last, and host times that never
    // decrease. [began 5, stopped 5] passes; [began 5, x 4, stopped 9] fails.
    if (events.empty() || events.front().kind != capture::CaptureEventKind::began ||
        events.back().kind != capture::CaptureEventKind::stopped) {
        return false;
    }
    for (std::size_t i = 1; i < events.size(); ++i)
        if (events[i].hostTime < events[i - 1].hostTime) return false;
    return true;
}

}  // namespace

ValidatedCapturePackage CapturePackageValidator::validate(const fs::path& packageURL,
                                                          const domain::ProjectID& expectedProjectID,
                                                          const std::optional<domain::AssetID>& expectedGuideAssetID,
                                                          const std::optional<std::vector<std::uint8_t>>& expectedGuideHash) {
    std::error_code ec;
    // With an error_code, a path that cannot be examined counts as absent and reports invalidRoot.
    if (!fs::exists(packageURL, ec)) throw Error::invalidRoot();

    auto transfer = readOr<capture::TransferManifest>(packageURL / transport::transferManifestFilename,
                                                      Error::invalidManifest());
    try {
        transfer.validate();
    } catch (const std::exception&) {
        throw Error::invalidManifest();
    }
    // The schema is checked only after validate, so a malformed manifest reports invalidManifest
    // whatever its version.
    if (transfer.schemaVersion != 1) throw Error::unsupportedSchema();
    if (!(transfer.projectID == expectedProjectID)) throw Error::projectMismatch();
    if (!hasDistinctEntries(transfer)) throw Error::invalidManifest();

    std::map<TransferFileRole, fs::path> located;
    for (const auto& file : transfer.files) {
        const fs::path url = transport::memberFileURL(packageURL, file);
        // Files are checked in manifest order and the first bad one throws. A wrong size and a
        // wrong digest both report checksumMismatch.
        switch (transport::checkMemberFile(url, file)) {
        case transport::MemberFileCheck::missing: throw Error::missingFile(file.role);
        case transport::MemberFileCheck::wrongSize:
        case transport::MemberFileCheck::wrongDigest: throw Error::checksumMismatch(file.role);
        case transport::MemberFileCheck::passed: break;
        }
        located.emplace(file.role, url);
    }

    // The capture manifest is read only from a listed member that passed its file check.
    auto manifestURL = located.find(TransferFileRole::captureManifest);
    if (manifestURL == located.end()) throw Error::missingFile(TransferFileRole::captureManifest);
    auto capture = readOr<capture::CaptureManifest>(manifestURL->second, Error::invalidManifest());
    try {
        capture.validate();
    } catch (const std::exception&) {
        throw Error::invalidManifest();
    }
    if (capture.schemaVersion != 1 || capture.timeMap.schemaVersion != 1) throw Error::unsupportedSchema();

    // An absent transfer captureID fails. The time map's assetID is compared by raw value with
    // captureID because the two are different ID types.
    if (!transfer.captureID || !(*transfer.captureID == capture.captureID) ||
        !(capture.projectID == expectedProjectID) || !(capture.timeMap.projectID == expectedProjectID) ||
        capture.timeMap.assetID.rawValue() != capture.captureID.rawValue()) {
        throw Error::captureIdentityMismatch();
    }

    // The short-circuit makes sure mediaAgreesWithSettings sees media present.
    if (!capture.media || !mediaAgreesWithSettings(capture) || !eventsAreOrdered(capture.events))
        throw Error::invalidManifest();

    checkGuide(capture, expectedGuideAssetID, expectedGuideHash);

    auto anchors = located.find(TransferFileRole::clockAnchors);
    if (anchors == located.end()) throw Error::invalidClockEvidence();
    auto evidence = readOr<capture::CaptureClockEvidence>(anchors->second, Error::invalidClockEvidence());
    try {
        evidence.validate();
    } catch (const std::exception&) {
        throw Error::invalidClockEvidence();
    }
    // The clock evidence must repeat the manifest's clock model and time map exactly.
    if (!(evidence.clockModel == capture.clockModel) || !(evidence.timeMap == capture.timeMap))
        throw Error::captureIdentityMismatch();

    auto checksums = located.find(TransferFileRole::checksums);
    if (checksums == located.end()) throw Error::invalidChecksumIndex();
    const auto index = transport::readChecksumIndex(checksums->second);
    // A missing index and one that does not cover the package both report invalidChecksumIndex.
    if (!index || !transport::checksumIndexCoversPackage(*index, transfer)) throw Error::invalidChecksumIndex();

    auto video = std::find_if(transfer.files.begin(), transfer.files.end(),
                              [](const capture::TransferFile& f) { return f.role == TransferFileRole::captureVideo; });
    if (video == transfer.files.end()) throw Error::missingFile(TransferFileRole::captureVideo);
    // The video's transfer entry already matched the file on disk, so agreeing with it ties the
    // manifest's media to the actual bytes.
    if (video->byteLength != capture.media->byteLength || video->sha256 != capture.media->sha256)
        throw Error::mediaIdentityMismatch();

    ValidatedCapturePackage validated;
    // at cannot throw here: the video entry was found in transfer.files, and every entry was
    // located above.
    validated.captureMediaURL = located.at(TransferFileRole::captureVideo);
    validated.captureManifestURL = manifestURL->second;
    validated.transfer = std::move(transfer);
    validated.capture = std::move(capture);
    validated.packageURL = packageURL;
    return validated;
}

void CapturePackageValidator::checkGuide(const capture::CaptureManifest& capture,
                                         const std::optional<domain::AssetID>& expectedGuideAssetID,
                                         const std::optional<std::vector<std::uint8_t>>& expectedGuideHash) {
    // The asset is compared only when the caller names an expected guide.
    if (expectedGuideAssetID && !(capture.guideAssetID == *expectedGuideAssetID)) throw Error::guideMismatch();
    // The phone's flag must be set, the manifest's digest present and equal, and the expected
    // digest 32 bytes. An expected 20-byte value fails even when the two are equal.
    if (expectedGuideHash && (!capture.verification.guideHashMatched || !capture.guideSHA256 ||
                              *capture.guideSHA256 != *expectedGuideHash || expectedGuideHash->size() != 32)) {
        throw Error::guideMismatch();
    }
}

}  // namespace dz::localhub
