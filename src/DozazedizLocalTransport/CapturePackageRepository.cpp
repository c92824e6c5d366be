/*
 * Verifies, recovers, acknowledges and prunes capture packages kept as one folder each under a
 * store root. loadTransferManifest reads the folder's transfer manifest, and loadVerifiedPackage
 * checks every listed file's size and digest before it cross-checks the capture manifest, clock
 * evidence, checksum index and video against one another. scanPending first moves complete staging
 * folders into place, then returns the project's unacknowledged packages that verify and the
 * folders that fail. markCommitAcknowledged writes a receipt and then prunes acknowledged packages
 * beyond the safety window. The helpers in the unnamed namespace turn failures into empty results,
 * so that scanning, recovery and pruning pass over bad folders instead of stopping.
 */
#include "DozazedizLocalTransport/CapturePackageRepository.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>

#include "DozazedizCaptureProtocol/ClockWitness.h"
#include "DozazedizLocalTransport/PackageFiles.h"
#include "Platform/Files/Files.h"

namespace dz::transport {

namespace fs = std::filesystem;
using capture::CaptureClockEvidence;
using capture::CaptureManifest;
using capture::TransferFileRole;
using capture::TransferManifest;
using Error = CapturePackageRepositoryError;
using Kind = CapturePackageRepositoryError::Kind;

namespace {

// Only missingFile, sizeMismatch and checksumMismatch carry a real role; the other kinds get the
// placeholder role from Error::of, and their messages leave it out.
std::string messageFor(Kind kind, TransferFileRole role) {
    const std::string name(capture::rawValue(role));
    switch (kind) {
    case Kind::missingFile: return "The saved capture is missing its " + name + " file.";
    case Kind::sizeMismatch: return "The saved " + name + " file has an unexpected size.";
    case Kind::checksumMismatch: return "The saved " + name + " file failed SHA-256 verification.";
    case Kind::invalidRoot: return "The local capture package folder is unavailable.";
    case Kind::invalidTransferManifest: return "The local transfer manifest is invalid.";
    case Kind::projectMismatch: return "The saved capture belongs to a different project.";
    case Kind::invalidCaptureManifest: return "The saved capture manifest is invalid.";
    case Kind::invalidClockEvidence: return "The saved clock evidence is invalid.";
    case Kind::invalidChecksums: return "The saved package checksum index is invalid.";
    case Kind::captureIdentityMismatch: return "The saved capture identities do not match.";
    case Kind::mediaIdentityMismatch: return "The saved media does not match the capture manifest.";
    }
    return {};
}

// symlink_status is used, so a symbolic link to a folder does not count as a folder; a status
// error gives a type other than directory and so yields false.
bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// scanPending and pruning pass hidden: false and skip these entries, while staging recovery asks
// for them.
bool isHidden(const fs::path& entry) { return entry.filename().string().starts_with("."); }

bool endsWith(const std::string& text, std::string_view suffix) { return text.ends_with(suffix); }

// The root's entries, hidden ones only when asked; the file system's error when the root
// cannot be listed.
std::vector<fs::path> listEntries(const fs::path& root, bool includeHidden) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!includeHidden && isHidden(entry.path())) continue;
        entries.push_back(entry.path());
    }
    return entries;
}

// The folder that holds a package folder, however the caller spelled the package: with
// a trailing "/" or "/." the last component is empty or ".", and its parent would be the
// package itself.
fs::path storeRootOf(const fs::path& packageURL) {
    // Example: "/store/pkg/" normalizes to "/store/pkg/", which has no filename, so it steps up to
    // "/store/pkg", and the result is "/store".
    fs::path folder = fs::absolute(packageURL).lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    return folder.parent_path();
}

void requireLocation(const fs::path& folder) {
    // Only emptiness is checked here; a root that does not exist is created or fails later,
    // depending on the caller.
    if (folder.empty()) throw Error::of(Kind::invalidRoot);
}

