#pragma once
// The phone's store of finished capture packages, one folder per take in the form in
// which it is transferred. It finds the packages of a project whose commit has not been
// acknowledged, verifies each byte for byte before handing it out, finishes packages left
// in staging folders, records acknowledged commits, and keeps only the three most recently
// acknowledged packages. It never creates packages; the capture writer does.
//
// Every operation runs synchronously on the caller's thread and keeps no state. Two
// operations on the same store root must not run at the same time.

#include <array>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "DozazedizCaptureProtocol/ProtocolSchemasCapture.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizDomain/IDs.h"
#include "Platform/Json/Date.h"
#include "Platform/Json/Json.h"

namespace dz::transport {

struct StoredCapturePackage {
    std::filesystem::path packageURL;
    capture::TransferManifest transferManifest;
    capture::CaptureManifest captureManifest;
};

struct CapturePackageScanResult {
    std::vector<StoredCapturePackage> pending;             // newest transfer first
    std::vector<std::filesystem::path> rejectedPackageURLs;  // by folder name, ascending
};

struct CapturePackageCommitReceipt {
    domain::TransferID transferID;
    Date acknowledgedAt;

    static CapturePackageCommitReceipt fromJson(const json::Value& v, const json::Options& o);
    json::Value toJson(const json::Options& o) const;
    friend bool operator==(const CapturePackageCommitReceipt&, const CapturePackageCommitReceipt&) = default;
};

class CapturePackageRepositoryError : public std::exception {
public:
    enum class Kind {
        missingFile,
        sizeMismatch,
        checksumMismatch,
        invalidRoot,
        invalidTransferManifest,
        projectMismatch,
        invalidCaptureManifest,
        invalidClockEvidence,
        invalidChecksums,
        captureIdentityMismatch,
        mediaIdentityMismatch,
    };

    static CapturePackageRepositoryError missingFile(capture::TransferFileRole role) { return {Kind::missingFile, role}; }
    static CapturePackageRepositoryError sizeMismatch(capture::TransferFileRole role) { return {Kind::sizeMismatch, role}; }
    static CapturePackageRepositoryError checksumMismatch(capture::TransferFileRole role) {
        return {Kind::checksumMismatch, role};
    }
    static CapturePackageRepositoryError of(Kind kind) { return {kind, capture::TransferFileRole::guide}; }

    Kind kind() const { return kind_; }
    // The role of the first three cases.
    capture::TransferFileRole role() const { return role_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const CapturePackageRepositoryError& a, const CapturePackageRepositoryError& b) {
        const bool carriesRole = a.kind_ == Kind::missingFile || a.kind_ == Kind::sizeMismatch ||
                                 a.kind_ == Kind::checksumMismatch;
        return a.kind_ == b.kind_ && (!carriesRole || a.role_ == b.role_);
    }

private:
    CapturePackageRepositoryError(Kind kind, capture::TransferFileRole role);
    Kind kind_;
    capture::TransferFileRole role_;
    std::string message_;
};

struct CapturePackageRepository {
    static constexpr const char* transferManifestFilename = "transfer-manifest.json";
    static constexpr const char* commitReceiptFilename = ".commit-acknowledged.json";
    static constexpr std::size_t acknowledgedPackageSafetyWindowCount = 3;
    static constexpr std::array<capture::TransferFileRole, 4> requiredPackageRoles = {
        capture::TransferFileRole::captureVideo, capture::TransferFileRole::captureManifest,
        capture::TransferFileRole::clockAnchors, capture::TransferFileRole::checksums};

    // Reads the folder's transfer manifest and verifies the whole package against it.
    static StoredCapturePackage loadVerifiedPackage(const std::filesystem::path& packageURL);

    // Finishes complete staging folders of the project, then lists its verified packages
    // that are not acknowledged and the folders that failed. Creates a missing root.
    static CapturePackageScanResult scanPending(const std::filesystem::path& root, const domain::ProjectID& projectID);

    // True only for a readable receipt naming this transfer; never fails.
    static bool isCommitAcknowledged(const std::filesystem::path& packageURL, const domain::TransferID& transferID);

    // Writes (or replaces) the receipt, then prunes the store root, ignoring a failed prune.
    static void markCommitAcknowledged(const std::filesystem::path& packageURL, const domain::TransferID& transferID,
                                       Date acknowledgedAt);

    // Steps shared by the operations; open to tests.
    static capture::TransferManifest loadTransferManifest(const std::filesystem::path& folder);
    static StoredCapturePackage loadVerifiedPackage(const std::filesystem::path& packageURL,
                                                    const capture::TransferManifest& transfer);
    static void recoverCompleteStagingPackages(const std::filesystem::path& root, const domain::ProjectID& projectID);
    static void pruneAcknowledgedPackages(const std::filesystem::path& root);
};

}  // namespace dz::transport
