#pragma once
// Where a project's files live: the paths of one project package, where packages are
// kept by default, and how a package is recognised beside an opened or saved project
// file. Every component that touches a package takes its paths from here.

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <optional>

#include "DozazedizCaptureProtocol/ProtocolSchemasCapture.h"
#include "DozazedizCaptureProtocol/ProtocolSchemasTransfer.h"
#include "DozazedizDomain/IDs.h"

namespace dz::localhub {

// The errors of project packages and of received capture packages; what() is the
// message shown to the user.
class LocalProjectPackageError : public std::exception {
public:
    enum class Kind {
        missingFile,
        checksumMismatch,
        invalidRoot,
        invalidManifest,
        projectMismatch,
        guideMismatch,
        duplicateCapture,
        unsupportedSchema,
        invalidClockEvidence,
        invalidChecksumIndex,
        captureIdentityMismatch,
        mediaIdentityMismatch,
    };

    static LocalProjectPackageError missingFile(capture::TransferFileRole role) { return {Kind::missingFile, role}; }
    static LocalProjectPackageError checksumMismatch(capture::TransferFileRole role) {
        return {Kind::checksumMismatch, role};
    }
    static LocalProjectPackageError invalidRoot() { return Kind::invalidRoot; }
    static LocalProjectPackageError invalidManifest() { return Kind::invalidManifest; }
    static LocalProjectPackageError projectMismatch() { return Kind::projectMismatch; }
    static LocalProjectPackageError guideMismatch() { return Kind::guideMismatch; }
    static LocalProjectPackageError duplicateCapture() { return Kind::duplicateCapture; }
    static LocalProjectPackageError unsupportedSchema() { return Kind::unsupportedSchema; }
    static LocalProjectPackageError invalidClockEvidence() { return Kind::invalidClockEvidence; }
    static LocalProjectPackageError invalidChecksumIndex() { return Kind::invalidChecksumIndex; }
    static LocalProjectPackageError captureIdentityMismatch() { return Kind::captureIdentityMismatch; }
    static LocalProjectPackageError mediaIdentityMismatch() { return Kind::mediaIdentityMismatch; }

    Kind kind() const { return kind_; }
    // The role named by missingFile and checksumMismatch (meaningless for the others).
    capture::TransferFileRole role() const { return role_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const LocalProjectPackageError& a, const LocalProjectPackageError& b) {
        bool carriesRole = a.kind_ == Kind::missingFile || a.kind_ == Kind::checksumMismatch;
        return a.kind_ == b.kind_ && (!carriesRole || a.role_ == b.role_);
    }

private:
    LocalProjectPackageError(Kind kind, capture::TransferFileRole role = capture::TransferFileRole::guide);
    Kind kind_;
    capture::TransferFileRole role_;
    std::string message_;
};

// The file system as the location operations see it; tests give their own roots.
class PackageFileManager {
public:
    virtual ~PackageFileManager() = default;
    // The user's Application Support folders, most preferred first; empty when the user
    // has none. By default the XDG data home of dz::files (its test override included).
    virtual std::vector<std::filesystem::path> applicationSupportDirectories() const;
    // Whether anything exists at the path (symbolic links followed).
    virtual bool fileExists(const std::filesystem::path& path) const;

    static const PackageFileManager& defaultManager();
};

// The paths of one package, all below the standardised root ("." and ".." resolved).
struct LocalProjectPackageLayout {
    std::filesystem::path root;
    std::filesystem::path projectJSON;
    std::filesystem::path operationsJSONL;  // named only; nothing reads or writes it
    std::filesystem::path originalAssets;
    std::filesystem::path guideAssets;
    std::filesystem::path captureAssets;
    std::filesystem::path derivedAssets;
    std::filesystem::path incoming;
    std::filesystem::path manifests;
    std::filesystem::path projectCaptureDescriptor;
    std::filesystem::path captureManifests;
    std::filesystem::path diagnostics;
    std::filesystem::path quarantine;
    std::filesystem::path transferJournal;

    // Touches no file.
    explicit LocalProjectPackageLayout(const std::filesystem::path& root);

    // Creates the root and the package's folders with any missing parents; existing
    // folders and their contents are left alone. Throws std::filesystem::filesystem_error
    // at the first folder that cannot be made (the ones before it stay). Creates no file.
    LocalProjectPackageLayout createDirectories() const;

    friend bool operator==(const LocalProjectPackageLayout&, const LocalProjectPackageLayout&) = default;
};

// "." and ".." components resolved lexically, no trailing separator.
std::filesystem::path standardizedPath(const std::filesystem::path& path);

struct LocalProjectPackageLocation {
    // "Dozazediz" in the user's Application Support folder (not created). Throws
    // LocalProjectPackageError::invalidRoot when the user has no such folder.
    static std::filesystem::path applicationSupportRoot(
        const PackageFileManager& fileManager = PackageFileManager::defaultManager());
    // <application folder>/Projects/<upper-case project UUID> (not created).
    static std::filesystem::path projectRoot(
        const domain::ProjectID& projectID,
        const PackageFileManager& fileManager = PackageFileManager::defaultManager());
    // The folder of a "project.json" that has an "Assets" item beside it; otherwise the
    // project's default package root.
    static std::filesystem::path inferredProjectRoot(
        const std::filesystem::path& projectFile, const domain::ProjectID& projectID,
        const PackageFileManager& fileManager = PackageFileManager::defaultManager());
};

// A committed capture package that passed every check, with its decoded manifests.
struct ValidatedCapturePackage {
    capture::TransferManifest transfer;
    capture::CaptureManifest capture;
    std::filesystem::path captureMediaURL;     // the captureVideo member file
    std::filesystem::path captureManifestURL;  // the captureManifest member file
    std::filesystem::path packageURL;          // exactly as the caller passed it
};

struct CapturePackageValidator {
    // Checks a received package as a whole, from disk, before its take joins the project:
    // every member file present with its declared length and SHA-256, the capture manifest
    // readable, supported and about this project and capture (and this guide, when the
    // caller knows it), its clock evidence and checksum index in agreement, and the video
    // the media the manifest describes. Throws the first failure as a
    // LocalProjectPackageError; the file system's error on a member's attributes and the
    // digest's errors pass through. Reads only; blocks while it hashes every member.
    static ValidatedCapturePackage validate(const std::filesystem::path& packageURL,
                                            const domain::ProjectID& expectedProjectID,
                                            const std::optional<domain::AssetID>& expectedGuideAssetID = std::nullopt,
                                            const std::optional<std::vector<std::uint8_t>>& expectedGuideHash =
                                                std::nullopt);

    // The guide part of the check alone: the capture manifest names the expected guide
    // asset, and the phone matched the expected guide digest and names it. Throws
    // LocalProjectPackageError::guideMismatch. An expectation that is absent is not checked.
    static void checkGuide(const capture::CaptureManifest& capture,
                           const std::optional<domain::AssetID>& expectedGuideAssetID,
                           const std::optional<std::vector<std::uint8_t>>& expectedGuideHash);
};

}  // namespace dz::localhub