// A missing receipt and one that cannot be read or parsed both give nullopt, so the package counts
// as unacknowledged and comes back as pending.
std::optional<CapturePackageCommitReceipt> readReceipt(const fs::path& packageURL) {
    const fs::path url = packageURL / CapturePackageRepository::commitReceiptFilename;
    std::error_code ec;
    if (!fs::exists(url, ec)) return std::nullopt;
    try {
        return readPackageDocument<CapturePackageCommitReceipt>(url);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Any failure, not only a repository error, means "not verified" to recovery and pruning.
std::optional<StoredCapturePackage> verifiedOrNothing(const fs::path& folder, const TransferManifest& manifest) {
    try {
        return CapturePackageRepository::loadVerifiedPackage(folder, manifest);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<TransferManifest> manifestOrNothing(const fs::path& folder) {
    try {
        return CapturePackageRepository::loadTransferManifest(folder);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// The message is built once at construction, so what() returns a pointer that stays valid for the
// life of the error.
CapturePackageRepositoryError::CapturePackageRepositoryError(Kind kind, TransferFileRole role)
    : kind_(kind), role_(role), message_(messageFor(kind, role)) {}

CapturePackageCommitReceipt CapturePackageCommitReceipt::fromJson(const json::Value& v, const json::Options& o) {
    json::ObjectReader r(v, o);
    CapturePackageCommitReceipt receipt;
    receipt.transferID = r.required<domain::TransferID>("transferID");
    receipt.acknowledgedAt = r.required<Date>("acknowledgedAt");
    return receipt;
}

json::Value CapturePackageCommitReceipt::toJson(const json::Options& o) const {
    json::ObjectWriter w(o);
    w.set("transferID", transferID);
    w.set("acknowledgedAt", acknowledgedAt);
    return w.take();
}

// ---- one package ---------------------------------------------------------------------

TransferManifest CapturePackageRepository::loadTransferManifest(const fs::path& folder) {
    std::error_code ec;
    // A missing folder reports invalidRoot; any read, parse or validation failure of the manifest
    // becomes invalidTransferManifest.
    if (folder.empty() || !fs::exists(folder, ec)) throw Error::of(Kind::invalidRoot);
    try {
        auto manifest = readPackageDocument<TransferManifest>(folder / transferManifestFilename);
        manifest.validate();
        return manifest;
    } catch (const std::exception&) {
        throw Error::of(Kind::invalidTransferManifest);
    }
}

StoredCapturePackage CapturePackageRepository::loadVerifiedPackage(const fs::path& packageURL,
                                                                  const TransferManifest& transfer) {
    // Each required role must be listed in the manifest, whether or not its file is on disk; this
    // is checked before any file is touched.
    for (TransferFileRole role : requiredPackageRoles) {
        const bool listed = std::any_of(transfer.files.begin(), transfer.files.end(),
                                        [&](const capture::TransferFile& f) { return f.role == role; });
        if (!listed) throw Error::missingFile(role);
    }

    std::map<TransferFileRole, fs::path> located;
    // Every listed file, required or not, is checked, and the first failure throws; a role listed
    // twice has both entries checked, but emplace keeps the first path.
    for (const auto& file : transfer.files) {
        const fs::path url = memberFileURL(packageURL, file);
        switch (checkMemberFile(url, file)) {
        case MemberFileCheck::missing: throw Error::missingFile(file.role);
        case MemberFileCheck::wrongSize: throw Error::sizeMismatch(file.role);
        case MemberFileCheck::wrongDigest: throw Error::checksumMismatch(file.role);
        case MemberFileCheck::passed: break;
        }
        located.emplace(file.role, url);
    }

    auto locatedOrMissing = [&](TransferFileRole role) -> const fs::path& {
        auto it = located.find(role);
        if (it == located.end()) throw Error::missingFile(role);
        return it->second;
    };

    CaptureManifest captureManifest;
    {
        const fs::path& url = locatedOrMissing(TransferFileRole::captureManifest);
        try {
            captureManifest = readPackageDocument<CaptureManifest>(url);
            captureManifest.validate();
        } catch (const std::exception&) {
            throw Error::of(Kind::invalidCaptureManifest);
        }
    }

    // A transfer manifest without a capture identifier fails here, and the time map must name the
    // capture itself, compared by raw value.
    if (!(transfer.projectID == captureManifest.projectID) || !transfer.captureID ||
        !(*transfer.captureID == captureManifest.captureID) ||
        captureManifest.timeMap.assetID.rawValue() != captureManifest.captureID.rawValue()) {
        throw Error::of(Kind::captureIdentityMismatch);
    }

    CaptureClockEvidence evidence;
    {
        const fs::path& url = locatedOrMissing(TransferFileRole::clockAnchors);
        try {
            evidence = readPackageDocument<CaptureClockEvidence>(url);
            evidence.validate();
        } catch (const std::exception&) {
            throw Error::of(Kind::invalidClockEvidence);
        }
    }
    // The clock evidence must repeat the capture manifest's clock model and time map exactly, and
    // both must name the transfer's project and the capture.
    if (!(evidence.clockModel == captureManifest.clockModel) || !(evidence.timeMap == captureManifest.timeMap) ||
        !(evidence.timeMap.projectID == transfer.projectID) ||
        evidence.timeMap.assetID.rawValue() != captureManifest.captureID.rawValue()) {
        throw Error::of(Kind::captureIdentityMismatch);
    }

    // An index that cannot be read or parsed comes back empty and is reported as invalidChecksums.
    const auto index = readChecksumIndex(locatedOrMissing(TransferFileRole::checksums));
    if (!index) throw Error::of(Kind::invalidChecksums);
    // The same rule as the Mac's validation, so a package the phone keeps is one the Mac
    // accepts: capture audio, when the package has it, is covered as well.
    if (!checksumIndexCoversPackage(*index, transfer)) throw Error::of(Kind::invalidChecksums);

    // The loop above has already made sure captureVideo is listed, so this search finds an entry.
    auto video = std::find_if(transfer.files.begin(), transfer.files.end(), [](const capture::TransferFile& f) {
        return f.role == TransferFileRole::captureVideo;
    });
    const auto& media = captureManifest.media;
    // The capture manifest's media record must agree with the video entry whose size and digest
    // were already checked on disk.
    if (!media || media->byteLength != video->byteLength || media->sha256 != video->sha256)
        throw Error::of(Kind::mediaIdentityMismatch);

    return StoredCapturePackage{packageURL, transfer, std::move(captureManifest)};
}

StoredCapturePackage CapturePackageRepository::loadVerifiedPackage(const fs::path& packageURL) {
    return loadVerifiedPackage(packageURL, loadTransferManifest(packageURL));
}

// ---- the store root ------------------------------------------------------------------

CapturePackageScanResult CapturePackageRepository::scanPending(const fs::path& root,
                                                               const domain::ProjectID& projectID) {
    requireLocation(root);
    // Staging folders are recovered before the listing, so any package moved into place shows up
    // in this same scan.
    fs::create_directories(root);
    recoverCompleteStagingPackages(root, projectID);

    CapturePackageScanResult result;
    for (const fs::path& entry : listEntries(root, false)) {
        if (!isFolder(entry)) continue;
        TransferManifest manifest;
        try {
            // A folder without a readable, valid transfer manifest is rejected; it is not treated
            // as belonging to another project.
            manifest = loadTransferManifest(entry);
        } catch (const CapturePackageRepositoryError&) {
            result.rejectedPackageURLs.push_back(entry);
            continue;
        }
        // Packages of other projects and acknowledged packages are passed over quietly, neither
        // pending nor rejected.
        if (!(manifest.projectID == projectID)) continue;
        if (isCommitAcknowledged(entry, manifest.transferID)) continue;
        try {
            result.pending.push_back(loadVerifiedPackage(entry, manifest));
        } catch (const CapturePackageRepositoryError& error) {
            // Any other failure to verify marks the folder as rejected.
            if (error.kind() != Kind::projectMismatch) result.rejectedPackageURLs.push_back(entry);
        } catch (const std::exception&) {
            result.rejectedPackageURLs.push_back(entry);
        }
    }
    // Newest createdAt first; stable_sort keeps the directory order of packages with equal
    // timestamps.
    std::stable_sort(result.pending.begin(), result.pending.end(),
                     [](const StoredCapturePackage& a, const StoredCapturePackage& b) {
                         return a.transferManifest.createdAt > b.transferManifest.createdAt;
                     });
    // Only the last path component is compared, so rejected folders come out in ascending order of
    // name.
    std::sort(result.rejectedPackageURLs.begin(), result.rejectedPackageURLs.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return result;
}

void CapturePackageRepository::recoverCompleteStagingPackages(const fs::path& root, const domain::ProjectID& projectID) {
    for (const fs::path& entry : listEntries(root, true)) {
        // A staging folder must end in ".staging", be a real folder, belong to this project, carry
        // a capture identifier and verify in full before it is moved.
        if (!endsWith(entry.filename().string(), ".staging") || !isFolder(entry)) continue;
        auto manifest = manifestOrNothing(entry);
        if (!manifest || !(manifest->projectID == projectID) || !manifest->captureID) continue;
        if (!verifiedOrNothing(entry, *manifest)) continue;

        const fs::path destination = root / manifest->captureID->rawValue().string();
        std::error_code ec;
        // Only a destination that is plainly not there receives the move; the fail-if-exists move
        // fails rather than replace something that appeared in the meantime.
        if (fs::symlink_status(destination, ec).type() == fs::file_type::not_found) {
            try {
                files::moveItem(entry, destination, files::IfExists::fail);
            } catch (const std::exception&) {
                // The next scan tries again.
            }
            continue;
        }
        // When the destination already exists, the staging copy is deleted only if the destination
        // verifies and its manifest equals the staging one; otherwise both are left as they are.
        auto existing = manifestOrNothing(destination);
        if (existing && verifiedOrNothing(destination, *existing) && *existing == *manifest) {
            std::error_code ignored;
            fs::remove_all(entry, ignored);
        }
    }
}

bool CapturePackageRepository::isCommitAcknowledged(const fs::path& packageURL, const domain::TransferID& transferID) {
    auto receipt = readReceipt(packageURL);
    return receipt && receipt->transferID == transferID;
}

void CapturePackageRepository::markCommitAcknowledged(const fs::path& packageURL, const domain::TransferID& transferID,
                                                      Date acknowledgedAt) {
    std::error_code ec;
    // A failed write throws to the caller; only the prune that follows is forgiven.
    if (packageURL.empty() || !fs::exists(packageURL, ec)) throw Error::of(Kind::invalidRoot);
    const CapturePackageCommitReceipt receipt{transferID, acknowledgedAt};
    // The receipt is written as pretty, key-sorted JSON, and the atomic write means readers see
    // either the old receipt or the whole new one.
    const std::string text = json::encodeText(receipt, json::Style::prettySorted, packageDates());
    files::writeFileAtomically(packageURL / commitReceiptFilename, text);
    try {
        // The prune runs on the folder that holds the package, worked out by storeRootOf.
        pruneAcknowledgedPackages(storeRootOf(packageURL));
    } catch (const std::exception&) {
        // The receipt is what matters; a later prune removes what this one could not.
    }
}

void CapturePackageRepository::pruneAcknowledgedPackages(const fs::path& root) {
    requireLocation(root);
    struct Candidate {
        fs::path folder;
        Date acknowledgedAt;
    };
    std::vector<Candidate> candidates;
    // A folder is a candidate only with a valid manifest, a receipt naming its transfer and a
    // package that verifies, so folders that fail any of these are never deleted here.
    for (const fs::path& entry : listEntries(root, false)) {
        if (!isFolder(entry)) continue;
        auto manifest = manifestOrNothing(entry);
        if (!manifest) continue;
        auto receipt = readReceipt(entry);
        if (!receipt || !(receipt->transferID == manifest->transferID)) continue;
        if (!verifiedOrNothing(entry, *manifest)) continue;
        candidates.push_back(Candidate{entry, receipt->acknowledgedAt});
    }
    // Newest acknowledgment first; equal times are ordered by folder name, descending, so the
    // order is deterministic.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.acknowledgedAt != b.acknowledgedAt) return a.acknowledgedAt > b.acknowledgedAt;
        return a.folder.filename().string() > b.folder.filename().string();
    });
    // Example: with five candidates, indices 0 to 2 are kept and 3 and 4 are removed; with three
    // or fewer, nothing is removed. A removal error throws out of the prune.
    for (std::size_t i = acknowledgedPackageSafetyWindowCount; i < candidates.size(); ++i)
        fs::remove_all(candidates[i].folder);
}

}  // namespace dz::transport
